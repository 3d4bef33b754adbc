// The script: status answers, scripted failures of every method and when the script is re-read.
#include <functional>

#include "sim_client.h"

namespace marvessa::win32::sensor_sim_test {
namespace {

IDispatch* AsDispatch(IUnknown* object) {
    return reinterpret_cast<IDispatch*>(object);
}

LONG Status(IUnknown* control) {
    // An unlikely start value: if the call fails or writes nothing, this comes back and doesn't
    // pass for a scripted status.
    LONG status = -12345;
    EXPECT_EQ(CallSlot(control, kSlotGetImageStatus, &status), S_OK) << ToUtf8(ErrorDescription());
    return status;
}

struct StatusCase {
    const char* name;
    const char* script;
    // Its length also sets how many calls are made, so entries beyond the scripted ones test the
    // repetition of the last value.
    std::vector<LONG> answers;
};

class StatusSequence : public SensorSimTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusSequence, FollowsTheScriptThenRepeatsTheLastValue) {
    const StatusCase& c = GetParam();
    UseScript(c.script);
    // Created after UseScript, since creation is the moment the script is read.
    const ComPtr<IUnknown> control = Create(kClsidAcquireCtrl, kIidAcquireCtrl);
    const std::string name = LastCreated("AcquireCtrl");
    std::vector<LONG> answers;
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
        answers.push_back(Status(control.Get()));
        // Each call must trace the very value it returned, as the newest line.
        EXPECT_EQ(LastTraceLine(), name + " GetImageStatus " + std::to_string(answers.back()));
    }
    EXPECT_EQ(answers, c.answers);
}

// In "3*2 12 -1" the star repeats a value: 3, 3, 12, then -1 for every later call. Two status
// lines join into one list, so "1" and "2*3" give 1, 2, 2, 2. Without a status line the answer is
// 7. The smallest LONG is written as -2147483647 - 1 because 2147483648 alone doesn't fit a 32-bit
// long.
INSTANTIATE_TEST_SUITE_P(
    Script, StatusSequence,
    ::testing::Values(StatusCase{"NoStatusLine", "", {7, 7, 7}},
                      StatusCase{"List", "status 7 7 5 7\n", {7, 7, 5, 7, 7, 7}},
                      StatusCase{"Repeats", "status 3*2 12 -1\n", {3, 3, 12, -1, -1, -1}},
                      StatusCase{"TwoLinesJoin", "status 1\r\nstatus 2*3\r\n", {1, 2, 2, 2, 2, 2}},
                      StatusCase{"CommentsAndBlanks", "# polling\n\n   \nstatus 0 11\n# end\n", {0, 11, 11}},
                      StatusCase{"Extremes", "status -2147483648 2147483647\n", {-2147483647 - 1, 2147483647}}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

// The position belongs to the script and not to a control, so the expected numbers depend on the
// order of calls across all five objects. Inserting a Status call anywhere shifts those that
// follow.
TEST_F(SensorSimTest, StatusPositionIsSharedByControlsAndRestartsWhenTheScriptChanges) {
    UseScript("status 1 2 3 4\n");
    const ComPtr<IUnknown> first = Create(kClsidAcquireCtrl, kIidAcquireCtrl);
    EXPECT_EQ(Status(first.Get()), 1);
    EXPECT_EQ(Status(first.Get()), 2);

    // A new object with the same script goes on where the last one stopped.
    const ComPtr<IUnknown> second = Create(kClsidAcquireCtrl, kIidAcquireCtrl);
    EXPECT_EQ(Status(second.Get()), 3);

    // A changed file is seen only when the next object is created; then it starts afresh.
    UseScript("status 9 8\n");
    // The file already says 9 8, yet the answer is still the fourth value of the old script,
    // because no object has been created since the change.
    EXPECT_EQ(Status(second.Get()), 4);
    const ComPtr<IUnknown> third = Create(kClsidAcquireCtrl, kIidAcquireCtrl);
    EXPECT_EQ(Status(third.Get()), 9);
    // The older control follows the new script too, and takes its second value after the third
    // control took the first.
    EXPECT_EQ(Status(first.Get()), 8);

    // The same content under another file name is a change of the variable: afresh again.
    const std::wstring other = dir_ + L"other.txt";
    CopyFileW(script_.c_str(), other.c_str(), FALSE);
    SetEnvironmentVariableW(L"SENSOR_SIM_SCRIPT", other.c_str());
    const ComPtr<IUnknown> fourth = Create(kClsidAcquireCtrl, kIidAcquireCtrl);
    // Had the position carried on, the answer would be 8, the repeated last value; 9 shows the
    // restart.
    EXPECT_EQ(Status(fourth.Get()), 9);

    // No file: the defaults.
    SetEnvironmentVariableW(L"SENSOR_SIM_SCRIPT", (dir_ + L"missing.txt").c_str());
    const ComPtr<IUnknown> fifth = Create(kClsidAcquireCtrl, kIidAcquireCtrl);
    // 7 is the same default as for a script without a status line; a missing file isn't an error.
    EXPECT_EQ(Status(fifth.Get()), 7);
}

TEST_F(SensorSimTest, NumberedFailureHitsOnlyThatCall) {
    // The number behind # counts calls of that method, so the first and third calls succeed.
    UseScript("status 1 2 3\nfail GetImageStatus#2 Sensor busy\n");
    const ComPtr<IUnknown> control = Create(kClsidAcquireCtrl, kIidAcquireCtrl);
    const std::string name = LastCreated("AcquireCtrl");
    EXPECT_EQ(Status(control.Get()), 1);
    // A recognisable value, to show below that the failing call leaves the output argument
    // untouched.
    LONG status = -5;
    EXPECT_EQ(CallSlot(control.Get(), kSlotGetImageStatus, &status), E_FAIL);
    EXPECT_EQ(ErrorDescription(), L"Sensor busy");
    EXPECT_EQ(status, -5);
    EXPECT_EQ(LastTraceLine(), name + " GetImageStatus FAILED Sensor busy");
    EXPECT_EQ(Status(control.Get()), 2);  // a failed call takes no status
    EXPECT_EQ(Status(control.Get()), 3);
}

// Every scripted method fails with E_FAIL, the scripted description in IErrorInfo and a trace
// line that ends in " FAILED <description>".
struct MethodFailure {
    const char* method;
    // Gets all the objects so that one signature fits each method; a case uses those it needs. The
    // pointers are borrowed from the test's Objects and must not be released.
    std::function<HRESULT(IUnknown* control, IUnknown* factory, IUnknown* image, IUnknown* viewSetItem,
                          const std::wstring& dir)>
        call;
    const char* object;  // kind of the object whose name starts the trace line
};

class ScriptedFailure : public SensorSimTest, public ::testing::WithParamInterface<MethodFailure> {};

TEST_P(ScriptedFailure, ComesBackWithTheDescription) {
    const MethodFailure& c = GetParam();
    // The letter ä checks that text outside ASCII survives the way from the script into both the
    // error description and the trace.
    const std::string description = "Sensorn är inte ansluten (USB)";
    const Objects o = CreateObjects();
    // Done while no failure is scripted, so that the image is filled and the Slot83 case can fail
    // only because of the script.
    ASSERT_EQ(CallSlot(o.control.Get(), kSlotAcquireImage, AsDispatch(o.image.Get()), AsDispatch(o.viewSetItem.Get())),
              S_OK);
    // Must be looked up before reread is created; after that the latest AcquireCtrl would be the
    // wrong control.
    const std::string object = LastCreated(c.object);

    UseScript(std::string("fail ") + c.method + " " + description + "\n");
    // The object itself isn't used. Creating it loads the failure, which then applies to the
    // objects made earlier as well.
    const ComPtr<IUnknown> reread = Create(kClsidAcquireCtrl, kIidAcquireCtrl);  // the script is read now
    // Clears the thread's error object, so a description found afterwards must come from the call
    // under test.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(c.call(o.control.Get(), o.factory.Get(), o.image.Get(), o.viewSetItem.Get(), dir_), E_FAIL);
    EXPECT_EQ(ToUtf8(ErrorDescription()), description);
    const std::string line = LastTraceLine();
    // Checks only the start, since some methods trace arguments between their name and the ending,
    // as Slot83 does with its path.
    EXPECT_EQ(line.rfind(object + " " + c.method, 0), 0u) << line;
    const std::string ending = " FAILED " + description;
    // The size test comes first because the subtraction is unsigned and would wrap on a line
    // shorter than the ending.
    EXPECT_TRUE(line.size() > ending.size() && line.compare(line.size() - ending.size(), ending.size(), ending) == 0)
        << line;
}

INSTANTIATE_TEST_SUITE_P(
    Script, ScriptedFailure,
    ::testing::Values(
        MethodFailure{"AcquireImage",
                      [](IUnknown* control, IUnknown*, IUnknown* image, IUnknown* item, const std::wstring&) {
                          return CallSlot(control, kSlotAcquireImage, AsDispatch(image), AsDispatch(item));
                      },
                      "AcquireCtrl"},
        MethodFailure{"GetImageStatus",
                      [](IUnknown* control, IUnknown*, IUnknown*, IUnknown*, const std::wstring&) {
                          LONG status = 0;
                          return CallSlot(control, kSlotGetImageStatus, &status);
                      },
                      "AcquireCtrl"},
        MethodFailure{"ShowPropertiesDialog",
                      [](IUnknown* control, IUnknown*, IUnknown*, IUnknown*, const std::wstring&) {
                          return CallSlot(control, kSlotShowPropertiesDialog);  // fails before any dialog
                      },
                      "AcquireCtrl"},
        MethodFailure{"InitNew",
                      [](IUnknown* control, IUnknown*, IUnknown*, IUnknown*, const std::wstring&) {
                          ComPtr<IPersistStreamInit> persist;
                          // InitNew is reached through its own COM interface and not by slot
                          // number; the ComPtr releases the reference that QueryInterface adds.
                          EXPECT_EQ(control->QueryInterface(IID_PPV_ARGS(&persist)), S_OK);
                          return persist->InitNew();
                      },
                      "AcquireCtrl"},
        MethodFailure{"CreateUnassignedImage",
                      [](IUnknown*, IUnknown* factory, IUnknown*, IUnknown*, const std::wstring&) {
                          // An invalid pointer that is not null, so the check below proves that
                          // the failing method cleared its output. It must never be used or
                          // released.
                          IDispatch* image = reinterpret_cast<IDispatch*>(1);
                          const HRESULT result = CallSlot(factory, kSlotCreateUnassignedImage, &image);
                          EXPECT_EQ(image, nullptr);
                          return result;
                      },
                      "DataFactory"},
        MethodFailure{"Slot76",
                      [](IUnknown*, IUnknown*, IUnknown* image, IUnknown*, const std::wstring&) {
                          return CallSlot(image, kSlot76);
                      },
                      "ImageObject"},
        MethodFailure{"Slot83",
                      [](IUnknown*, IUnknown*, IUnknown* image, IUnknown*, const std::wstring& dir) {
                          const Bstr path(dir + L"failed.dcm");
                          const HRESULT result = CallSlot(image, kSlot83, path.get(), static_cast<LONG*>(nullptr));
                          // The scripted failure has to strike before the file is created.
                          EXPECT_EQ(GetFileAttributesW((dir + L"failed.dcm").c_str()), INVALID_FILE_ATTRIBUTES);
                          return result;
                      },
                      "ImageObject"}),
    [](const ::testing::TestParamInfo<MethodFailure>& info) { return std::string(info.param.method); });

TEST_F(SensorSimTest, ScriptedPropertyFailureCanBeNumbered) {
    UseScript("fail put_USBAutoDetect#2 second write refused\n");
    const ComPtr<IUnknown> control = Create(kClsidAcquireCtrl, kIidAcquireCtrl);
    VARIANT on;
    VariantInit(&on);
    // An Automation boolean needs both VT_BOOL and VARIANT_TRUE, which is -1 and not 1.
    V_VT(&on) = VT_BOOL;
    V_BOOL(&on) = VARIANT_TRUE;
    EXPECT_EQ(PutProperty(control.Get(), 2132, on), S_OK);
    // A failed property write arrives as DISP_E_EXCEPTION, the code IDispatch::Invoke gives when
    // the member itself raises an error, and not as the E_FAIL of the slot calls.
    EXPECT_EQ(PutProperty(control.Get(), 2132, on), DISP_E_EXCEPTION);
    // The failure is used up by call 2; the third write goes through.
    EXPECT_EQ(PutProperty(control.Get(), 2132, on), S_OK);
}

TEST_F(SensorSimTest, InvalidScriptLinesAreTracedAndIgnored) {
    UseScript("status 7 x\nfail NoSuchMethod text\ndelay GetImageStatus soon\nstatus 4\n");
    const ComPtr<IUnknown> control = Create(kClsidAcquireCtrl, kIidAcquireCtrl);
    // 4 and not 7: one bad word makes the whole line "status 7 x" void, including its valid
    // number.
    EXPECT_EQ(Status(control.Get()), 4);
    const std::vector<std::string> lines = TraceLines();
    // Stops the test here on a short trace, since the lines below index into it.
    ASSERT_GE(lines.size(), 3u);
    // The ignored lines open the trace, in script order, because the script is read before
    // anything else is traced.
    EXPECT_EQ(lines[0], "script ignored line: status 7 x");
    EXPECT_EQ(lines[1], "script ignored line: fail NoSuchMethod text");
    EXPECT_EQ(lines[2], "script ignored line: delay GetImageStatus soon");
}

TEST_F(SensorSimTest, DelayedCallStillAnswers) {
    UseScript("delay GetImageStatus 50\nstatus 5\n");
    const ComPtr<IUnknown> control = Create(kClsidAcquireCtrl, kIidAcquireCtrl);
    // Checks the answer only; the 50 ms aren't measured.
    EXPECT_EQ(Status(control.Get()), 5);
    // Shows that the delay line was accepted, since an ignored one would also let the call answer
    // 5.
    for (const std::string& line : TraceLines()) EXPECT_EQ(line.find("script ignored"), std::string::npos) << line;
}

}  // namespace
}  // namespace marvessa::win32::sensor_sim_test
