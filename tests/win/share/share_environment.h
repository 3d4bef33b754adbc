#pragma once
// The SMB share the share tests file into (tools/smb-share, started by ./dev): \\nas\xray is
// served by Samba on loopback and reached through smbnetfs and a fault-injecting pass-through
// that the tests drive while the program runs. ./dev hands its places over in the environment:
//   MARVESSA_SHARE_UNC            \\nas\xray
//   MARVESSA_SHARE_SERVER_FOLDER  the Unix folder the server keeps the share in
//   MARVESSA_SHARE_FAULTS         the fault layer's control file (tools/smb-share/fault_fs.py)
//   MARVESSA_SHARE_FAULT_LOG      where the fault layer writes each fault it injected
//   MARVESSA_SHARE_ERROR          instead of those, why the share could not be set up
#include <string>
#include <vector>

namespace marvessa::test {

// Throws std::runtime_error, naming the reason, when the share is not there.
std::wstring ShareUnc();  // \\nas\xray, without a trailing backslash

// A fresh folder on the share for one test, removed (on the server's side) when it goes.
class ShareFolder {
public:
    ShareFolder();
    ~ShareFolder();
    ShareFolder(const ShareFolder&) = delete;
    ShareFolder& operator=(const ShareFolder&) = delete;

    // \\nas\xray\<name>\ : an OUTDIR
    std::wstring Unc() const;
    // The same folder as the server holds it, reached past the share (Z:\...\<name>\).
    std::wstring OnServer() const;

private:
    std::wstring name_;
};

// The faults of the share's fault layer; cleared when the object goes.
class ShareFaults {
public:
    ShareFaults();
    ~ShareFaults();
    ShareFaults(const ShareFaults&) = delete;
    ShareFaults& operator=(const ShareFaults&) = delete;

    // Replaces the faults with these lines, e.g. "fail write ENOSPC".
    void Set(const std::string& lines);
    void Clear() { Set(""); }
    // The faults injected since this object was made, one line each ("write /x/12/a ENOSPC").
    std::vector<std::string> Injected() const;

private:
    std::wstring control_;
    std::wstring log_;
    std::size_t logStart_ = 0;
};

}  // namespace marvessa::test
