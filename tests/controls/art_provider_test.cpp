// The art providers against the art archive the build made.
#include <gtest/gtest.h>

#include <wx/artprov.h>
#include <wx/filesys.h>
#include <wx/log.h>
#include <wx/wfstream.h>

#include <algorithm>
#include <memory>
#include <set>

#include "ArtTestSupport.h"

namespace
{
wxString ArchivePath() { return BuildDir() + "/res/std.art"; }

// The picture stored in the archive under the id, read without the providers.
wxBitmap FromArchive(const wxString& id)
{
    wxFileSystem fs;
    std::unique_ptr<wxFSFile> file(fs.OpenFile(ArchivePath() + "#zip:" + id + ".png"));
    if (!file)
        return wxNullBitmap;
    wxImage image(*file->GetStream(), wxBITMAP_TYPE_PNG);
    return image.IsOk() ? wxBitmap(image) : wxNullBitmap;
}

class ArtProviderTest : public ::testing::Test
{
protected:
    void SetUp() override { InstallArtProviders(ArchivePath() + "#zip:"); }
    void TearDown() override { RemoveArtProviders(); }
};
} // namespace

// Every picture the program asks for somewhere. The archive is built from
// res/art-ids.txt; this list guards that file against losing an entry.
TEST(ArtList, NamesEveryIdTheProgramRequests)
{
    const std::set<std::string> requested = {
        "start", "audio-card-2_128", "play_red", "stop", "pause", "loop",
        "media-playback-start-8", "media-playback-pause-8", "media-playback-stop-8",
        "wxART_PLUS", "wxART_MINUS", "settings_16", "record_16", "record_active_16",
        "mute_16", "mute_active_16", "microphone_16", "jack_16", "osc-32", "midi-32",
        "document-new", "document-delete", "font"};
    std::set<std::string> listed;
    for (const ArtEntry& entry : ListedArt())
        listed.insert(entry.id);
    for (const std::string& id : requested)
        EXPECT_TRUE(listed.count(id)) << id << " is missing in res/art-ids.txt";
    // The missing-image id must never be in the archive: it would replace
    // the toolkit's picture for every unknown id.
    EXPECT_FALSE(listed.count("wxART_MISSING_IMAGE"));
}

TEST_F(ArtProviderTest, EveryListedIdComesFromTheArchiveAtItsSize)
{
    const std::vector<ArtEntry> art = ListedArt();
    ASSERT_GE(art.size(), 23u);
    for (const ArtEntry& entry : art)
    {
        SCOPED_TRACE(entry.id);
        const wxBitmap stored = FromArchive(entry.id);
        ASSERT_TRUE(stored.IsOk()) << "not in " << ArchivePath();
        const wxBitmap served = wxArtProvider::GetBitmap(entry.id, wxART_OTHER);
        ASSERT_TRUE(served.IsOk());
        EXPECT_TRUE(SamePixels(served, stored));
        if (entry.size > 0)
        {
            EXPECT_EQ(served.GetSize(), wxSize(entry.size, entry.size));
        }
    }
    // The start picture is wide, with room for the program's name.
    const wxBitmap start = wxArtProvider::GetBitmap("start", wxART_OTHER);
    EXPECT_GT(start.GetWidth(), 2 * start.GetHeight());
}

TEST_F(ArtProviderTest, ArchiveWinsOverTheToolkitsStockPicture)
{
    for (const wxString id : {wxART_PLUS, wxART_MINUS})
    {
        SCOPED_TRACE(id.utf8_string());
        EXPECT_TRUE(SamePixels(wxArtProvider::GetBitmap(id, wxART_OTHER), FromArchive(id)));
    }
}

TEST_F(ArtProviderTest, ClientAndRequestedSizeDoNotMatter)
{
    const wxBitmap stored = FromArchive("osc-32");
    EXPECT_TRUE(SamePixels(wxArtProvider::GetBitmap("osc-32", wxART_TOOLBAR), stored));
    EXPECT_TRUE(SamePixels(wxArtProvider::GetBitmap("osc-32", "wxART_OTHER_C"), stored));
}

TEST_F(ArtProviderTest, UnknownIdGivesTheMissingImage)
{
    const wxBitmap missing = wxArtProvider::GetBitmap(wxART_MISSING_IMAGE, wxART_OTHER);
    ASSERT_TRUE(missing.IsOk());
    const wxBitmap unknown = wxArtProvider::GetBitmap("no-such-art-id", wxART_OTHER);
    ASSERT_TRUE(unknown.IsOk());
    EXPECT_TRUE(SamePixels(unknown, missing));
}

TEST(ArtProviderChain, WithoutTheLastProviderAnUnknownIdStaysInvalid)
{
    // Shows that the missing picture above comes from our last provider and
    // not from the toolkit's own ones.
    InstallArtProviders(ArchivePath() + "#zip:");
    RemoveArtProviders();
    EXPECT_FALSE(wxArtProvider::GetBitmap("no-such-art-id-either", wxART_OTHER).IsOk());
}

// A broken or absent archive falls through to the missing picture and
// leaves nothing in the log.
class CountingLog : public wxLog
{
public:
    int count = 0;

protected:
    void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override { ++count; }
};

TEST(ArtProviderChain, BrokenArchivesFallBackSilently)
{
    const wxString notZip = wxFileName::CreateTempFileName("vlt-art");
    {
        wxFileOutputStream out(notZip);
        out.Write("not a zip file at all", 21);
    }
    const wxBitmap missing = wxArtProvider::GetBitmap(wxART_MISSING_IMAGE, wxART_OTHER);
    struct Case
    {
        const char* what;
        wxString archive;
    };
    const Case cases[] = {
        {"no such file", BuildDir() + "/res/no-such.art#zip:"},
        {"not a zip file", notZip + "#zip:"},
        {"empty location", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CountingLog* counter = new CountingLog;
        wxLog* previous = wxLog::SetActiveTarget(counter);
        InstallArtProviders(c.archive);
        const wxBitmap stop = wxArtProvider::GetBitmap("settings_16", wxART_OTHER);
        RemoveArtProviders();
        wxLog::FlushActive();
        wxLog::SetActiveTarget(previous);
        EXPECT_EQ(counter->count, 0);
        delete counter;
        ASSERT_TRUE(stop.IsOk());
        EXPECT_TRUE(SamePixels(stop, missing));
    }
    wxRemoveFile(notZip);
}
