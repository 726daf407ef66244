// How track paths and folder names are written: the stored path form, its
// resolution on load and the folder names that playlist names become.
#include <gtest/gtest.h>

#include <wx/filename.h>
#include <wx/utils.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "app/ShowdeckRules.h"
#include "test_files.h"

namespace {

// Converts through UTF-8 so that each expectation compares bytes with the UTF-8 literals below,
// and gtest prints readable text when a case fails.
std::string S(const wxString& text)
{
    return std::string(text.utf8_str());
}

TEST(ShowdeckRules, StoredTrackPaths)
{
    struct Case
    {
        const char* track;
        const char* stored;
    };
    // Paths under "/show" are stored relative to it after ".." is collapsed
    // ("/show/music/../b.mp3" gives "b.mp3"). Paths anywhere else stay absolute, and an empty path
    // stays empty.
    const Case cases[] = {
        {"/show/a.mp3", "a.mp3"},
        {"/show/music/a.mp3", "music/a.mp3"},
        {"/show/music/../b.mp3", "b.mp3"},
        {"/other/a.mp3", "/other/a.mp3"},          // sibling folder: full path, not ../
        {"/a.mp3", "/a.mp3"},
        {"/showx/a.mp3", "/showx/a.mp3"},          // a prefix of the name is not the folder
        {"/show/..a.mp3", "..a.mp3"},              // a name starting with dots is inside
        {"/show/back\\slash.mp3", "back\\slash.mp3"},
        {"/show/Ünïcode 'q' \"d\".flac", "Ünïcode 'q' \"d\".flac"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.track);
        EXPECT_EQ(S(StoredTrackPath(wxString::FromUTF8(c.track), "/show")), c.stored);
    }
}

TEST(ShowdeckRules, StoredPathsResolveUnderTheLoadedFilesFolder)
{
    const std::string home(wxGetHomeDir().utf8_str());
    struct Case
    {
        const char* stored;
        std::string full;
    };
    // Stored relative paths resolve against the folder of the showdeck file, "/moved/show", so
    // "../a.mp3" gives "/moved/a.mp3". "~" is expanded to the home folder, but "$HOME" is kept as
    // it is.
    const Case cases[] = {
        {"a.mp3", "/moved/show/a.mp3"},
        {"music/a.mp3", "/moved/show/music/a.mp3"},
        {"./music/../a.mp3", "/moved/show/a.mp3"},
        {"../a.mp3", "/moved/a.mp3"},
        {"/abs/a.mp3", "/abs/a.mp3"},
        {"~/a.mp3", home + "/a.mp3"},
        {"$HOME/a.mp3", "/moved/show/$HOME/a.mp3"},  // no variables expanded
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(S(ResolveTrackPath(wxString::FromUTF8(c.stored), "/moved/show/my.showdeck")), c.full);
    }
}

TEST(ShowdeckRules, FolderNamesAreOneSafeComponent)
{
    struct Case
    {
        wxString name;
        const char* folder;
    };
    // Each name must become one path component. Separators and NUL become "_", and each leading
    // dot becomes "_" (".." gives "__", "../x" gives "___x"). Dots later in the name are kept
    // ("a.b..").
    const Case cases[] = {
        {"Rock", "Rock"},
        {"", "_"},
        {".", "_"},
        {"..", "__"},
        {"../x", "___x"},
        {".hidden", "_hidden"},
        {"a/b\\c", "a_b_c"},
        {wxString("nul") + wxUniChar(0) + "x", "nul_x"},
        {"a.b..", "a.b.."},
        {wxString::FromUTF8("Café 'late'"), "Café 'late'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(S(SafeFolderName(c.name)), c.folder);
    }
}

TEST(ShowdeckRules, InsideFolderFollowsLinks)
{
    TempFolder temp;
    const wxString root = temp.Path("target");
    // wxPATH_MKDIR_FULL also creates "target", which does not exist yet; the next Mkdir needs no
    // such flag because the temporary folder already exists.
    ASSERT_TRUE(wxFileName::Mkdir(root + "/paylists", wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
    ASSERT_TRUE(wxFileName::Mkdir(temp.Path("outside"), wxS_DIR_DEFAULT, 0));
    // The link sits under root but points at the sibling "outside" folder, so a path through it
    // only looks as if it were inside.
    ASSERT_EQ(symlink(temp.Path("outside").fn_str(), (root + "/paylists/link").fn_str()), 0);

    // A path that does not exist yet still counts as inside. Root itself does not count, and
    // neither does "targetx" or a path that goes through the link.
    EXPECT_TRUE(IsInsideFolder(root + "/paylists/new/a.mp3", root));
    EXPECT_TRUE(IsInsideFolder(root + "/paylists", root));
    EXPECT_FALSE(IsInsideFolder(root, root));
    EXPECT_FALSE(IsInsideFolder(root + "/../outside/a.mp3", root));
    EXPECT_FALSE(IsInsideFolder(root + "x/a.mp3", root));
    EXPECT_FALSE(IsInsideFolder(root + "/paylists/link/a.mp3", root));
}

} // namespace
