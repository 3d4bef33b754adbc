// The acquisition control: property writes, its vtable slots and the settings dialog.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "sim_client.h"

namespace marvessa::win32::sensor_sim_test {
namespace {

// Takes no reference, so the result is good only as long as the caller's own pointer. Null stays
// null, which the refused acquisitions make use of.
IDispatch* AsDispatch(IUnknown* object) {
    return reinterpret_cast<IDispatch*>(object);  // the pointer the factory handed out is an IDispatch
}

// The variants made by these helpers hold plain numbers and own nothing, so no caller has to clear
// them.
VARIANT Int4(LONG value) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_I4;
    V_I4(&v) = value;
    return v;
}

// VARIANT_TRUE is -1, not 1, which is why the trace lines for a property switched on end in -1.
VARIANT Bool(VARIANT_BOOL value) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_BOOL;
    V_BOOL(&v) = value;
    return v;
}

// Neither property under test takes a short, so this serves to show that a value is not widened to
// VT_I4.
VARIANT Int2(SHORT value) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_I2;
    V_I2(&v) = value;
    return v;
}

// The trace names the type VT_R8 without a value, unlike the integer and boolean types.
VARIANT Double(double value) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_R8;
    V_R8(&v) = value;
    return v;
}

// One call of Invoke with the result and the trace line it must give.
struct PropertyCase {
    const char* name;
    DISPID id;
    VARIANT value;
    // Traced as a number when the member is not found: DISPATCH_METHOD is 1 and
    // DISPATCH_PROPERTYPUT is 4.
    WORD flags;
    bool named;  // with the named argument DISPID_PROPERTYPUT
    HRESULT expected;
    const char* traced;  // the trace line after "AcquireCtrl#<n> "
};

class PropertyWrite : public SensorSimTest, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(PropertyWrite, IsCheckedAndTraced) {
    const PropertyCase& c = GetParam();
    const ComPtr<IUnknown> control = Create(kClsidAcquireCtrl, kIidAcquireCtrl);
    ComPtr<IDispatch> dispatch;
    // Asks for IDispatch the regular way, so the test also covers the control's QueryInterface.
    ASSERT_EQ(control.As(&dispatch), S_OK);

    // DISPPARAMS takes a pointer to a non-const variant, so the constant parameter is copied.
    VARIANT value = c.value;
    DISPID named = DISPID_PROPERTYPUT;
    // A property write has its one value marked with DISPID_PROPERTYPUT. Without the mark both the
    // pointer and the count of named arguments are empty, while the value is still passed.
    DISPPARAMS params{&value, c.named ? &named : nullptr, 1, c.named ? 1u : 0u};
    // Starts at a value Invoke would not give for a single argument, so the 0 expected below shows
    // that it was really written.
    UINT argumentError = 99;
    EXPECT_EQ(dispatch->Invoke(c.id, IID_NULL, LOCALE_USER_DEFAULT, c.flags, &params, nullptr, nullptr,
                               &argumentError),
              c.expected);
    if (c.expected == DISP_E_TYPEMISMATCH) {
        // The index of the offending argument is reported for a type mismatch; with one argument
        // it is 0.
        EXPECT_EQ(argumentError, 0u);
    }
    // The line must be the last one, so a refused write is traced as well as one that succeeds.
    EXPECT_EQ(LastTraceLine(), LastCreated("AcquireCtrl") + " " + c.traced);
}

// Types are matched exactly and never converted: VT_I4 1 is no boolean and VT_I2 5 is no window. A
// known property called as a method is traced under its name, whereas an unknown DISPID appears as
// its number.
INSTANTIATE_TEST_SUITE_P(
    Control, PropertyWrite,
    ::testing::Values(
        PropertyCase{"ParentWindow", 1008, Int4(65602), DISPATCH_PROPERTYPUT, true, S_OK,
                     "put_ParentWindow VT_I4 65602"},
        PropertyCase{"AutoAcquireOn", 1009, Bool(VARIANT_TRUE), DISPATCH_PROPERTYPUT, true, S_OK,
                     "put_AutoAcquire VT_BOOL -1"},
        PropertyCase{"AutoAcquireOff", 1009, Bool(VARIANT_FALSE), DISPATCH_PROPERTYPUT, true, S_OK,
                     "put_AutoAcquire VT_BOOL 0"},
        PropertyCase{"TwelveBit", 2109, Bool(VARIANT_TRUE), DISPATCH_PROPERTYPUT, true, S_OK,
                     "put_TwelveBitAcquisition VT_BOOL -1"},
        PropertyCase{"UsbAutoDetect", 2132, Bool(VARIANT_FALSE), DISPATCH_PROPERTYPUT, true, S_OK,
                     "put_USBAutoDetect VT_BOOL 0"},
        PropertyCase{"BoolAsInt", 1009, Int4(1), DISPATCH_PROPERTYPUT, true, DISP_E_TYPEMISMATCH,
                     "put_AutoAcquire VT_I4 1 FAILED DISP_E_TYPEMISMATCH"},
        PropertyCase{"WindowAsShort", 1008, Int2(5), DISPATCH_PROPERTYPUT, true, DISP_E_TYPEMISMATCH,
                     "put_ParentWindow VT_I2 5 FAILED DISP_E_TYPEMISMATCH"},
        PropertyCase{"WindowAsDouble", 1008, Double(1.5), DISPATCH_PROPERTYPUT, true, DISP_E_TYPEMISMATCH,
                     "put_ParentWindow VT_R8 FAILED DISP_E_TYPEMISMATCH"},
        PropertyCase{"WithoutNamedArgument", 1009, Bool(VARIANT_TRUE), DISPATCH_PROPERTYPUT, false,
                     DISP_E_PARAMNOTFOUND, "put_AutoAcquire VT_BOOL -1 FAILED DISP_E_PARAMNOTFOUND"},
        PropertyCase{"AsMethodCall", 1009, Bool(VARIANT_TRUE), DISPATCH_METHOD, true, DISP_E_MEMBERNOTFOUND,
                     "put_AutoAcquire flags=1 FAILED DISP_E_MEMBERNOTFOUND"},
        PropertyCase{"UnknownDispid", 4711, Int4(1), DISPATCH_PROPERTYPUT, true, DISP_E_MEMBERNOTFOUND,
                     "Invoke 4711 flags=4 FAILED DISP_E_MEMBERNOTFOUND"}),
    [](const ::testing::TestParamInfo<PropertyCase>& info) { return std::string(info.param.name); });

TEST_F(SensorSimTest, ScriptedPropertyFailureComesBackAsDispatchException) {
    // The script line gives the word fail, the traced name of the call, and the rest of the line
    // as the error text, blanks included.
    UseScript("fail put_AutoAcquire Sensorn svarar inte\n");
    const ComPtr<IUnknown> control = Create(kClsidAcquireCtrl, kIidAcquireCtrl);
    // Zeroed so that a string Invoke leaves unset is null, which SysFreeString accepts.
    EXCEPINFO exception{};
    EXPECT_EQ(PutProperty(control.Get(), 1009, Bool(VARIANT_TRUE), &exception), DISP_E_EXCEPTION);
    EXPECT_STREQ(exception.bstrSource, L"SensorSim");
    EXPECT_STREQ(exception.bstrDescription, L"Sensorn svarar inte");
    // Invoke itself returns DISP_E_EXCEPTION; the actual failure code is in scode.
    EXPECT_EQ(exception.scode, E_FAIL);
    // The caller owns the strings in an EXCEPINFO, so they are freed here, the help file included
    // although it is not checked.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    EXPECT_EQ(LastTraceLine(), LastCreated("AcquireCtrl") + " put_AutoAcquire VT_BOOL -1 FAILED Sensorn svarar inte");

    // Only the scripted property fails.
    EXPECT_EQ(PutProperty(control.Get(), 1008, Int4(42)), S_OK);
}

TEST_F(SensorSimTest, AcquireImageTracesBothObjects) {
    const Objects o = CreateObjects();
    // Called by its place in the vtable rather than through Invoke, with both objects passed as
    // IDispatch pointers.
    ASSERT_EQ(CallSlot(o.control.Get(), kSlotAcquireImage, AsDispatch(o.image.Get()), AsDispatch(o.viewSetItem.Get())),
              S_OK);
    EXPECT_EQ(LastTraceLine(), LastCreated("AcquireCtrl") + " AcquireImage " + LastCreated("ImageObject") + " " +
                                   LastCreated("ViewSetItem"));
}

// One pair of arguments with at least one object in the wrong place, and the error text it must
// bring.
struct RefusedAcquisition {
    const char* name;
    int image;  // 0: null, 1: the image object, 2: the view-set item, 3: the factory
    int viewSetItem;
    const char* description;
};

class AcquireImageRefuses : public SensorSimTest, public ::testing::WithParamInterface<RefusedAcquisition> {};

TEST_P(AcquireImageRefuses, ObjectsThatAreNotTheSimulators) {
    const RefusedAcquisition& c = GetParam();
    const Objects o = CreateObjects();
    // The order must match the numbers in RefusedAcquisition, since they are used as indexes.
    IUnknown* choices[] = {nullptr, o.image.Get(), o.viewSetItem.Get(), o.factory.Get()};
    EXPECT_EQ(CallSlot(o.control.Get(), kSlotAcquireImage, AsDispatch(choices[c.image]),
                       AsDispatch(choices[c.viewSetItem])),
              E_INVALIDARG);
    // Widens the description one character at a time, which is correct as long as the texts stay
    // ASCII.
    EXPECT_EQ(ErrorDescription(), std::wstring(c.description, c.description + strlen(c.description)));
    EXPECT_NE(LastTraceLine().find(std::string(" FAILED ") + c.description), std::string::npos) << LastTraceLine();

    // The image object stays empty.
    const Bstr path(dir_ + L"x.dcm");
    // Asking the image object for its file is how the test sees that nothing was stored: it has to
    // fail for want of an image. The cast gives the null argument the pointer type the slot
    // expects.
    EXPECT_EQ(CallSlot(o.image.Get(), kSlot83, path.get(), static_cast<LONG*>(nullptr)), E_FAIL);
    EXPECT_EQ(ErrorDescription(), L"The image object holds no image");
}

// The first three have a proper view-set item and a wrong image, the last two a proper image and a
// wrong view-set item, so each text can be traced to one argument.
INSTANTIATE_TEST_SUITE_P(
    Control, AcquireImageRefuses,
    ::testing::Values(
        RefusedAcquisition{"NullImage", 0, 2, "The image is not an image object of the sensor simulator"},
        RefusedAcquisition{"ViewSetItemAsImage", 2, 2, "The image is not an image object of the sensor simulator"},
        RefusedAcquisition{"FactoryAsImage", 3, 2, "The image is not an image object of the sensor simulator"},
        RefusedAcquisition{"NullViewSetItem", 1, 0,
                           "The view-set item is not a view-set item of the sensor simulator"},
        RefusedAcquisition{"ImageAsViewSetItem", 1, 1,
                           "The view-set item is not a view-set item of the sensor simulator"}),
    [](const ::testing::TestParamInfo<RefusedAcquisition>& info) { return std::string(info.param.name); });

// Slots the contract does not name answer E_NOTIMPL, each with a trace line naming the slot.
struct UnnamedSlots {
    // Selects the object in the test and is also the name it has in the trace.
    const char* kind;
    std::size_t last;
    // Slots that do have an implementation, which the loop skips.
    std::vector<std::size_t> named;
};

class NotImplemented : public SensorSimTest, public ::testing::WithParamInterface<UnnamedSlots> {};

TEST_P(NotImplemented, EverySlotUpToTheLastNamedOne) {
    const UnnamedSlots& c = GetParam();
    const Objects o = CreateObjects();
    // Any kind other than the first two falls through to the image object, so a new kind needs a
    // branch of its own here.
    IUnknown* object = std::string(c.kind) == "AcquireCtrl"   ? o.control.Get()
                       : std::string(c.kind) == "DataFactory" ? o.factory.Get()
                                                              : o.image.Get();
    const std::string name = LastCreated(c.kind);
    // Slots 0 to 2 belong to IUnknown and 3 to 6 to IDispatch, so the object's own methods start
    // at 7.
    for (std::size_t slot = 7; slot <= c.last; ++slot) {
        if (std::find(c.named.begin(), c.named.end(), slot) != c.named.end()) continue;
        EXPECT_EQ(CallSlot(object, slot), E_NOTIMPL) << "slot " << slot;
        // Checked inside the loop, since the last trace line is replaced by the next call.
        EXPECT_EQ(LastTraceLine(), name + " Slot" + std::to_string(slot) + " E_NOTIMPL");
    }
}

// The control has 16 unnamed slots (7 to 25 without three), the factory 3 (7 to 9) and the image
// object 75 (7 to 83 without two).
INSTANTIATE_TEST_SUITE_P(Objects, NotImplemented,
                         ::testing::Values(UnnamedSlots{"AcquireCtrl", 25, {22, 23, 25}},
                                           UnnamedSlots{"DataFactory", 10, {10}},
                                           UnnamedSlots{"ImageObject", 83, {76, 83}}),
                         [](const ::testing::TestParamInfo<UnnamedSlots>& info) {
                             return std::string(info.param.kind);
                         });

// A client site that does nothing; the control only keeps it.
class NullClientSite : public IOleClientSite {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IOleClientSite) {
            *object = this;
            // The caller receives a reference of its own, as COM requires, and that is what makes
            // the count in the test meaningful.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Never deletes the object, because it lives on the test's stack; the count is there just to
    // be read.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer**) override { return E_NOINTERFACE; }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }
    // Starts at 1 for the test's own hold, so a return to 1 means that everyone else has let go.
    ULONG references = 1;
};

TEST_F(SensorSimTest, ContainerCallsAreTracedAndTheSiteIsReleased) {
    const ComPtr<IUnknown> control = Create(kClsidAcquireCtrl, kIidAcquireCtrl);
    const std::string name = LastCreated("AcquireCtrl");
    ComPtr<IPersistStreamInit> persist;
    ComPtr<IOleObject> ole;
    ASSERT_EQ(control.As(&persist), S_OK);
    ASSERT_EQ(control.As(&ole), S_OK);
    // Declared after the control's pointers and therefore destroyed before them, so the control
    // must have dropped the site by the end of the test.
    NullClientSite site;

    EXPECT_EQ(persist->InitNew(), S_OK);
    EXPECT_EQ(ole->SetClientSite(&site), S_OK);
    // More than one reference shows that the control keeps its own and does not merely store the
    // pointer.
    EXPECT_GT(site.references, 1u);
    ComPtr<IOleClientSite> given;
    EXPECT_EQ(ole->GetClientSite(&given), S_OK);
    EXPECT_EQ(given.Get(), &site);
    // GetClientSite handed out a reference of its own; left in place, it would spoil the final
    // count.
    given.Reset();
    EXPECT_EQ(ole->Close(OLECLOSE_NOSAVE), S_OK);
    // Setting a null site is what makes the control release the old one. Without it the control
    // would call Release on a destroyed object when it goes.
    EXPECT_EQ(ole->SetClientSite(nullptr), S_OK);
    EXPECT_EQ(site.references, 1u);

    const std::vector<std::string> lines = TraceLines();
    // The whole trace is compared, so it also shows that GetClientSite and the interface queries
    // leave no line.
    const std::vector<std::string> expected = {"create " + name, name + " InitNew", name + " SetClientSite set",
                                               name + " Close", name + " SetClientSite null"};
    EXPECT_EQ(lines, expected);
}

TEST_F(SensorSimTest, SettingsDialogIsOwnedByTheActiveWindowAndClosesOnIdOk) {
    const ComPtr<IUnknown> control = Create(kClsidAcquireCtrl, kIidAcquireCtrl);
    // A real visible window, as the dialog is to be owned by whichever window is active on the
    // calling thread.
    HWND owner = CreateWindowExW(0, L"STATIC", L"sensor sim test owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                                 300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(owner, nullptr);
    SetForegroundWindow(owner);
    SetActiveWindow(owner);
    // Without an active window the owner check at the end would say nothing about the control, so
    // the test stops here.
    ASSERT_EQ(GetActiveWindow(), owner);

    // Written by the closing thread and read by the test's, hence atomic.
    std::atomic<HWND> boxOwner{nullptr};
    std::atomic<bool> found{false};
    // The dialog call blocks until the dialog is closed, so a second thread has to find and answer
    // it.
    std::thread closer([&] {
        // Up to 200 tries 50 ms apart, about ten seconds, so the thread ends even if no dialog
        // shows.
        for (int i = 0; i < 200 && !found; ++i) {
            // #32770 is the window class Windows gives to dialogs; together with the title it
            // picks out this one.
            if (HWND box = FindWindowW(L"#32770", L"Sensor simulator settings")) {
                // The owner is read before IDOK is posted, since the dialog may be gone right
                // after.
                boxOwner = GetWindow(box, GW_OWNER);
                found = true;
                PostMessageW(box, WM_COMMAND, IDOK, 0);
            } else {
                Sleep(50);
            }
        }
    });
    const HRESULT result = CallSlot(control.Get(), kSlotShowPropertiesDialog);
    // The thread must finish before its results are read, and a std::thread destroyed without
    // being joined ends the process.
    closer.join();
    DestroyWindow(owner);

    EXPECT_EQ(result, S_OK);
    EXPECT_TRUE(found);
    EXPECT_EQ(boxOwner.load(), owner);
    EXPECT_EQ(LastTraceLine(), LastCreated("AcquireCtrl") + " ShowPropertiesDialog");
}

}  // namespace
}  // namespace marvessa::win32::sensor_sim_test
