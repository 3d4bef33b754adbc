/*
 * Gives the simulator's tests their surroundings: a registered DLL, a folder per test and helpers
 * to create and call its COM objects. SetUpTestSuite loads and registers the DLL, then SetUp
 * starts COM, makes the folder and publishes the script and trace paths through environment
 * variables. Tests steer the simulator by rewriting the script and learn what it did by reading
 * the trace back from disk. TearDown undoes this in turn, so a test must have released its COM
 * objects by then.
 */
#include "sim_client.h"

#include <fstream>
#include <sstream>

namespace marvessa::win32::sensor_sim_test {
namespace {

// Counts up for the whole process, so a test that runs twice in one process still gets a new
// folder.
int testCounter = 0;

// Must be called while a test is running, since current_test_info is null otherwise. Parameterised
// names contain slashes, which would read as subfolders: suite "Server/Creation" becomes
// "Server_Creation". Characters are widened one by one, which suits the ASCII names of tests.
std::wstring TestFolderName() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
        if (c == '/' || c == '\\' || c == ':') c = '_';
    }
    return std::wstring(name.begin(), name.end()) + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
           std::to_wstring(++testCounter);
}

// Expects dir to end in a backslash. Contents go first, depth first, because RemoveDirectoryW only
// takes an empty folder; failures are ignored.
void RemoveFolder(const std::wstring& dir) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((dir + L"*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            // Following these two entries would recurse into the same folder or climb to its
            // parent.
            if (name == L"." || name == L"..") continue;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveFolder(dir + name + L"\\");
            } else {
                DeleteFileW((dir + name).c_str());
            }
        } while (FindNextFileW(find, &entry));
        // Closed before the folder is removed, as an open search handle would keep it in place.
        FindClose(find);
    }
    RemoveDirectoryW(dir.c_str());
}

}  // namespace

std::wstring BinDirectory() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir = path;
    return dir.substr(0, dir.find_last_of(L'\\') + 1);
}

std::wstring SimulatorPath() {
    return BinDirectory() + L"sensor-sim.dll";
}

// The first conversion call only measures, the second writes. Empty text returns early because
// WideCharToMultiByte treats a length of zero as an error.
std::string ToUtf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// GetErrorInfo takes the error object off the thread, so a second call in a row returns an empty
// string.
std::wstring ErrorDescription() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info) return {};
    BSTR description = nullptr;
    info->GetDescription(&description);
    std::wstring text = description != nullptr ? description : L"";
    SysFreeString(description);
    return text;
}

// The cast to unsigned keeps the usual form: E_FAIL gives 0x80004005.
std::wstring HresultText(HRESULT result) {
    std::wostringstream text;
    text << L"0x" << std::hex << static_cast<unsigned long>(result);
    return text.str();
}

// A failure is recorded without stopping the test, and the pointer returned is then empty, so
// callers that go on to use it check it first.
ComPtr<IUnknown> Create(const CLSID& clsid, const IID& iid) {
    ComPtr<IUnknown> object;
    const HRESULT result =
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(object.GetAddressOf()));
    EXPECT_EQ(result, S_OK) << ToUtf8(ErrorDescription());
    return object;
}

ComPtr<IUnknown> CreateByProgId(const wchar_t* progId, const IID& iid) {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK) << ToUtf8(progId);
    return Create(clsid, iid);
}

HRESULT PutProperty(IUnknown* object, DISPID id, VARIANT value, EXCEPINFO* exception) {
    ComPtr<IDispatch> dispatch;
    EXPECT_EQ(object->QueryInterface(IID_PPV_ARGS(&dispatch)), S_OK);
    // A property put must name its one argument DISPID_PROPERTYPUT, or IDispatch implementations
    // cannot tell it from an index.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &named, 1, 1};
    UINT argumentError = 0;
    return dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, exception,
                            &argumentError);
}

// --- fixture ---------------------------------------------------------------------------------

void SensorSimTest::SetUpTestSuite() {
    // Kept loaded for the whole run: COM loads the same file from its registration.
    static HMODULE simulator = LoadLibraryW(SimulatorPath().c_str());
    // gtest calls this once for each suite, but the static handle makes only the first call load
    // the DLL.
    ASSERT_NE(simulator, nullptr) << "cannot load " << ToUtf8(SimulatorPath());
    using Register = HRESULT(STDAPICALLTYPE*)();
    const auto registerServer = Export<Register>(simulator, "DllRegisterServer");
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), S_OK);
    // A per-user registration left by a test that was killed half way goes, so every test
    // starts from the machine-wide registration alone.
    using Install = HRESULT(STDAPICALLTYPE*)(BOOL, LPCWSTR);
    const auto install = Export<Install>(simulator, "DllInstall");
    ASSERT_NE(install, nullptr);
    ASSERT_EQ(install(FALSE, L"user"), S_OK);
}

void SensorSimTest::SetUp() {
    // S_FALSE, meaning COM was already started on this thread, also counts as success and needs
    // its own CoUninitialize. A refused call must not be balanced, hence the flag.
    comInitialised_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    dir_ = std::wstring(temp) + L"sensor_sim_" + TestFolderName() + L"\\";
    ASSERT_TRUE(CreateDirectoryW(dir_.c_str(), nullptr)) << ToUtf8(dir_);
    script_ = dir_ + L"script.txt";
    trace_ = dir_ + L"trace.txt";
    UseScript("");
    SetEnvironmentVariableW(L"SENSOR_SIM_SCRIPT", script_.c_str());
    SetEnvironmentVariableW(L"SENSOR_SIM_TRACE", trace_.c_str());
}

void SensorSimTest::TearDown() {
    SetEnvironmentVariableW(L"SENSOR_SIM_SCRIPT", nullptr);
    SetEnvironmentVariableW(L"SENSOR_SIM_TRACE", nullptr);
    if (comInitialised_) CoUninitialize();
    if (!HasFailure()) RemoveFolder(dir_);  // a failed test leaves its trace behind to look at
}

void SensorSimTest::UseScript(const std::string& text) {
    std::ofstream file(script_.c_str(), std::ios::binary | std::ios::trunc);
    file << text;
}

// Reads the file anew on each call, so lines written since the last one are seen. A file not yet
// there gives no lines.
std::vector<std::string> SensorSimTest::TraceLines() const {
    std::ifstream file(trace_.c_str(), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

std::string SensorSimTest::LastTraceLine() const {
    const std::vector<std::string> lines = TraceLines();
    return lines.empty() ? std::string() : lines.back();
}

std::string SensorSimTest::LastCreated(const std::string& kind) const {
    std::string name;
    for (const std::string& line : TraceLines()) {
        // The "#" stops a kind from matching a longer one that begins with it. Dropping the 7
        // characters of "create " turns "create DataFactory#3" into "DataFactory#3"; later matches
        // overwrite earlier ones.
        if (line.rfind("create " + kind + "#", 0) == 0) name = line.substr(7);
    }
    return name;
}

ComPtr<IUnknown> SensorSimTest::NewImage(IUnknown* factory) {
    IDispatch* image = nullptr;
    EXPECT_EQ(CallSlot(factory, kSlotCreateUnassignedImage, &image), S_OK) << ToUtf8(ErrorDescription());
    ComPtr<IUnknown> owned;
    // Attach takes over the reference the call handed out; assigning would add a second one and
    // leak the image.
    owned.Attach(image);
    return owned;
}

SensorSimTest::Objects SensorSimTest::CreateObjects() {
    Objects objects;
    objects.control = Create(kClsidAcquireCtrl, kIidAcquireCtrl);
    objects.factory = CreateByProgId(kDataFactoryProgId, kIidDataFactory);
    objects.viewSetItem = CreateByProgId(kViewSetItemProgId, kIidViewSetItem);
    if (objects.factory) objects.image = NewImage(objects.factory.Get());
    return objects;
}

}  // namespace marvessa::win32::sensor_sim_test
