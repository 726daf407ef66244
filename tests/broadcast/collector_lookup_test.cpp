// The metadata collector with its online lookup pointed at a loopback
// server: what the pane shows while a lookup runs, what the broadcasters
// get when it ends (the downloaded cover or the default art), and a lookup
// made stale by a track that came with the lookup switched off.
#include <gtest/gtest.h>

#include <wx/artprov.h>
#include <wx/frame.h>
#include <wx/mstream.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "ArtTestSupport.h"
#include "GuiTest.h"
#include "app/VeltamoApp.h"
#include "audio/OnlineLookup.h"
#include "broadcast/CoverFit.h"
#include "broadcast/VeltamoModuleCaster.h"
#include "broadcast/VeltamoModuleMetaCollector.h"
#include "url_test_server.h"

namespace {

// Builds a solid red image of the given size, encodes it as JPEG in memory and returns the raw
// bytes; the /art route serves it, so a downloaded cover is expected to be 8x6.
std::string Jpeg(int width, int height)
{
    wxImage image(width, height);
    image.SetRGB(wxRect(0, 0, width, height), 200, 40, 40);
    wxMemoryOutputStream out;
    image.SaveFile(out, wxBITMAP_TYPE_JPEG);
    // The string is sized to the stream's length first so CopyTo can write straight into its
    // buffer.
    std::string bytes(out.GetLength(), '\0');
    out.CopyTo(&bytes[0], bytes.size());
    return bytes;
}

// Sends a minimal HTTP/1.0 response whose Content-Length is taken from the body, with the status
// line and content type given by the caller.
void Reply(testnet::Conn& c, const std::string& body, const std::string& status, const std::string& type)
{
    c.send("HTTP/1.0 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body);
}

class CollectorLookup : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { InstallArtProviders(BuildDir() + "/res/std.art#zip:"); }
    static void TearDownTestSuite() { RemoveArtProviders(); }

    void SetUp() override
    {
        // Hook and body are copied under the mutex and the hook runs after the lock is released,
        // so a hook that spins in a wait loop never keeps Hook or Answer on the test thread from
        // taking the mutex.
        server.route("/search*", [this](testnet::Conn& c, const std::string&) {
            std::function<void()> hook;
            std::string body;
            {
                std::lock_guard<std::mutex> lock(mutex);
                hook = onSearch;
                body = searchReply;
            }
            // The hook runs on the server side before the reply is sent, which holds the
            // collector's lookup open for as long as the hook waits.
            if (hook) hook();
            Reply(c, body, "200 OK", "application/json");
        });
        server.route("/art*", [this](testnet::Conn& c, const std::string&) {
            std::string status;
            {
                std::lock_guard<std::mutex> lock(mutex);
                status = pictureStatus;
            }
            // Any status other than "200 OK" answers with the body "gone" under that status; the
            // "404 Not Found" case uses this to make the cover download fail.
            Reply(c, status == "200 OK" ? Jpeg(8, 6) : std::string("gone"), status, "image/jpeg");
        });
        // Points the online lookup at the loopback server; TearDown puts default settings back.
        audio::OnlineLookupSettings settings;
        settings.service = "http://127.0.0.1:" + std::to_string(server.port());
        audio::SetOnlineLookupSettings(settings);

        frame = new wxFrame(nullptr, wxID_ANY, "lookup", wxDefaultPosition, wxSize(800, 400));
        collector = new VeltamoModuleMetaCollector(frame, 1);
        // The collector is registered in the app before the caster is created and loaded; the
        // tests then read what reaches caster->metaData.
        wxGetApp().metaCollector = collector;
        caster = new VeltamoModuleCaster(frame, 2);
        caster->LoadModuleData();
        frame->Show();
        // Sizing and laying out the collector gives the cover panel a real client size, which
        // OnScreen reads.
        collector->SetSize(frame->GetClientSize());
        collector->Layout();
        ProcessEvents();
    }
    void TearDown() override
    {
        // Clears the hook so later searches are not held, then waits up to 5000 ms for the updater
        // threads before the frame and its windows are destroyed.
        Hook(nullptr);
        EXPECT_TRUE(DataUpdaterThread::WaitForAll(5000));
        frame->Destroy();
        ProcessEvents();
        wxGetApp().metaCollector = nullptr;
        audio::SetOnlineLookupSettings(audio::OnlineLookupSettings());
    }

    void Hook(std::function<void()> hook)
    {
        std::lock_guard<std::mutex> lock(mutex);
        onSearch = std::move(hook);
    }
    void Answer(const std::string& reply, const std::string& picture)
    {
        std::lock_guard<std::mutex> lock(mutex);
        searchReply = reply;
        pictureStatus = picture;
    }
    // The size the pane shows a picture at.
    wxSize OnScreen(const wxSize& picture) const
    {
        const wxSize panel = collector->coverBitmap->GetParent()->GetClientSize();
        const CoverFit fit = FitCoverInto(panel.x, panel.y, picture.x, picture.y);
        return fit.kind == CoverFit::Keep ? wxSize() : wxSize(fit.width, fit.height);
    }
    // Builds a one-result search reply whose album is itemParentName; with art it adds
    // artworkUrl100 pointing at the server's /art/cover.jpg.
    std::string Song(const std::string& album, bool withArt) const
    {
        std::string members = R"("kind":"song","itemParentName":")" + album + "\"";
        if (withArt) members += R"(,"artworkUrl100":")" + server.url("/art/cover.jpg") + "\"";
        return R"({"resultCount":1,"results":[{)" + members + "}]}";
    }

    testnet::Server server;
    // Guards onSearch, searchReply and pictureStatus, which the test thread writes and the
    // server's handlers read.
    std::mutex mutex;
    std::function<void()> onSearch;
    // The default reply finds nothing.
    std::string searchReply = R"({"resultCount":0,"results":[]})";
    std::string pictureStatus = "200 OK";
    wxFrame* frame = nullptr;
    VeltamoModuleMetaCollector* collector = nullptr;
    VeltamoModuleCaster* caster = nullptr;
};

TEST_F(CollectorLookup, BroadcastersGetTheFinishedRecordWithAValidCover)
{
    // The default art must be 128x128, since every case without a downloaded cover expects exactly
    // that size.
    const wxSize art = wxArtProvider::GetBitmap("audio-card-2_128", wxART_OTHER).GetSize();
    ASSERT_EQ(art, wxSize(128, 128));
    struct Case
    {
        const char* what;
        std::string reply;
        const char* pictureStatus;
        const char* album;
        wxSize cover;
    };
    // Each case gives the search reply, the status the picture download gets, and the album and
    // cover size expected once the lookup ends.
    const Case cases[] = {
        {"song with artwork", Song("Best Of", true), "200 OK", "Best Of", wxSize(8, 6)},
        {"song without artwork", Song("Plain", false), "200 OK", "Plain", art},
        {"artwork download fails", Song("Lost", true), "404 Not Found", "Lost", art},
        {"nothing found", R"({"resultCount":0,"results":[]})", "200 OK", "", art},
    };
    int track = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Answer(c.reply, c.pictureStatus);
        std::atomic<bool> release{false};
        std::atomic<bool> searching{false};
        Hook([&] {
            searching = true;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        // Resets the caster's record so the empty-title check below is not met by the previous
        // case's track.
        caster->metaData = TrackMetaData();
        // A new title per case makes the wait below end on this case's record, not a leftover one.
        const wxString title = wxString::Format("Song %d", ++track);
        collector->SetData("Band", title);
        // Waits until the server is inside the search, so the lookup is known to be running.
        ASSERT_TRUE(RunUntil([&] { return searching.load(); }));
        // shown at once, handed on only when the lookup ends
        EXPECT_EQ(collector->labelTitle->GetLabelText(), title);
        EXPECT_EQ(collector->labelArtist->GetLabelText(), "Band");
        EXPECT_EQ(collector->labelAlbum->GetLabelText(), "");
        // While the lookup runs, the pane shows the default art at its fitted size.
        EXPECT_EQ(collector->coverBitmap->GetBitmap().GetSize(), OnScreen(art));
        EXPECT_TRUE(caster->metaData.title.empty());
        release = true;
        ASSERT_TRUE(RunUntil([&] { return caster->metaData.title == title; }));
        Hook(nullptr);
        EXPECT_EQ(caster->metaData.artist, "Band");
        EXPECT_EQ(caster->metaData.album, c.album);
        ASSERT_TRUE(caster->metaData.cover.IsOk());
        // Either the downloaded 8x6 JPEG or the 128x128 default art; a failed download or a result
        // without artwork falls back to the default.
        EXPECT_EQ(caster->metaData.cover.GetSize(), c.cover);
        EXPECT_EQ(collector->labelAlbum->GetLabelText(), c.album);
        EXPECT_EQ(collector->coverBitmap->GetBitmap().GetSize(), OnScreen(c.cover));
    }
}

TEST_F(CollectorLookup, ATrackMadeWithTheLookupOffGoesOnAtOnceAndOutlivesTheRunningLookup)
{
    // The first track's lookup would bring the album "Late" and a cover if it were allowed to
    // finish.
    Answer(Song("Late", true), "200 OK");
    std::atomic<bool> release{false};
    std::atomic<bool> searching{false};
    Hook([&] {
        searching = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    collector->SetData("First", "One");
    ASSERT_TRUE(RunUntil([&] { return searching.load(); }));
    // With the lookup switched off, the next track is handed to the caster without a search.
    collector->useItunes = false;
    collector->SetData("Second", "Two");
    ProcessEvents();
    EXPECT_EQ(caster->metaData.title, "Two");
    EXPECT_EQ(collector->labelTitle->GetLabelText(), "Two");
    EXPECT_TRUE(caster->metaData.cover.IsOk());

    // Letting the first lookup finish now must not overwrite track "Two": the album stays empty
    // and the collector keeps "Second" as artist.
    release = true;
    ASSERT_TRUE(DataUpdaterThread::WaitForAll(5000));
    // Gives any result event queued by the finished lookup time to be delivered before the checks.
    ProcessEventsFor(200);
    EXPECT_EQ(caster->metaData.title, "Two");
    EXPECT_EQ(caster->metaData.album, "");
    EXPECT_EQ(collector->metaData.artist, "Second");
    EXPECT_EQ(collector->labelAlbum->GetLabelText(), "");
}

} // namespace
