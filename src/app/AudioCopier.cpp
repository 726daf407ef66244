// Copies a show's audio files into folders below one target folder, for a
// save that takes the audio along, and takes them back when the save fails.
#include "app/AudioCopier.h"

#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "app/ShowFileIdentity.h"
#include "app/ShowdeckRules.h"

namespace
{
constexpr size_t kChunk = 64 * 1024;

// True when both files hold the same bytes; false when either cannot be read.
bool SameContent(const wxString& a, const wxString& b)
{
    if (SameShowFile(a, b)) return true;
    wxFile first(a);
    wxFile second(b);
    if (!first.IsOpened() || !second.IsOpened() || first.Length() != second.Length()) return false;
    std::vector<char> one(kChunk), two(kChunk);
    for (;;) {
        const ssize_t n = first.Read(one.data(), kChunk);
        if (n == wxInvalidOffset || second.Read(two.data(), kChunk) != n) return false;
        if (n == 0) return true;
        if (!std::equal(one.begin(), one.begin() + n, two.begin())) return false;
    }
}

enum class Written { copied, nameTaken, failed };

// Writes what is left to read of source into a new file at path, which must
// not be there: an entry made meanwhile is never written over. A failed copy
// is removed.
Written CopyIntoNewFile(wxFile& source, const wxString& path)
{
    const int fd = open(path.fn_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EEXIST ? Written::nameTaken : Written::failed;
    wxFile copy(fd);
    std::vector<char> buffer(kChunk);
    bool written = true;
    for (;;) {
        const ssize_t n = source.Read(buffer.data(), kChunk);
        if (n == 0) break;
        if (n == wxInvalidOffset || copy.Write(buffer.data(), static_cast<size_t>(n)) != static_cast<size_t>(n)) {
            written = false;
            break;
        }
    }
    if (!copy.Close()) written = false;
    if (!written) wxRemoveFile(path);
    return written ? Written::copied : Written::failed;
}
} // namespace

wxString AudioCopier::MakeFolder(const wxString& root, const wxString& name)
{
    const wxString dir = folder + "/" + root + "/" + SafeFolderName(name);
    if (!IsInsideFolder(dir, folder)) {
        Fail(_("Could not make folder") + " " + dir);
        return wxEmptyString;
    }
    // One level at a time, so a failed save knows which ones it made.
    for (const wxString& level : {folder + "/" + root, dir}) {
        if (wxFileName::DirExists(level)) continue;
        if (!wxFileName::Mkdir(level, wxS_DIR_DEFAULT, 0)) {
            Fail(_("Could not make folder") + " " + dir);
            return wxEmptyString;
        }
        madeFolders.push_back(level);
    }
    return dir;
}

wxString AudioCopier::Copy(const wxString& dir, const wxString& source)
{
    // The toolkit reports each failure itself; they are reported once.
    wxLogNull quiet;
    auto known = copies.find(std::make_pair(dir, source));
    if (known != copies.end()) return known->second;
    wxFile in;
    if (!wxFileName::FileExists(source) || !in.Open(source)) {
        Fail(_("Could not copy") + " " + source);
        return wxEmptyString;
    }
    const wxFileName name(source);
    for (int n = 1;; ++n) {
        const wxString copy =
            n == 1 ? dir + "/" + name.GetFullName()
                   : dir + "/" + name.GetName() + wxString::Format(" (%d)", n) +
                         (name.HasExt() ? "." + name.GetExt() : wxString());
        if (wxFileName::Exists(copy, wxFILE_EXISTS_ANY | wxFILE_EXISTS_NO_FOLLOW)) {
            // Saving again into the same folder finds its own copies here.
            if (!wxFileName::Exists(copy, wxFILE_EXISTS_REGULAR | wxFILE_EXISTS_NO_FOLLOW) ||
                !SameContent(source, copy))
                continue;
        } else {
            if (!IsInsideFolder(copy, folder)) {
                Fail(_("Could not copy") + " " + source);
                return wxEmptyString;
            }
            const Written written = CopyIntoNewFile(in, copy);
            if (written == Written::nameTaken) continue;  // made by someone else just now
            if (written == Written::failed) {
                Fail(_("Could not copy") + " " + source);
                return wxEmptyString;
            }
            madeFiles.push_back(copy);
        }
        copies[std::make_pair(dir, source)] = copy;
        return copy;
    }
}

void AudioCopier::RemoveCopies()
{
    wxLogNull quiet;
    for (auto file = madeFiles.rbegin(); file != madeFiles.rend(); ++file) wxRemoveFile(*file);
    // A folder that holds something else by now stays.
    for (auto dir = madeFolders.rbegin(); dir != madeFolders.rend(); ++dir) rmdir(dir->fn_str());
    madeFiles.clear();
    madeFolders.clear();
    copies.clear();
}
