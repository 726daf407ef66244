// The online lookup against loopback servers (plain, and TLS with a
// certificate made for the test): what the search request carries, which
// fields a reply fills, the replies and pictures refused, the time-out, the
// cancel flag, and the collector's worker that delivers only the newest result.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "GuiTest.h"
#include "audio/OnlineLookup.h"
#include "audio_fixtures.h"
#include "broadcast/VeltamoModuleMetaCollector.h"
#include "url_test_server.h"

namespace {

// For its lifetime it is the active wx log target, restoring the previous one on destruction; it
// ends every message with "\n", which the "Unable to connect to itunes\n" check relies on.
struct LogCapture : wxLog
{
    LogCapture() { previous = wxLog::SetActiveTarget(this); }
    ~LogCapture() override { wxLog::SetActiveTarget(previous); }
    void DoLogTextAtLevel(wxLogLevel, const wxString& message) override { text += message + "\n"; }
    wxLog* previous;
    wxString text;
};

// A solid-colour JPEG whose width shows later which picture became the cover; it needs the JPEG
// handler registered in SetUpTestSuite.
std::string Jpeg(int width, int height)
{
    wxImage image(width, height);
    image.SetRGB(wxRect(0, 0, width, height), 200, 40, 40);
    wxMemoryOutputStream out;
    image.SaveFile(out, wxBITMAP_TYPE_JPEG);
    std::string bytes(out.GetLength(), '\0');
    out.CopyTo(&bytes[0], bytes.size());
    return bytes;
}

// Content-Length is always sent, so the client reads exactly the body given, even an empty one.
void Reply(testnet::Conn& c, const std::string& body, const std::string& status = "200 OK",
           const std::string& type = "application/json")
{
    c.send("HTTP/1.0 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body);
}

// One result of kind "song"; the given members follow that kind after a comma, and with no members
// the result holds only the kind.
std::string Song(const std::string& members)
{
    return R"({"resultCount":1,"results":[{"kind":"song")" + (members.empty() ? "" : "," + members) + "}]}";
}

class Lookup : public ::testing::Test
{
protected:
    // Image handlers and the certificate with its key are set up once for the whole suite; the
    // HTTPS test's server is built from the same pair.
    static void SetUpTestSuite()
    {
        wxInitAllImageHandlers();
        cert = fixtures::dir() + "/lookup-cert.pem";
        ASSERT_TRUE(testnet::makeCertificate(cert, fixtures::dir() + "/lookup-key.pem"));
    }

    void SetUp() override
    {
        // The handlers copy the shared fields under the lock, then run the hook and reply outside
        // it, so a hook that blocks does not keep Requests or Hooks from taking the mutex.
        server.route("/search*", [this](testnet::Conn& c, const std::string& request) {
            std::string body, status;
            std::function<void()> hook;
            {
                std::lock_guard<std::mutex> lock(mutex);
                requests.push_back(request);
                body = searchReply;
                status = searchStatus;
                hook = onSearch;
            }
            if (hook) hook();
            Reply(c, body, status);
        });
        server.route("/art*", [this](testnet::Conn& c, const std::string& request) {
            std::function<void()> hook;
            std::string picture;
            {
                std::lock_guard<std::mutex> lock(mutex);
                requests.push_back(request);
                hook = onImage;
                picture = image;
            }
            if (hook) hook();
            Reply(c, picture, "200 OK", "image/jpeg");
        });
        // Lookups go to the plain loopback server; caFile names the test certificate so that the
        // HTTPS test's server can be checked against it.
        audio::OnlineLookupSettings settings;
        settings.service = "http://127.0.0.1:" + std::to_string(server.port());
        settings.caFile = cert;
        audio::SetOnlineLookupSettings(settings);
        // The default picture is 8 by 6, so a cover 8 wide shows that it came from this server's
        // art route.
        image = Jpeg(8, 6);
    }

    // Default settings are set back so that no later test keeps this server's port or a lowered
    // limit.
    void TearDown() override { audio::SetOnlineLookupSettings(audio::OnlineLookupSettings()); }

    std::string Art(const std::string& name) const { return server.url("/art/" + name); }
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return requests;
    }
    void Hooks(std::function<void()> search, std::function<void()> picture)
    {
        std::lock_guard<std::mutex> lock(mutex);
        onSearch = std::move(search);
        onImage = std::move(picture);
    }

    static std::string cert;
    testnet::Server server;
    std::mutex mutex;
    std::vector<std::string> requests;
    // By default the search finds nothing.
    std::string searchReply = R"({"resultCount":0,"results":[]})";
    std::string searchStatus = "200 OK";
    std::string image;
    std::function<void()> onSearch, onImage;
};
std::string Lookup::cert;

TEST_F(Lookup, TheSearchTargetCarriesArtistAndTitleEncoded)
{
    struct Case
    {
        const char* artist;
        const char* title;
        const char* term;
    } cases[] = {
        {"X", "Y", "X+Y"},
        {"", "Y", "Y"},
        {"X", "", "X"},
        {"", "", ""},
        {"Tom & Jerry", "One+One", "Tom%20%26%20Jerry+One%2BOne"},
        {"Bj\xC3\xB6rk", "First Song \"Live\"", "Bj%C3%B6rk+First%20Song%20%22Live%22"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        {
            std::lock_guard<std::mutex> lock(mutex);
            requests.clear();
        }
        TrackMetaData record;
        record.artist = wxString::FromUTF8(c.artist);
        record.title = wxString::FromUTF8(c.title);
        audio::UpdateMetaDataFromItunes(record);
        const std::vector<std::string> seen = Requests();
        ASSERT_EQ(seen.size(), 1u);
        const std::string& request = seen[0];
        EXPECT_EQ(request.substr(0, request.find("\r\n")),
                  std::string("GET /search?limit=1&version=1&media=music&term=") + c.term + " HTTP/1.1");
        EXPECT_NE(request.find("Content-type: text/html; charset=utf-8\r\n"), std::string::npos);
        // The lookup must not change the artist and title it searched for.
        EXPECT_EQ(record.artist, wxString::FromUTF8(c.artist));
        EXPECT_EQ(record.title, wxString::FromUTF8(c.title));
    }
}

TEST_F(Lookup, RepliesFillOnlyTheEmptyFieldsOrChangeNothing)
{
    // A song reply with a shop link, an album and artwork at this server's art route.
    const std::string song =
        Song(R"("itemLinkUrl":"http://shop/1.2","itemParentName":"Best Of","artworkUrl100":")" + Art("reply.jpg") + "\"");
    struct Case
    {
        const char* what;
        std::string reply;
        std::string status;
        bool filledBefore;
        const char* album; // expected
        const char* link;
        std::string artwork;
        int coverWidth; // 0: no cover
        const char* logged;
    } cases[] = {
        {"song", song, "200 OK", false, "Best Of", "http://shop/1.2", Art("reply.jpg"), 8, nullptr},
        {"song, fields already set", song, "200 OK", true, "Mine", "http://mine", Art("own.jpg"), 8, nullptr},
        {"no results", R"({"resultCount":0,"results":[]})", "200 OK", false, "", "", "", 0,
         "No results found at iTunes for query."},
        {"no song", R"({"resultCount":1,"results":[{"kind":"album","itemParentName":"X"}]})", "200 OK", false, "", "",
         "", 0, "No results found at iTunes for query."},
        {"null members", Song(R"("itemLinkUrl":null,"itemParentName":null,"artworkUrl100":null)"), "200 OK", false,
         "", "", "", 0, nullptr},
        {"null results", R"({"resultCount":null,"results":null})", "200 OK", false, "", "", "", 0,
         "No results found at iTunes for query."},
        {"not JSON", "<html>busy</html>", "200 OK", false, "", "", "", 0, "Received data not usable"},
        {"server error", "{}", "503 Service Unavailable", false, "", "", "", 0, "Unable to connect to itunes\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        searchReply = c.reply;
        searchStatus = c.status;
        LogCapture log;
        TrackMetaData record;
        record.artist = "A";
        record.title = "T";
        if (c.filledBefore) {
            record.album = "Mine";
            record.linkUrl = "http://mine";
            record.artworkUrl = Art("own.jpg");
        }
        // The returned record must agree with the one changed in place.
        const TrackMetaData returned = audio::UpdateMetaDataFromItunes(record);
        EXPECT_EQ(record.album, c.album);
        EXPECT_EQ(record.linkUrl, c.link);
        EXPECT_EQ(record.artworkUrl, wxString::FromUTF8(c.artwork));
        EXPECT_EQ(record.cover.IsOk() ? record.cover.GetWidth() : 0, c.coverWidth);
        EXPECT_EQ(returned.album, record.album);
        EXPECT_EQ(returned.artworkUrl, record.artworkUrl);
        if (c.logged) {
            EXPECT_TRUE(log.text.Contains(c.logged)) << log.text;
        }
        if (!c.artwork.empty()) {
            // The download is logged as "audio::DownloadImage" directly followed by the address,
            // then the picture's size in bytes.
            EXPECT_TRUE(log.text.Contains("audio::DownloadImage" + c.artwork)) << log.text;
            EXPECT_TRUE(log.text.Contains("Image size: " + std::to_string(image.size()) + "\n")) << log.text;
        }
    }
}

TEST_F(Lookup, OversizedRepliesAndPicturesAreRefused)
{
    // claims 60000 x 60000 pixels in a few bytes
    const std::string bomb("\xFF\xD8\xFF\xC0\x00\x11\x08\xEA\x60\xEA\x60\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01"
                           "\xFF\xD9",
                           23);
    struct Case
    {
        const char* what;
        size_t replyCap, imageCap;
        std::string picture;
        const char* album;
        const char* logged;
    } cases[] = {
        {"reply too long", 64, 1 << 20, Jpeg(8, 6), "", "Received data not usable"},
        {"picture too long", 1 << 20, 100, Jpeg(8, 6), "Best Of", "Unable to download image"},
        {"picture too wide", 1 << 20, 1 << 20, bomb, "Best Of", "Unable to download image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case changes the limits in the shared settings; the next case overwrites them and
        // TearDown restores the defaults.
        audio::OnlineLookupSettings settings = audio::GetOnlineLookupSettings();
        settings.maxReplyBytes = c.replyCap;
        settings.maxImageBytes = c.imageCap;
        audio::SetOnlineLookupSettings(settings);
        searchReply = Song(R"("itemParentName":"Best Of","artworkUrl100":")" + Art("x.jpg") + "\"");
        image = c.picture;
        LogCapture log;
        TrackMetaData record;
        record.artist = "A";
        audio::UpdateMetaDataFromItunes(record);
        EXPECT_EQ(record.album, c.album);
        EXPECT_FALSE(record.cover.IsOk());
        EXPECT_TRUE(log.text.Contains(c.logged)) << log.text;
    }
}

TEST_F(Lookup, HttpsIsHonouredForTheSearchAndThePicture)
{
    testnet::Server tls(cert, fixtures::dir() + "/lookup-key.pem");
    std::atomic<int> secureRequests{0};
    const std::string artwork = tls.url("/art/cover.jpg");
    ASSERT_EQ(artwork.compare(0, 8, "https://"), 0);
    tls.route("/search*", [&](testnet::Conn& c, const std::string&) {
        ++secureRequests;
        Reply(c, Song(R"("itemParentName":"Secure","artworkUrl100":")" + artwork + "\""));
    });
    tls.route("/art*", [&](testnet::Conn& c, const std::string&) {
        ++secureRequests;
        Reply(c, Jpeg(5, 4), "200 OK", "image/jpeg");
    });
    audio::OnlineLookupSettings settings = audio::GetOnlineLookupSettings();
    settings.service = "https://127.0.0.1:" + std::to_string(tls.port());
    audio::SetOnlineLookupSettings(settings);

    TrackMetaData record;
    record.artist = "A";
    audio::UpdateMetaDataFromItunes(record);
    EXPECT_EQ(record.album, "Secure");
    ASSERT_TRUE(record.cover.IsOk());
    EXPECT_EQ(record.cover.GetWidth(), 5);
    // Both the search and the picture went to the TLS server, and none reached the plain one.
    EXPECT_EQ(secureRequests.load(), 2);
    EXPECT_TRUE(Requests().empty()); // nothing went to the plain server
}

TEST_F(Lookup, ASilentServerTimesOut)
{
    // The server says nothing for far longer than the time-out, then
    // answers well within the bound of the whole transfer (six time-outs):
    // a lookup that gives up once nothing came for the time-out never takes
    // the answer; one that waits for the whole transfer's bound does.
    testnet::Server silent;
    silent.route("*", [](testnet::Conn& c, const std::string&) {
        // The reply is sent only if pause returns true after nine seconds: longer than the
        // two-second time-out, but within six time-outs, twelve seconds.
        if (c.pause(9000)) Reply(c, Song(R"("itemParentName":"Too Late")"));
    });
    audio::OnlineLookupSettings settings = audio::GetOnlineLookupSettings();
    settings.service = "http://127.0.0.1:" + std::to_string(silent.port());
    settings.timeoutSeconds = 2;
    audio::SetOnlineLookupSettings(settings);
    LogCapture log;
    TrackMetaData record;
    record.artist = "A";
    audio::UpdateMetaDataFromItunes(record);
    EXPECT_TRUE(record.album.empty()) << record.album;
    EXPECT_TRUE(log.text.Contains("Unable to connect to itunes")) << log.text;
}

TEST_F(Lookup, ACancelBetweenTheStepsLeavesTheRecordAsGiven)
{
    searchReply = Song(R"("itemParentName":"Best Of","artworkUrl100":")" + Art("x.jpg") + "\"");
    struct Case
    {
        const char* when;
        bool atSearch;
        size_t requests;
    } cases[] = {{"while searching", true, 1}, {"while fetching the picture", false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        {
            std::lock_guard<std::mutex> lock(mutex);
            requests.clear();
        }
        // The hook sets the flag while the server is handling that request, so the cancel lands
        // between the lookup's steps.
        std::atomic<bool> cancel{false};
        const std::function<void()> cancelNow = [&] { cancel = true; };
        Hooks(c.atSearch ? cancelNow : nullptr, c.atSearch ? nullptr : cancelNow);
        TrackMetaData record;
        record.artist = "A";
        // A 3-by-3 cover that must still be there afterwards, showing that a cancelled lookup
        // keeps the record's own cover.
        record.cover = wxImage(3, 3);
        const TrackMetaData returned = audio::UpdateMetaDataFromItunes(record, &cancel);
        // Hooks are cleared before the checks, so a failed check cannot leave a hook for the next
        // case.
        Hooks(nullptr, nullptr);
        EXPECT_TRUE(record.album.empty());
        EXPECT_TRUE(record.artworkUrl.empty());
        EXPECT_EQ(record.cover.GetWidth(), 3);
        EXPECT_TRUE(returned.album.empty());
        // Cancelled while searching, the picture is never asked for: one request, against two when
        // cancelled during the picture.
        EXPECT_EQ(Requests().size(), c.requests);
    }
}

TEST_F(Lookup, TheCollectorTakesOnlyTheNewestTracksResult)
{
    // The first search is held until the second track has been set.
    std::atomic<int> searches{0};
    std::atomic<bool> release{false};
    Hooks(
        [&] {
            // Only the first search blocks, until release is set; later searches return at once.
            if (++searches == 1)
                while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        },
        nullptr);
    searchReply = Song(R"("itemParentName":"Album")");
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "collector");
    VeltamoModuleMetaCollector* collector = new VeltamoModuleMetaCollector(frame, 1);
    collector->SetData("First", "One");
    ASSERT_TRUE(RunUntil([&] { return searches == 1; }));
    collector->SetData("Second", "Two");
    // The second lookup finishes while the first is still held, so the album is filled from
    // "Second".
    ASSERT_TRUE(RunUntil([&] { return !collector->metaData.album.empty(); }));
    EXPECT_EQ(collector->metaData.artist, "Second");
    release = true;
    // the first lookup has ended and what it sent the window thread is handled
    EXPECT_TRUE(DataUpdaterThread::WaitForAll(kHangMs));
    ProcessEvents();
    EXPECT_EQ(collector->metaData.artist, "Second");

    // A collector that goes while its lookup runs hears nothing more of it.
    searches = 0;
    release = false;
    collector->SetData("Third", "Three");
    ASSERT_TRUE(RunUntil([&] { return searches == 1; }));
    // The frame goes while the third lookup is held, and the events of destroying it are handled
    // before release.
    frame->Destroy();
    ProcessEvents();
    release = true;
    EXPECT_TRUE(DataUpdaterThread::WaitForAll(kHangMs));
    ProcessEvents();
    // The blocking hook is cleared so that no later test's search waits on it.
    Hooks(nullptr, nullptr);
}

} // namespace
