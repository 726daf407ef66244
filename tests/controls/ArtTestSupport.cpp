/*
 * Test helpers that find the build and source trees through environment variables, read the art id
 * list, put a pair of art providers into the toolkit's chain and take them out again, and compare
 * pictures pixel by pixel. InstallArtProviders and RemoveArtProviders share the file-scope
 * pointers first and last, so each Install is meant to be followed by a Remove.
 */
#include "ArtTestSupport.h"

#include <wx/artprov.h>
#include <wx/filesys.h>
#include <wx/fs_arc.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/VeltamoApp.h"
#include "controls/VeltamoArtprovider.h"

namespace
{
VeltamoArtprovider* first = nullptr;
VeltamoArtproviderNotFound* last = nullptr;

wxString Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? wxString::FromUTF8(value) : wxString();
}
} // namespace

wxString BuildDir() { return Env("VELTAMO_BUILD_DIR"); }
wxString SourceDir() { return Env("VELTAMO_SOURCE_DIR"); }

std::vector<ArtEntry> ListedArt()
{
    std::vector<ArtEntry> entries;
    std::ifstream list((SourceDir() + "/res/art-ids.txt").utf8_string());
    std::string line;
    while (std::getline(list, line))
    {
        std::istringstream fields(line);
        std::string id, size;
        // Blank lines, lines with fewer than two fields and lines whose id starts with '#' are
        // skipped; id is only indexed after both reads succeed.
        if (!(fields >> id >> size) || id[0] == '#')
            continue;
        // "-" becomes -1, meaning the picture's own size, so "osc-32 32" gives {osc-32, 32}.
        entries.push_back({id, size == "-" ? -1 : std::stoi(size)});
    }
    return entries;
}

void InstallArtProviders(const wxString& archive)
{
    static bool handlersAdded = false;
    if (!handlersAdded)
    {
        wxInitAllImageHandlers();
        wxFileSystem::AddHandler(new wxArchiveFSHandler);
        handlersAdded = true;
    }
    wxGetApp().artArchive = archive;
    first = new VeltamoArtprovider;
    last = new VeltamoArtproviderNotFound;
    // first goes on top so the archive wins over stock pictures; last goes behind the toolkit's
    // providers and answers only ids that no other provider knows.
    wxArtProvider::Push(first);
    wxArtProvider::PushBack(last);
}

void RemoveArtProviders()
{
    if (first)
        wxArtProvider::Delete(first);
    if (last)
        wxArtProvider::Delete(last);
    first = nullptr;
    last = nullptr;
}

bool SamePixels(const wxImage& a, const wxImage& b)
{
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize())
        return false;
    const size_t pixels = static_cast<size_t>(a.GetWidth()) * a.GetHeight();
    if (memcmp(a.GetData(), b.GetData(), pixels * 3) != 0)
        return false;
    if (a.HasAlpha() != b.HasAlpha())
        return false;
    return !a.HasAlpha() || memcmp(a.GetAlpha(), b.GetAlpha(), pixels) == 0;
}

bool SamePixels(const wxBitmap& a, const wxBitmap& b)
{
    return a.IsOk() && b.IsOk() && SamePixels(a.ConvertToImage(), b.ConvertToImage());
}
