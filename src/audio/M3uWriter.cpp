// The extended M3U writer: entries to lines, lines to UTF-8 bytes, bytes to
// disk through a temporary file renamed over the old list.
#include "audio/M3uWriter.h"

#include <wx/filename.h>
#include <wx/intl.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

namespace {

wxString SystemError(int code)
{
    return wxString::FromUTF8(std::strerror(code));
}

void SetError(wxString* error, const wxString& text)
{
    if (error) *error = text;
}

bool HasLineBreak(const wxString& text)
{
    return text.find_first_of("\r\n") != wxString::npos;
}

// A title stays on its "#EXTINF:" line: each line break becomes one blank.
wxString OneLine(const wxString& text)
{
    if (!HasLineBreak(text)) return text;
    wxString out;
    out.reserve(text.length());
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        const wxUniChar c = *it;
        if (c == '\r') {
            wxString::const_iterator next = it;
            if (++next != text.end() && *next == '\n') it = next;
            out += ' ';
        } else if (c == '\n') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

wxString PathLine(const wxString& stored, const wxString& folder, bool relativePaths)
{
    wxString line = stored;
    if (relativePaths && stored.StartsWith("/")) {
        wxFileName file(stored, wxPATH_UNIX);
        if (file.MakeRelativeTo(folder, wxPATH_UNIX)) line = file.GetFullPath(wxPATH_UNIX);
    }
    // The reader skips lines starting with "#" and expands a leading "~".
    if (line.StartsWith("#") || line.StartsWith("~")) line = "./" + line;
    return line;
}

void AppendUtf8(std::string& out, const wxString& text)
{
    const wxScopedCharBuffer bytes = text.utf8_str();
    out.append(bytes.data(), bytes.length());
}

long long RoundedSeconds(double seconds)
{
    if (!std::isfinite(seconds)) return 0;
    // nearbyint rounds ties to even in the default rounding mode.
    const double rounded = std::nearbyint(seconds);
    if (rounded >= double(LLONG_MAX)) return LLONG_MAX;
    if (rounded <= double(LLONG_MIN)) return LLONG_MIN;
    return static_cast<long long>(rounded);
}

bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// The file a link at path leads to, so that replacing the list keeps the
// link; path itself when it is no link or leads nowhere.
std::string ResolvedTarget(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : path;
}

// Creates a file of a fresh name that starts with prefix, open for writing,
// with mode less the process's creation mask. Returns -1 with errno set.
int CreateTemporary(const std::string& prefix, mode_t mode, std::string& name)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix;
        for (int i = 0; i < 6; ++i) name += letters[pick(random)];
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

std::string M3uPlaylistText(const std::vector<M3uEntry>& entries, const wxString& listPath,
                            bool relativePaths, const std::function<void(size_t written)>& written)
{
    const wxString folder = wxFileName(listPath, wxPATH_UNIX).GetPath(wxPATH_GET_VOLUME, wxPATH_UNIX);
    std::string out = "#EXTM3U\n";
    size_t count = 0;
    for (const M3uEntry& entry : entries) {
        out += "#EXTINF:";
        out += std::to_string(RoundedSeconds(entry.length));
        out += ',';
        AppendUtf8(out, OneLine(entry.title));
        out += '\n';
        AppendUtf8(out, PathLine(entry.path, folder, relativePaths));
        out += '\n';
        if (written) written(++count);
    }
    return out;
}

bool WriteM3uPlaylist(const wxString& path, const std::vector<M3uEntry>& entries, bool relativePaths,
                      wxString* error, const std::function<void(size_t written)>& written)
{
    for (const M3uEntry& entry : entries) {
        if (HasLineBreak(entry.path)) {
            SetError(error, _("A playlist file cannot hold a path with a line break:") + " " + OneLine(entry.path));
            return false;
        }
    }
    return ReplaceFileContents(path, M3uPlaylistText(entries, path, relativePaths, written), error);
}

bool ReplaceFileContents(const wxString& path, const std::string& bytes, wxString* error)
{
    const wxCharBuffer name = path.fn_str();
    if (!name.data() || !*name.data()) {
        SetError(error, _("Could not write file") + " " + path);
        return false;
    }
    const std::string target = ResolvedTarget(name.data());
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string prefix = (folder == "/" ? "" : folder) + "/." + base + ".";

    // The new list gets the old one's mode. A new list is created the way
    // any new file is, so the process's creation mask (and a default ACL of
    // the folder) apply without the mask ever being changed: another thread
    // may be creating files at the same moment.
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    std::string temp;
    const int fd = CreateTemporary(prefix, replacing ? 0600 : 0666, temp);
    if (fd < 0) {
        SetError(error, _("Could not write file") + " " + path + ": " + SystemError(errno));
        return false;
    }
    bool ok = (!replacing || ::fchmod(fd, old.st_mode & 07777) == 0) && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    int code = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        SetError(error, _("Could not write file") + " " + path + ": " + SystemError(code ? code : EIO));
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}
