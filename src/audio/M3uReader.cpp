// The extended M3U reader: bytes to text by byte-order mark, UTF-8 or
// ISO-8859-1, text to lines at any line end, lines to entries of path and title.
#include "audio/M3uReader.h"

#include <wx/convauto.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/utils.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

void AddProblem(wxString* problems, const wxString& line)
{
    if (!problems) return;
    if (!problems->empty()) *problems += "\n";
    *problems += line;
}

// The whole file, or false when it is no regular file, too large or unreadable.
bool ReadRegularFile(const wxString& path, std::string& bytes)
{
    const wxCharBuffer name = path.fn_str();
    if (!name.data() || !*name.data()) return false;
    // Without O_NONBLOCK opening a FIFO waits for a writer; with it the
    // open returns at once and the type test below refuses it.
    const int fd = ::open(name.data(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) <= kMaxM3uBytes;
    if (ok) {
        bytes.clear();
        bytes.reserve(size_t(st.st_size));
        char block[65536];
        for (;;) {
            const ssize_t got = ::read(fd, block, sizeof block);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) ok = false;
            if (got <= 0) break;
            bytes.append(block, size_t(got));
            // the file may have grown since it was measured
            if (bytes.size() > kMaxM3uBytes) {
                ok = false;
                break;
            }
        }
    }
    ::close(fd);
    return ok;
}

// Lines end at LF, CR LF or a lone CR; a last line without an end counts,
// an end at the very end of the text starts no further line.
std::vector<wxString> SplitLines(const wxString& text)
{
    std::vector<wxString> lines;
    wxString line;
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        const wxUniChar c = *it;
        if (c != '\n' && c != '\r') {
            line += c;
            continue;
        }
        if (c == '\r') {
            wxString::const_iterator next = it;
            if (++next != text.end() && *next == '\n') it = next;
        }
        lines.push_back(line);
        line.clear();
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// "~/x" and "~user/x" name home folders; a name that merely starts with "~"
// (or a user that does not exist) is a name in the list's folder.
wxString ExpandHome(const wxString& line)
{
    if (!line.StartsWith("~")) return line;
    const int slash = line.Find('/');
    const wxString user = slash == wxNOT_FOUND ? line.Mid(1) : line.Mid(1, size_t(slash) - 1);
    if (slash == wxNOT_FOUND && !user.empty()) return "./" + line;
    const wxString home = user.empty() ? wxGetHomeDir() : wxGetUserHome(user);
    return home.empty() ? "./" + line : home + line.Mid(1 + user.length());
}

// A path line to its entry; title empty means: the file name with extension.
wxString MakeEntry(const wxString& line, const wxString& folder, wxString title)
{
    const wxString text = ExpandHome(line);
    wxFileName file(text, wxPATH_NATIVE);
    if (title.empty()) title = file.GetName() + "." + file.GetExt();
    // An absolute path is taken as written.
    if (!text.StartsWith("/")) file.MakeAbsolute(folder);
    return file.GetFullPath() + "\n" + title;
}

}  // namespace

wxArrayString ReadM3uPlaylist(const wxString& path, wxString* problems)
{
    wxArrayString entries;
    std::string bytes;
    if (!ReadRegularFile(path, bytes)) {
        AddProblem(problems, _("Could not read playlist") + " " + path);
        return entries;
    }
    const wxBOM bom = wxConvAuto::DetectBOM(bytes.data(), bytes.size());
    size_t markLength = 0;
    if (bom != wxBOM_None && bom != wxBOM_Unknown) wxConvAuto::GetBOMChars(bom, &markLength);
    if (bytes.size() == markLength) return entries;  // empty, or nothing after the mark
    // A byte-order mark picks UTF-8, -16 or -32; without one the text is
    // UTF-8, and a file that is not valid UTF-8 is ISO-8859-1.
    wxConvAuto conversion(wxFONTENCODING_ISO8859_1);
    size_t length = 0;
    const wxWCharBuffer wide = conversion.cMB2WC(bytes.data(), bytes.size(), &length);
    if (!wide.data()) {
        // a mark promising an encoding the rest does not hold
        AddProblem(problems, _("Could not read playlist") + " " + path);
        return entries;
    }
    const wxString text(wide.data(), length);

    const wxString folder = wxFileName(path).GetPath();
    wxString title;
    for (const wxString& line : SplitLines(text)) {
        if (line.StartsWith("#EXTINF:")) {
            const int comma = line.Find(',');
            title = comma == wxNOT_FOUND ? line : line.Mid(size_t(comma) + 1);
            continue;
        }
        // "#EXTM3U" and every other directive or comment: nothing to import,
        // and never the path an "#EXTINF:" line waits for.
        if (line.StartsWith("#")) continue;
        entries.Add(MakeEntry(line, folder, title));
        title.clear();
    }
    return entries;
}
