// The image object: acquisition, and the DICOM file of slot 83 checked by dciodvfy and dcmdump.
#include <fstream>
#include <iterator>

#include "sim_client.h"

namespace marvessa::win32::sensor_sim_test {
namespace {

IDispatch* AsDispatch(IUnknown* object) {
    // A bare cast: no QueryInterface and no AddRef. The result is the same pointer under another
    // type, valid only as long as the caller's own reference.
    return reinterpret_cast<IDispatch*>(object);
}

std::vector<unsigned char> ReadBytes(const std::wstring& path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    // A file that can't be opened gives an empty result rather than an error, so callers check the
    // size before they index into it.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string ReadText(const std::wstring& path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    // Empty when the file is missing; RunUnix relies on this to tell that no exit code arrived.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The Unix path of a Windows path, through Wine's own kernel32 export.
std::string UnixPath(const std::wstring& path) {
    using ToUnix = char*(CDECL*)(LPCWSTR);
    const auto toUnix = Export<ToUnix>(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    // Without the export the result is an empty string, which the DICOM test takes as the sign
    // that it isn't running under Wine.
    if (toUnix == nullptr) return {};
    char* unix = toUnix(path.c_str());
    if (unix == nullptr) return {};
    std::string result = unix;
    // The returned string belongs to the caller and comes from the process heap, so it is freed
    // here, after its copy has been made.
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

struct UnixRun {
    // Stays at this value when the process can't be started or no exit code arrives in time, so a
    // check for 0 fails in both cases.
    DWORD exitCode = 0xFFFFFFFF;
    std::string output;  // stdout and stderr together
};

// Runs a Unix command line with /bin/sh, its output going to outputFile. Wine starts Unix
// programs itself but hands back no process handle to wait on, so the command ends by writing
// its exit code to a second file, which is waited for.
UnixRun RunUnix(const std::string& command, const std::wstring& outputFile) {
    // For dcmdump.txt this is dcmdump.txt.exit. Nothing deletes it, and a file already there would
    // end the wait at once, so each run in a folder needs its own outputFile name.
    const std::wstring exitFile = outputFile + L".exit";
    const std::string exitUnix = UnixPath(exitFile);
    // The code is written to a .part file and then renamed, so the name being polled appears only
    // with its content complete. Waiting on the file that echo writes could catch it while still
    // empty.
    const std::string line = command + " >'" + UnixPath(outputFile) + "' 2>&1; echo $? >'" + exitUnix +
                             ".part'; mv '" + exitUnix + ".part' '" + exitUnix + "'";
    // The whole script is one double-quoted argument, so the command and paths must hold no double
    // quote. Bytes are widened one by one, which suits ASCII text only.
    std::wstring commandLine = L"/bin/sh -c \"" + std::wstring(line.begin(), line.end()) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    UnixRun run;
    // CreateProcessW may write into the command line, hence the modifiable buffer from data().
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        run.output = "CreateProcessW failed: " + std::to_string(GetLastError());
        return run;
    }
    if (process.hThread != nullptr) CloseHandle(process.hThread);
    if (process.hProcess != nullptr) CloseHandle(process.hProcess);
    // Polls every 50 ms for at most 2400 rounds, about two minutes. A timeout isn't reported
    // separately: the exit file then reads as empty and exitCode keeps its initial value.
    for (int waited = 0; waited < 120000 && GetFileAttributesW(exitFile.c_str()) == INVALID_FILE_ATTRIBUTES;
         waited += 50) {
        Sleep(50);
    }
    const std::string code = ReadText(exitFile);
    // stoul throws on an empty string, hence the check; it stops at the newline that echo adds.
    if (!code.empty()) run.exitCode = static_cast<DWORD>(std::stoul(code));
    run.output = ReadText(outputFile);
    return run;
}

// The value of a short text element (explicit VR, 2-byte length) found by its tag bytes.
std::string ElementText(const std::vector<unsigned char>& file, std::uint16_t group, std::uint16_t element) {
    // Tags are stored little-endian, group first: (0008,0018) is searched for as the bytes 08 00
    // 18 00.
    const unsigned char tag[4] = {static_cast<unsigned char>(group & 0xFF), static_cast<unsigned char>(group >> 8),
                                  static_cast<unsigned char>(element & 0xFF), static_cast<unsigned char>(element >> 8)};
    // Starts behind the 128-byte preamble and the four letters DICM, so the file must hold at
    // least 132 bytes.
    const auto at = std::search(file.begin() + 132, file.end(), std::begin(tag), std::end(tag));
    // A tag that isn't found leaves at equal to end(), a distance of 0, and gives an empty string.
    if (file.end() - at < 8) return {};
    // Counted from the tag: 4 bytes of tag, 2 of VR, 2 of length with the low byte first, then the
    // value at offset 8. Length bytes 2A 00 mean 42.
    const std::size_t length = at[6] | (at[7] << 8);
    // DICOM pads values to an even length, UIDs with a NUL and other text with a space; the loop
    // below strips that padding.
    std::string value(at + 8, at + 8 + static_cast<std::ptrdiff_t>(length));
    while (!value.empty() && (value.back() == '\0' || value.back() == ' ')) value.pop_back();
    return value;
}

class ImageExport : public SensorSimTest {
protected:
    // Acquires into a new image object and exports it; gives the file's path.
    std::wstring AcquireAndExport(const Objects& o, const std::wstring& fileName) {
        ComPtr<IUnknown> image = NewImage(o.factory.Get());
        // The helper returns a value, so it can't use ASSERT macros: after a failed step it still
        // goes on and returns the path.
        EXPECT_EQ(CallSlot(image.Get(), kSlot76), S_OK);
        EXPECT_EQ(CallSlot(o.control.Get(), kSlotAcquireImage, AsDispatch(image.Get()), AsDispatch(o.viewSetItem.Get())),
                  S_OK);
        EXPECT_EQ(CallSlot(image.Get(), kSlot76), S_OK);
        const std::wstring path = dir_ + fileName;
        const Bstr bstr(path);
        // Starts at a value other than 0, so the check below proves that Slot83 wrote to it.
        LONG scalar = 12345;
        EXPECT_EQ(CallSlot(image.Get(), kSlot83, bstr.get(), &scalar), S_OK) << ToUtf8(ErrorDescription());
        EXPECT_EQ(scalar, 0);
        return path;
    }
};

TEST_F(ImageExport, TracesTheRoadOfOneImage) {
    const Objects o = CreateObjects();
    const std::wstring path = AcquireAndExport(o, L"RTG_IO_tmp.dcm");
    const std::string control = LastCreated("AcquireCtrl");
    const std::string factory = LastCreated("DataFactory");
    const std::string item = LastCreated("ViewSetItem");
    // CreateObjects supplies an image object as well; the name wanted here is that of the later
    // one, which the helper created and exported.
    const std::string image = LastCreated("ImageObject");

    const std::vector<std::string> lines = TraceLines();
    // Only the last six lines count, which leaves out what CreateObjects traced. The trace must
    // have at least six lines for this subtraction to be valid.
    const std::vector<std::string> tail(lines.end() - 6, lines.end());
    const std::vector<std::string> expected = {
        "create " + image,
        factory + " CreateUnassignedImage " + image,
        image + " Slot76",
        control + " AcquireImage " + image + " " + item,
        image + " Slot76",
        image + " Slot83 " + ToUtf8(path),
    };
    EXPECT_EQ(tail, expected);
}

TEST_F(ImageExport, WithoutAnAcquiredImageFails) {
    const Objects o = CreateObjects();
    const std::wstring path = dir_ + L"empty.dcm";
    const Bstr bstr(path);
    LONG scalar = 7;
    EXPECT_EQ(CallSlot(o.image.Get(), kSlot83, bstr.get(), &scalar), E_FAIL);
    EXPECT_EQ(ErrorDescription(), L"The image object holds no image");
    EXPECT_EQ(LastTraceLine(), LastCreated("ImageObject") + " Slot83 " + ToUtf8(path) +
                                   " FAILED The image object holds no image");
    // The refused export must not leave even an empty file behind.
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ImageExport, IntoAMissingFolderFailsWithTheSystemsText) {
    const Objects o = CreateObjects();
    // The image must be filled first, otherwise the export would fail for lack of an image and
    // never show the folder error.
    ASSERT_EQ(CallSlot(o.control.Get(), kSlotAcquireImage, AsDispatch(o.image.Get()), AsDispatch(o.viewSetItem.Get())),
              S_OK);
    const Bstr path(dir_ + L"no such folder\\x.dcm");
    EXPECT_EQ(CallSlot(o.image.Get(), kSlot83, path.get(), static_cast<LONG*>(nullptr)),
              HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    // The system's wording depends on the language of the installation, so only its presence is
    // checked.
    EXPECT_FALSE(ErrorDescription().empty());
    EXPECT_NE(LastTraceLine().find(" FAILED "), std::string::npos) << LastTraceLine();
}

TEST_F(ImageExport, WritesADicomFileThatTheToolsAccept) {
    ASSERT_FALSE(UnixPath(dir_).empty()) << "not running under Wine";
    const Objects o = CreateObjects();
    const std::wstring path = AcquireAndExport(o, L"RTG_IO_tmp.dcm");

    const std::vector<unsigned char> file = ReadBytes(path);
    // 1000 columns by 1400 rows at 2 bytes each are 2,800,000 bytes of pixels; the header must
    // come on top of that.
    ASSERT_GT(file.size(), 1000u * 1400u * 2u);
    EXPECT_TRUE(std::all_of(file.begin(), file.begin() + 128, [](unsigned char b) { return b == 0; }));
    EXPECT_EQ(std::string(file.begin() + 128, file.begin() + 132), "DICM");

    const UnixRun verify = RunUnix("/usr/bin/dciodvfy '" + UnixPath(path) + "'", dir_ + L"dciodvfy.txt");
    // dciodvfy is judged by its output alone: it must name the image type it recognised and print
    // no line with "Error".
    EXPECT_NE(verify.output.find("IntraoralImageForPresentation"), std::string::npos) << verify.output;
    EXPECT_EQ(verify.output.find("Error"), std::string::npos) << verify.output;

    const UnixRun dump = RunUnix("/usr/bin/dcmdump '" + UnixPath(path) + "'", dir_ + L"dcmdump.txt");
    EXPECT_EQ(dump.exitCode, 0u) << dump.output;
    // Rows (0028,0010) and columns (0028,0011) must agree with the 2800000 bytes reported for
    // PixelData.
    for (const char* expected : {"=DigitalIntraOralXRayImageStorageForPresentation", "=LittleEndianExplicit",
                                 "(0008,0060) CS [IO]", "(0028,0004) CS [MONOCHROME2]", "(0028,0010) US 1400",
                                 "(0028,0011) US 1000", "(0028,0101) US 12", "# 2800000, 1 PixelData"}) {
        EXPECT_NE(dump.output.find(expected), std::string::npos) << expected << "\n" << dump.output;
    }
    // DCMTK tools start their error messages with "E: ", which must be absent even though the exit
    // code was 0.
    EXPECT_EQ(dump.output.find("E: "), std::string::npos) << dump.output;
}

TEST_F(ImageExport, EachAcquisitionHasItsOwnPixelsAndUids) {
    const Objects o = CreateObjects();
    const std::vector<unsigned char> first = ReadBytes(AcquireAndExport(o, L"first.dcm"));
    const std::vector<unsigned char> second = ReadBytes(AcquireAndExport(o, L"second.dcm"));
    const std::size_t pixelBytes = 1000u * 1400u * 2u;
    // The UIDs' lengths vary, so the files may differ in size; the pixels end both.
    ASSERT_GT(first.size(), pixelBytes);
    ASSERT_GT(second.size(), pixelBytes);
    // Comparing only the last 2,800,000 bytes keeps differing UIDs in the header from hiding equal
    // pixels.
    EXPECT_FALSE(std::equal(first.end() - pixelBytes, first.end(), second.end() - pixelBytes));

    // The SOP instance, study instance and series instance UIDs, in that order.
    for (const auto& [group, element] : {std::pair<std::uint16_t, std::uint16_t>{0x0008, 0x0018}, {0x0020, 0x000D},
                                         {0x0020, 0x000E}}) {
        const std::string uid = ElementText(first, group, element);
        // 2.25 is the standard root for UIDs made from a UUID. A missing element gives an empty
        // string and fails here too.
        EXPECT_EQ(uid.rfind("2.25.", 0), 0u) << uid;
        EXPECT_NE(uid, ElementText(second, group, element));
    }
    // Pixels stay within the 12 bits stored.
    for (std::size_t i = first.size() - pixelBytes; i < first.size(); i += 2) {
        // Low byte first: FF 0F is 4095 and passes, 00 10 is 4096 and fails. ASSERT stops at the
        // first bad pixel instead of reporting up to 1.4 million of them.
        ASSERT_LT(first[i] | (first[i + 1] << 8), 4096) << i;
    }
}

}  // namespace
}  // namespace marvessa::win32::sensor_sim_test
