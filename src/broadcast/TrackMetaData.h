// The record of the track that plays now, as the metadata collector keeps it
// and hands it on: a plain value, copied whole wherever it goes.
#pragma once

#include <wx/image.h>
#include <wx/string.h>

struct TrackMetaData
{
    wxString artist;
    wxString title;
    wxString album;
    wxString linkUrl;
    wxString artworkUrl;
    wxImage cover;
};
