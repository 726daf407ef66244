// CD drives as the audio layer sees them: the drive list (hardware drives, or
// disc images put in their place by tests) and opening a drive's disc.
#pragma once

#include "vltaudio.h"

#include <cdio/cdio.h>

#include <string>
#include <vector>

namespace vlt {

// Replaces the hardware drives by disc images (.cue sheets); an empty path is
// a drive without a disc. An empty list brings the hardware drives back.
void setCdDriveImages(const std::vector<std::string> &cueSheets);

// Where CDDB entries are cached (default: libcddb's own, ~/.cddbslave) and
// the server asked over HTTP when an entry is not cached (default: none, no
// network; an empty host turns it off again).
void setCddbCache(const std::string &dir);
void setCddbServer(const std::string &host, int port, const std::string &path = "/~cddb/cddb.cgi");

// An open disc; closes with the object. Sets the error code on failure:
// DEVICE for no such drive, NOCD without a disc, BUSY when the drive is in use.
struct CdDisc {
    CdIo_t *cdio = nullptr;
    bool image = false;
    int firstTrack = 1;  // the disc's first track number
    int tracks = 0;
    CdDisc() = default;
    CdDisc(const CdDisc &) = delete;
    CdDisc &operator=(const CdDisc &) = delete;
    ~CdDisc();
    // cdio track number of a track counted from 0, or 0 with CDTRACK set
    int trackNumber(DWORD track) const;
};
bool openCdDisc(DWORD drive, CdDisc &disc);

}  // namespace vlt
