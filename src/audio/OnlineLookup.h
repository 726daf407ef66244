// The online lookup of the track that plays now: the music search service
// completes album, link and artwork address, then the cover is fetched.
// Both calls block (many seconds at worst) and run on a worker thread only,
// never on the GUI thread; they make no window, log through Log and never
// throw.
#pragma once

#include <wx/image.h>
#include <wx/string.h>

#include <atomic>
#include <cstddef>
#include <string>

#include "broadcast/TrackMetaData.h"

namespace audio {

struct OnlineLookupSettings
{
    // Scheme, host and, when not the scheme's default, port of the search
    // service; "/search" and the query follow it.
    std::string service = "https://itunes.apple.com";
    // Connecting, and a transfer that receives nothing, give up after this.
    long timeoutSeconds = 5;
    // Larger replies and pictures are refused, not read on.
    size_t maxReplyBytes = 256 * 1024;
    size_t maxImageBytes = 4 * 1024 * 1024;
    // Certificates to trust instead of the system's; empty for the system's.
    std::string caFile;
};

// Read at the start of each call; any thread.
void SetOnlineLookupSettings(const OnlineLookupSettings& settings);
OnlineLookupSettings GetOnlineLookupSettings();

// Fills the empty album, link and artwork address of the record from the
// service's first result when that is a song, then sets the cover from the
// artwork address. Artist and title never change; a failure leaves the
// fields as they were when it struck (a failed cover download leaves an
// empty cover). When *cancel becomes true the call gives up at its next step
// or within a transfer and the record stays exactly as it was given. Returns
// a copy of the record's final state.
TrackMetaData UpdateMetaDataFromItunes(TrackMetaData& record, const std::atomic<bool>* cancel = nullptr);

// The JPEG picture at an http or https address; an empty image on failure.
wxImage DownloadImage(const wxString& address, const std::atomic<bool>* cancel = nullptr);

} // namespace audio
