// The playlist record: its defaults and the ownership of its tracks.
#include "app/Playlist.h"

#include <wx/intl.h>

#include "audio/Track.h"

Playlist::Playlist() : name(_("New playlist")) {}

Playlist::~Playlist()
{
    DeleteTracks();
}

void Playlist::DeleteTracks()
{
    // Emptied first: a track's destructor must not find itself still listed.
    std::vector<vltAudioTrack*> gone;
    gone.swap(tracks);
    for (vltAudioTrack* track : gone) delete track;
}
