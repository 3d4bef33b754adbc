// Calls that run a message loop of their own, as the vendor's dialogs do, and the trace of what
// a client does to the control while such a call is in progress.
#include <functional>

#include "sim_client.h"

namespace marvessa::win32::sensor_sim_test {
namespace {

IDispatch* AsDispatch(IUnknown* object) { return reinterpret_cast<IDispatch*>(object); }

// What the client does when the call's loop dispatches its first timer message.
std::function<void()> onFirstTick;
// Global, like onFirstTick, because a timer callback is a plain function without a pointer to the
// test.
int ticks = 0;

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    // Counts before it calls, so a tick dispatched while onFirstTick is still running can't start
    // it a second time.
    if (++ticks == 1 && onFirstTick) onFirstTick();
}

class MessageLoopTest : public SensorSimTest {
protected:
    void SetUp() override {
        SensorSimTest::SetUp();
        // Both globals outlive a test, so they are reset before the timer can fire.
        ticks = 0;
        onFirstTick = nullptr;
        // A timer without a window: its callback runs only when this thread dispatches messages,
        // so a rising tick count proves that a loop was running. The returned id is needed to stop
        // it.
        timer_ = SetTimer(nullptr, 0, 30, Tick);
        ASSERT_NE(timer_, 0u);
    }
    void TearDown() override {
        KillTimer(nullptr, timer_);
        // The function may hold references to locals of the finished test.
        onFirstTick = nullptr;
        SensorSimTest::TearDown();
    }

    std::vector<std::string> LinesWith(const std::string& text) const {
        std::vector<std::string> found;
        for (const std::string& line : TraceLines())
            if (line.find(text) != std::string::npos) found.push_back(line);
        return found;
    }

    UINT_PTR timer_ = 0;
};

struct PumpCase {
    const char* name;
    std::size_t slot;
    const char* method;
};

class PumpingCall : public MessageLoopTest, public ::testing::WithParamInterface<PumpCase> {};

TEST_P(PumpingCall, DispatchesMessagesForTheScriptedTimeAndTracesNoReentryOfItsOwn) {
    // Must come before CreateObjects, since the script is read when an object is created.
    UseScript(std::string("pump ") + GetParam().method + " 400\n");
    const Objects o = CreateObjects();
    const ULONGLONG start = GetTickCount64();
    // Every slot other than kSlotAcquireImage ends up in the dialog call, so a further PumpCase
    // method needs its own branch here.
    const HRESULT result = GetParam().slot == kSlotAcquireImage
                               ? CallSlot(o.control.Get(), kSlotAcquireImage, AsDispatch(o.image.Get()),
                                          AsDispatch(o.viewSetItem.Get()))
                               : CallSlot(o.control.Get(), kSlotShowPropertiesDialog);
    EXPECT_EQ(result, S_OK) << ToUtf8(ErrorDescription());
    // 10 ms below the scripted 400, because GetTickCount64 advances in steps of about 10 to 16 ms.
    EXPECT_GE(GetTickCount64() - start, 390u);
    // About 13 ticks fit into 400 ms at 30 ms each; 3 leaves room for a slow machine.
    EXPECT_GE(ticks, 3);  // the call's own loop dispatched the test's timer
    // #32770 is the window class of Windows dialogs; none may be open after the call.
    EXPECT_EQ(FindWindowW(L"#32770", nullptr), nullptr);
    EXPECT_TRUE(LinesWith("REENTERED").empty());
}

INSTANTIATE_TEST_SUITE_P(Calls, PumpingCall,
                         ::testing::Values(PumpCase{"AcquireImage", kSlotAcquireImage, "AcquireImage"},
                                           PumpCase{"ShowPropertiesDialog", kSlotShowPropertiesDialog,
                                                    "ShowPropertiesDialog"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageLoopTest, CallsAndTheLastReleaseDuringTheLoopAreTracedAndTheControlOutlivesTheCall) {
    UseScript("pump AcquireImage 300\n");
    Objects o = CreateObjects();
    const std::string name = LastCreated("AcquireCtrl");
    // A raw pointer, because the callback resets o.control while the outer call is still using the
    // object.
    IUnknown* control = o.control.Get();
    // Captures by reference, which holds because the loop runs inside the CallSlot below, while
    // these locals still exist.
    onFirstTick = [&] {
        LONG status = 0;
        EXPECT_EQ(CallSlot(control, kSlotGetImageStatus, &status), S_OK);
        o.control.Reset();  // the client's last reference, while AcquireImage is still running
    };
    EXPECT_EQ(CallSlot(control, kSlotAcquireImage, AsDispatch(o.image.Get()), AsDispatch(o.viewSetItem.Get())), S_OK);
    // Compared as a whole list, so the order counts as well: the status call first, then the
    // release.
    EXPECT_EQ(LinesWith("REENTERED"),
              (std::vector<std::string>{"REENTERED " + name + " GetImageStatus during AcquireImage",
                                        "REENTERED " + name + " released during AcquireImage"}));
    EXPECT_EQ(LastTraceLine(), "destroy " + name);  // freed once the call had returned
}

TEST_F(MessageLoopTest, OnlyTheTwoDialogCallsWithAPositiveTimeCanPump) {
    UseScript("pump GetImageStatus 100\npump AcquireImage soon\npump AcquireImage 0\npump ShowPropertiesDialog 5 x\n");
    // Creating the control is what makes the script be read and its bad lines be traced.
    const ComPtr<IUnknown> control = Create(kClsidAcquireCtrl, kIidAcquireCtrl);
    // One line each for a method that can't pump, a time that isn't a number, a time of 0 and a
    // surplus word.
    EXPECT_EQ(LinesWith("script ignored line: pump").size(), 4u);
}

}  // namespace
}  // namespace marvessa::win32::sensor_sim_test
