// Shared set-up of the tests that need the program's art: the art providers
// in the chain the way start-up puts them there, reading the built archive.
#pragma once

#include <wx/bitmap.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/string.h>

#include <string>
#include <vector>

struct ArtEntry
{
    std::string id;
    int size; // -1: the picture's own size
};

// The staged build tree (env VELTAMO_BUILD_DIR) and the sources.
wxString BuildDir();
wxString SourceDir();

// The art ids of res/art-ids.txt with the sizes listed there.
std::vector<ArtEntry> ListedArt();

// Points the application at the built archive, registers the archive
// handler and image handlers once, and puts fresh providers into the chain
// (first and last, as start-up does). RemoveArtProviders takes them out
// again, which also empties the toolkit's bitmap cache.
void InstallArtProviders(const wxString& archive);
void RemoveArtProviders();

// True when both pictures have the same size and the same pixels (alpha
// included).
bool SamePixels(const wxBitmap& a, const wxBitmap& b);
bool SamePixels(const wxImage& a, const wxImage& b);
