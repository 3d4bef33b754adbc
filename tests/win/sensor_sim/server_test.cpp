// The server: registration, creation by CLSID and ProgID, creation failures, and the count of
// live objects when the DLL is unloaded.
#include "sim_client.h"

namespace marvessa::win32::sensor_sim_test {
namespace {

inline constexpr CLSID kClsidDataFactory = {0x14D4729E, 0x462D, 0x47E9, {0xA7, 0xAE, 0x3D, 0x2C, 0xE7, 0x41, 0x74, 0xAE}};
inline constexpr CLSID kClsidViewSetItem = {0x95D037AD, 0x44F4, 0x4C9C, {0x88, 0x11, 0xD8, 0x79, 0x54, 0x50, 0x89, 0x48}};

// The braced text of a GUID is 38 characters, so with its terminator it takes 39 of the 40 places.
// The braces matter: the registry names CLSID keys in exactly this form, so the result can be
// pasted into a key path or compared with a stored value.
std::wstring GuidText(const GUID& guid) {
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

std::wstring ReadString(HKEY root, const std::wstring& key, const wchar_t* name) {
    wchar_t value[1024] = {};
    // In bytes, not characters, as RegGetValueW counts them.
    DWORD size = sizeof value;
    if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) return L"<none>";
    return value;
}

// Windows paths ignore case, so the registered path and the computed one are both lowered before
// they are compared.
std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
    return text;
}

struct Registered {
    const char* name;
    CLSID clsid;
    const wchar_t* progId;  // null: none
};

const Registered kRegistered[] = {
    {"AcquireCtrl", kClsidAcquireCtrl, nullptr},
    {"DataFactory", kClsidDataFactory, kDataFactoryProgId},
    {"ViewSetItem", kClsidViewSetItem, kViewSetItemProgId},
};

// Works for either hive because machine-wide and per-user registrations use the same layout below
// Software\Classes. The ProgID is followed only as far as its CLSID subkey, which must hold the
// same braced text that names the CLSID key.
void ExpectRegisteredUnder(HKEY root) {
    for (const Registered& r : kRegistered) {
        SCOPED_TRACE(r.name);
        const std::wstring key = L"Software\\Classes\\CLSID\\" + GuidText(r.clsid) + L"\\InprocServer32";
        EXPECT_EQ(Lower(ReadString(root, key, nullptr)), Lower(SimulatorPath()));
        EXPECT_EQ(ReadString(root, key, L"ThreadingModel"), L"Apartment");
        if (r.progId != nullptr) {
            EXPECT_EQ(ReadString(root, std::wstring(L"Software\\Classes\\") + r.progId + L"\\CLSID", nullptr),
                      GuidText(r.clsid));
        }
    }
}

TEST_F(SensorSimTest, RegistersMachineWideWithItsPathAndApartment) {
    ExpectRegisteredUnder(HKEY_LOCAL_MACHINE);
    for (const Registered& r : kRegistered) {
        if (r.progId == nullptr) continue;
        CLSID clsid{};
        // Asks COM itself, so the registration is shown to be usable and not merely present under
        // the expected keys.
        EXPECT_EQ(CLSIDFromProgID(r.progId, &clsid), S_OK);
        EXPECT_EQ(clsid, r.clsid) << r.name;
    }
}

TEST_F(SensorSimTest, InstallsAndRemovesAPerUserRegistration) {
    // GetModuleHandleW adds no reference, so there is nothing to free here. It finds the DLL
    // because SetUpTestSuite keeps it loaded for the whole run.
    HMODULE simulator = GetModuleHandleW(SimulatorPath().c_str());
    ASSERT_NE(simulator, nullptr);
    using Install = HRESULT(STDAPICALLTYPE*)(BOOL, LPCWSTR);
    const auto install = Export<Install>(simulator, "DllInstall");
    ASSERT_NE(install, nullptr);

    ASSERT_EQ(install(TRUE, L"user"), S_OK);
    ExpectRegisteredUnder(HKEY_CURRENT_USER);
    ASSERT_EQ(install(FALSE, L"user"), S_OK);
    // Removal has to take away the CLSID key itself, not just its values, and the ProgID key where
    // there is one. Opening either must therefore fail.
    for (const Registered& r : kRegistered) {
        HKEY key = nullptr;
        EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, (L"Software\\Classes\\CLSID\\" + GuidText(r.clsid)).c_str(), 0,
                                KEY_READ, &key),
                  ERROR_SUCCESS)
            << r.name;
        if (r.progId != nullptr) {
            EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, (std::wstring(L"Software\\Classes\\") + r.progId).c_str(), 0,
                                    KEY_READ, &key),
                      ERROR_SUCCESS)
                << r.name;
        }
    }
    ExpectRegisteredUnder(HKEY_LOCAL_MACHINE);  // untouched
}

struct Creatable {
    const char* kind;
    CLSID clsid;
    std::vector<IID> interfaces;  // besides IUnknown and IDispatch
};

class Creation : public SensorSimTest, public ::testing::WithParamInterface<Creatable> {};

// The inner block decides the order: its ComPtrs let go of the object at the closing brace, and
// only then can the trace end with the destroy line.
TEST_P(Creation, AnswersItsInterfacesWithOneIdentityAndTracesItsLife) {
    const Creatable& c = GetParam();
    {
        const ComPtr<IUnknown> object = Create(c.clsid, IID_IUnknown);
        ASSERT_TRUE(object);
        const std::string name = LastCreated(c.kind);
        // Compares the whole trace, so creating one object may write one line and nothing else,
        // for example "create DataFactory#1".
        EXPECT_EQ(TraceLines(), std::vector<std::string>{"create " + name});

        std::vector<IID> all = c.interfaces;
        all.push_back(IID_IDispatch);
        all.push_back(IID_ISupportErrorInfo);
        // COM identity: whichever interface is asked first, asking that one for IUnknown must give
        // the same pointer. The object was created as IID_IUnknown, so its own pointer is the one
        // to compare with.
        for (const IID& iid : all) {
            ComPtr<IUnknown> answer;
            ASSERT_EQ(object->QueryInterface(iid, reinterpret_cast<void**>(answer.GetAddressOf())), S_OK)
                << ToUtf8(GuidText(iid));
            ComPtr<IUnknown> identity;
            ASSERT_EQ(answer.As(&identity), S_OK);
            EXPECT_EQ(identity.Get(), object.Get());
        }
        // A class factory interface belongs to the class object, not to its instances, so it
        // serves as one that must be refused.
        ComPtr<IUnknown> none;
        EXPECT_EQ(object->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(none.GetAddressOf())),
                  E_NOINTERFACE);
        ComPtr<ISupportErrorInfo> support;
        ASSERT_EQ(object.As(&support), S_OK);
        EXPECT_EQ(support->InterfaceSupportsErrorInfo(c.interfaces.front()), S_OK);
    }
    EXPECT_EQ(LastTraceLine(), "destroy " + LastCreated(c.kind));
}

INSTANTIATE_TEST_SUITE_P(
    Server, Creation,
    ::testing::Values(Creatable{"AcquireCtrl", kClsidAcquireCtrl,
                                {kIidAcquireCtrl, kIidCdrAcquire, IID_IOleObject, IID_IPersistStreamInit}},
                      Creatable{"DataFactory", kClsidDataFactory, {kIidDataFactory}},
                      Creatable{"ViewSetItem", kClsidViewSetItem, {kIidViewSetItem}}),
    [](const ::testing::TestParamInfo<Creatable>& info) { return std::string(info.param.kind); });

// Equal pointers mean the same vtable pointer, so a slot number means the same method whether the
// caller holds the control as either vendor interface or as IDispatch. Had one of them a subobject
// of its own, its address would differ and the comparison would fail.
TEST_F(SensorSimTest, VendorInterfacesShareOneVtable) {
    const ComPtr<IUnknown> control = Create(kClsidAcquireCtrl, kIidAcquireCtrl);
    ComPtr<IUnknown> base;
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(control->QueryInterface(kIidCdrAcquire, reinterpret_cast<void**>(base.GetAddressOf())), S_OK);
    ASSERT_EQ(control.As(&dispatch), S_OK);
    EXPECT_EQ(base.Get(), control.Get());
    EXPECT_EQ(static_cast<IUnknown*>(dispatch.Get()), control.Get());
}

struct CreationFailure {
    const char* method;
    CLSID clsid;
    const char* kind;
};

class FailedCreation : public SensorSimTest, public ::testing::WithParamInterface<CreationFailure> {};

// The "#2" in the script picks the second call of the method, so the first and third creations
// must work and only the middle one fails. This shows that a failure leaves the server able to
// create again.
TEST_P(FailedCreation, ReturnsEFailWithTheDescription) {
    const CreationFailure& c = GetParam();
    UseScript(std::string("fail ") + c.method + "#2 Ingen sensor hittades\n");
    const ComPtr<IUnknown> first = Create(c.clsid, IID_IUnknown);
    EXPECT_TRUE(first);

    // Clears the thread's error object, so the description read below can only come from the
    // failing call.
    SetErrorInfo(0, nullptr);
    ComPtr<IUnknown> second;
    // Calls COM directly because Create reports any result but S_OK as a test failure.
    EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(second.GetAddressOf())),
              E_FAIL);
    EXPECT_FALSE(second);
    EXPECT_EQ(ErrorDescription(), L"Ingen sensor hittades");
    EXPECT_EQ(LastTraceLine(), std::string(c.method) + " FAILED Ingen sensor hittades");

    const ComPtr<IUnknown> third = Create(c.clsid, IID_IUnknown);
    EXPECT_TRUE(third);
    std::size_t created = 0;
    // Adds one for each line that starts with, say, "create AcquireCtrl". The failed call's line
    // starts with "create_AcquireCtrl", with an underscore, and is not counted, so three attempts
    // give 2.
    for (const std::string& line : TraceLines()) created += line.rfind(std::string("create ") + c.kind, 0) == 0;
    EXPECT_EQ(created, 2u);
}

INSTANTIATE_TEST_SUITE_P(Server, FailedCreation,
                         ::testing::Values(CreationFailure{"create_AcquireCtrl", kClsidAcquireCtrl, "AcquireCtrl"},
                                           CreationFailure{"create_DataFactory", kClsidDataFactory, "DataFactory"},
                                           CreationFailure{"create_ViewSetItem", kClsidViewSetItem, "ViewSetItem"}),
                         [](const ::testing::TestParamInfo<CreationFailure>& info) {
                             return std::string(info.param.method);
                         });

// A private copy of the DLL is loaded and freed on its own, so its DLL_PROCESS_DETACH runs here.
struct UnloadCase {
    const char* name;
    bool keepImage;  // leave one image object unreleased
    // What DllCanUnloadNow must answer once everything but the kept image is released.
    HRESULT canUnload;
    const char* traced;
};

class Unload : public SensorSimTest, public ::testing::WithParamInterface<UnloadCase> {};

// A copy under another path is a separate module with its own globals, so its count of live
// objects starts fresh and the simulator loaded for the whole run stays out of it.
TEST_P(Unload, TracesTheObjectsStillAlive) {
    const UnloadCase& c = GetParam();
    const std::wstring copy = dir_ + L"sensor-sim-copy.dll";
    ASSERT_TRUE(CopyFileW(SimulatorPath().c_str(), copy.c_str(), FALSE));
    HMODULE module = LoadLibraryW(copy.c_str());
    ASSERT_NE(module, nullptr);
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();
    // The class objects are fetched through the DLL's own export and not through COM, so COM holds
    // no reference to the module and the single FreeLibrary below really unloads it.
    const auto getClassObject = Export<GetClassObject>(module, "DllGetClassObject");
    const auto canUnloadNow = Export<CanUnloadNow>(module, "DllCanUnloadNow");
    ASSERT_NE(getClassObject, nullptr);
    ASSERT_NE(canUnloadNow, nullptr);

    IUnknown* kept = nullptr;
    {
        // Declared inside the block so that both class objects, the control and the factory are
        // released before the second canUnloadNow. Their Release code lives in the DLL and must
        // not run after FreeLibrary.
        ComPtr<IClassFactory> controls;
        ComPtr<IClassFactory> factories;
        ASSERT_EQ(getClassObject(kClsidAcquireCtrl, IID_PPV_ARGS(&controls)), S_OK);
        ASSERT_EQ(getClassObject(kClsidDataFactory, IID_PPV_ARGS(&factories)), S_OK);
        ComPtr<IUnknown> control;
        ComPtr<IUnknown> factory;
        ASSERT_EQ(controls->CreateInstance(nullptr, kIidAcquireCtrl, reinterpret_cast<void**>(control.GetAddressOf())),
                  S_OK);
        ASSERT_EQ(factories->CreateInstance(nullptr, kIidDataFactory, reinterpret_cast<void**>(factory.GetAddressOf())),
                  S_OK);
        // A raw pointer, because a ComPtr would release the image at the end of the block and the
        // leak could not be staged.
        IDispatch* image = nullptr;
        ASSERT_EQ(CallSlot(factory.Get(), kSlotCreateUnassignedImage, &image), S_OK);
        EXPECT_EQ(canUnloadNow(), S_FALSE);
        if (c.keepImage) {
            kept = image;
        } else {
            image->Release();
        }
    }
    EXPECT_EQ(canUnloadNow(), c.canUnload);
    // FreeLibrary does not ask DllCanUnloadNow, so the DLL goes even in the leaked case, where the
    // one image left gives "unload live=1".
    ASSERT_TRUE(FreeLibrary(module));
    EXPECT_EQ(GetModuleHandleW(copy.c_str()), nullptr);  // really unloaded
    EXPECT_EQ(LastTraceLine(), c.traced);
    (void)kept;  // its code is gone with the DLL: never touched again
}

INSTANTIATE_TEST_SUITE_P(Server, Unload,
                         ::testing::Values(UnloadCase{"EverythingReleased", false, S_OK, "unload live=0"},
                                           UnloadCase{"ImageLeaked", true, S_FALSE, "unload live=1"}),
                         [](const ::testing::TestParamInfo<UnloadCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace marvessa::win32::sensor_sim_test
