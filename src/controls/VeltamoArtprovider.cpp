#include "controls/VeltamoArtprovider.h"

#include <wx/filesys.h>
#include <wx/image.h>
#include <wx/log.h>

#include <memory>

#include "app/VeltamoApp.h"

VeltamoArtprovider::~VeltamoArtprovider() = default;

wxBitmap VeltamoArtprovider::CreateBitmap(const wxArtID& id, const wxArtClient&, const wxSize&)
{
    // A missing archive or member is normal (the toolkit's providers come
    // next); it must neither be logged nor pop up a message.
    wxLogNull quiet;

    const wxString location = wxGetApp().artArchive + id + ".png";
    wxFileSystem fileSystem;
    std::unique_ptr<wxFSFile> file(fileSystem.OpenFile(location, wxFS_READ));
    if (!file || !file->GetStream())
        return wxNullBitmap;

    wxImage picture;
    if (!picture.LoadFile(*file->GetStream(), wxBITMAP_TYPE_PNG) || !picture.IsOk())
        return wxNullBitmap;
    return wxBitmap(picture);
}

VeltamoArtproviderNotFound::~VeltamoArtproviderNotFound() = default;

wxBitmap VeltamoArtproviderNotFound::CreateBitmap(const wxArtID&, const wxArtClient&, const wxSize&)
{
    // The nested request walks the whole chain again. Should nobody ahead of
    // this provider know the missing-image id, the request would come back
    // here: answer that one with nothing instead of recursing.
    static bool asking = false;
    if (asking)
        return wxNullBitmap;
    asking = true;
    wxBitmap missing = wxArtProvider::GetBitmap(wxART_MISSING_IMAGE, wxART_OTHER, wxDefaultSize);
    asking = false;
    return missing;
}
