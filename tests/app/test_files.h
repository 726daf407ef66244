// Scratch files for the tests of this folder.
#pragma once

#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/string.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "../platform/owned_folder.h"

// A fresh folder, removed with everything in it when the object goes. It
// sits in a private parent folder, so a test that looks for a file escaping
// it ("../x") sees only what the code under test wrote, never a file of that
// name that something else left in the machine's temporary folder.

class TempFolder
{
public:
    TempFolder()
    {
        // Named after this process, so the next run removes it when this one is killed.
        parent = wxString::FromUTF8(owned::make("vlt-test").c_str());
        path = parent + "/folder";
        wxFileName::Mkdir(path, wxS_DIR_DEFAULT, 0);
    }
    ~TempFolder() { wxFileName::Rmdir(parent, wxPATH_RMDIR_RECURSIVE); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    wxString Path(const wxString& name) const { return path + "/" + name; }

private:
    wxString parent;
    wxString path;
};

inline std::string ReadBytes(const wxString& path)
{
    wxFFile file(path, "rb");
    std::string bytes;
    if (!file.IsOpened()) return bytes;
    char buffer[4096];
    size_t n;
    while ((n = file.Read(buffer, sizeof buffer)) > 0) bytes.append(buffer, n);
    return bytes;
}

inline void WriteBytes(const wxString& path, const std::string& bytes)
{
    wxFFile file(path, "wb");
    file.Write(bytes.data(), bytes.size());
}

// Everything below folder by its path relative to it: a file by its bytes, a
// folder as "<folder>", a link by where it points (never followed).
inline std::map<std::string, std::string> Listing(const wxString& folder)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> found;
    const fs::path root(std::string(folder.utf8_str()));
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).string();
        if (entry.is_symlink())
            found[name] = "<link to " + fs::read_symlink(entry.path()).string() + ">";
        else if (entry.is_directory())
            found[name] = "<folder>";
        else
            found[name] = ReadBytes(wxString::FromUTF8(entry.path().string().c_str()));
    }
    return found;
}

// The files directly in folder by name, each as its size and a digest of
// its bytes (a failure prints these, not the pages of a show).
inline std::map<std::string, std::string> FileDigests(const TempFolder& folder)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(std::string(folder.Path("").utf8_str()))) {
        if (!entry.is_regular_file()) continue;
        const std::string bytes = ReadBytes(wxString::FromUTF8(entry.path().string().c_str()));
        files[entry.path().filename().string()] =
            std::to_string(bytes.size()) + " bytes, digest " + std::to_string(std::hash<std::string>()(bytes));
    }
    return files;
}

// Read-only for everyone, root included: the mode bits and, where the
// process may set it, the immutable flag.
class ReadOnly
{
public:
    explicit ReadOnly(const wxString& path) : path(path)
    {
        struct stat st;
        stat(path.fn_str(), &st);
        mode = st.st_mode;
        chmod(path.fn_str(), S_ISDIR(st.st_mode) ? 0555 : 0444);
        SetImmutable(true);
    }
    // False where neither the mode nor the flag holds (root on a file
    // system without the flag): the case cannot be tried there.
    bool Holds() const { return access(path.fn_str(), W_OK) != 0; }
    ~ReadOnly()
    {
        SetImmutable(false);
        chmod(path.fn_str(), mode & 07777);
    }

private:
    void SetImmutable(bool on)
    {
        const int fd = open(path.fn_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) return;
        int flags = 0;
        if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        close(fd);
    }
    wxString path;
    mode_t mode = 0;
};
