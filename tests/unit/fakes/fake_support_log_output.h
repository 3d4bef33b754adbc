#pragma once
// An in-memory support log output: a settable clock and process id, files as byte strings, a
// switch that makes every write fail and one that makes every call throw.
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/support_log_output.h"

namespace marvessa::fakes {

class FakeSupportLogOutput final : public ISupportLogOutput {
public:
    std::wstring folder = L"C:\\Users\\op\\AppData\\Local\\Marvessa\\Logs\\";
    LocalDateTime now{2026, 12, 15, 9, 5, 7, 42};
    std::uint32_t processId = 4242;
    std::map<std::wstring, std::string> files;       // full path -> bytes
    std::map<std::wstring, std::uint64_t> sizes;     // what FileSize answers
    std::vector<std::wstring> removed;
    bool writesFail = false;  // Append answers false and writes nothing
    bool throws = false;      // every call throws, as a failing allocation would
    std::map<std::uint32_t, std::wstring> errorTexts{{5, L"Access is denied.\r\n"}};  // as the system gives them
    bool sizesFromFiles = false;  // FileSize answers the length of files[] for a file there

    std::wstring Folder() override {
        Check();
        return folder;
    }
    LocalDateTime Now() override {
        Check();
        return now;
    }
    std::uint32_t ProcessId() override { return processId; }
    bool Append(const std::wstring& path, std::string_view bytes) override {
        Check();
        if (writesFail) return false;
        files[path] += bytes;
        return true;
    }
    std::vector<std::wstring> FileNames(const std::wstring& inFolder, const std::wstring& pattern) override {
        Check();
        // Only the one pattern the log uses: "<prefix>*<suffix>".
        const std::size_t star = pattern.find(L'*');
        const std::wstring prefix = pattern.substr(0, star), suffix = pattern.substr(star + 1);
        std::vector<std::wstring> names;
        for (const auto& [path, bytes] : files) {
            if (path.rfind(inFolder, 0) != 0) continue;
            const std::wstring name = path.substr(inFolder.size());
            if (name.find(L'\\') == std::wstring::npos && name.size() >= prefix.size() + suffix.size() &&
                name.rfind(prefix, 0) == 0 && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(name);
        }
        return names;
    }
    void Remove(const std::wstring& path) override {
        Check();
        removed.push_back(path);
        files.erase(path);
    }
    std::optional<std::uint64_t> FileSize(const std::wstring& path) override {
        Check();
        if (sizesFromFiles && files.count(path)) return files.at(path).size();
        const auto found = sizes.find(path);
        if (found == sizes.end()) return std::nullopt;
        return found->second;
    }
    std::string LastBytes(const std::wstring& path, std::size_t count) override {
        Check();
        const auto found = files.find(path);
        if (found == files.end()) return {};
        const std::string& bytes = found->second;
        return bytes.substr(bytes.size() > count ? bytes.size() - count : 0);
    }
    std::wstring SystemErrorText(std::uint32_t code) override {
        Check();
        const auto found = errorTexts.find(code);
        return found == errorTexts.end() ? L"System text " + std::to_wstring(code) + L".\r\n" : found->second;
    }

    // The lines of one file, without their CR LF.
    std::vector<std::string> Lines(const std::wstring& path) const {
        std::vector<std::string> lines;
        const auto found = files.find(path);
        if (found == files.end()) return lines;
        const std::string& bytes = found->second;
        for (std::size_t start = 0; start < bytes.size();) {
            const std::size_t end = bytes.find("\r\n", start);
            if (end == std::string::npos) throw std::logic_error("a line without CR LF");
            lines.push_back(bytes.substr(start, end - start));
            start = end + 2;
        }
        return lines;
    }

private:
    void Check() const {
        if (throws) throw std::bad_alloc();
    }
};

}  // namespace marvessa::fakes
