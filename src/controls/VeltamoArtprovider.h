#pragma once
#include <wx/artprov.h>

// First in the art-provider chain: answers every art id from the art archive
// (a zip of PNG pictures named "<art id>.png", located by
// VeltamoWXApp::artArchive), at the picture's own size and for any client.
// An id the archive lacks gives an invalid bitmap, so the chain goes on.
class VeltamoArtprovider : public wxArtProvider
{
public:
    ~VeltamoArtprovider() override;

protected:
    wxBitmap CreateBitmap(const wxArtID& id, const wxArtClient& client, const wxSize& size) override;
};

// Last in the chain: answers every id that no one else could with the
// toolkit's missing-image picture, so that no request ends without one.
class VeltamoArtproviderNotFound : public wxArtProvider
{
public:
    ~VeltamoArtproviderNotFound() override;

protected:
    wxBitmap CreateBitmap(const wxArtID& id, const wxArtClient& client, const wxSize& size) override;
};
