// Scratch files for the tests of this folder.
#pragma once

#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/string.h>

#include <cstdlib>
#include <string>

// A fresh folder, removed with everything in it when the object goes.
class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/vlt-test.XXXXXX";
        path = wxString::FromUTF8(mkdtemp(&pattern[0]));
    }
    ~TempFolder() { wxFileName::Rmdir(path, wxPATH_RMDIR_RECURSIVE); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    wxString Path(const wxString& name) const { return path + "/" + name; }

private:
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
