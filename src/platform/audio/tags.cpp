// Tag texts of a stream's file through TagLib.
#include "callback_rules.h"
#include "internal.h"

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <cstring>

using namespace vlt;

// Fills fmt's %ARTI, %TITL and %CMNT with the file's tag texts and copies every other character as
// it is; a channel with no filename gets empty texts for all three.
extern "C" const char *TAGS_Read(DWORD handle, const char *fmt) {
    VLT_NOT_ON_REALTIME_THREAD();
    // The returned pointer points into this per-thread string, so it stays valid only until the
    // same thread calls again.
    thread_local std::string result;
    auto ch = lookupChannel(handle);
    if (!ch) return fail(BASS_ERROR_HANDLE, static_cast<const char *>(nullptr));
    if (!fmt) return fail(BASS_ERROR_ILLPARAM, static_cast<const char *>(nullptr));
    std::string artist, title, comment;
    if (!ch->filename.empty()) {
        // a damaged tag that TagLib throws on (memory for a size it claims) reads as none
        const int read = guardLibrary(BASS_ERROR_FILEFORM, [&] {
            TagLib::FileRef f(ch->filename.c_str(), false);
            if (!f.isNull() && f.tag()) {
                // to8Bit(true) gives the texts as UTF-8.
                artist = f.tag()->artist().to8Bit(true);
                title = f.tag()->title().to8Bit(true);
                comment = f.tag()->comment().to8Bit(true);
            }
        });
        // A failed read clears any field set before the failure, so a partial tag never shows.
        if (read != BASS_OK) artist = title = comment = std::string();
    }
    result.clear();
    for (const char *p = fmt; *p;) {
        if (std::strncmp(p, "%ARTI", 5) == 0) {
            result += artist;
            p += 5;
        } else if (std::strncmp(p, "%TITL", 5) == 0) {
            result += title;
            p += 5;
        } else if (std::strncmp(p, "%CMNT", 5) == 0) {
            result += comment;
            p += 5;
        } else {
            // Example: "%ARTX" matches no code, so '%' is copied and the scan goes on from 'A'.
            result += *p++;
        }
    }
    setError(BASS_OK);
    return result.c_str();
}
