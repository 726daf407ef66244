// The stream player's toolkit-free part: a station's title made safe to show,
// and the connect worker against a loopback station, including requests
// cancelled while they connect. Runs in the sanitizer builds as well.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "modules/players/StationConnect.h"
#include "modules/players/StationTitle.h"
#include "station_server.h"
#include "vltaudio.h"

namespace {

using vlt::ParseStationTitle;

TEST(StationTitle, TakesTheTitleFieldCleanedAndCapped)
{
    struct Case
    {
        const char* name;
        const char* meta;
        bool present;
        std::string title;
    };
    const std::string longTitle = "StreamTitle='" + std::string(5000, 'a') + "';";
    std::string longWide = "StreamTitle='";
    for (int i = 0; i < 300; ++i) longWide += "\xc3\xa9";  // é
    longWide += "';";
    std::string cappedWide;
    for (size_t i = 0; i < vlt::kMaxStationTitleChars; ++i) cappedWide += "\xc3\xa9";

    const Case cases[] = {
        {"the usual form", "StreamTitle='Artist - Song';StreamUrl='';", true, "Artist - Song"},
        {"cut before an apostrophe", "StreamTitle='Don't Stop';", true, "Don"},
        {"an empty title field", "StreamTitle='';", true, ""},
        {"no closing apostrophe", "StreamTitle='Open end", true, "Open end"},
        {"shorter than the key", "StreamTit", true, ""},
        {"no metadata", nullptr, false, ""},
        {"empty metadata", "", false, ""},
        {"counted in characters, not bytes", "\xc3\x84treamTitle='X';", true, "X"},
        {"non-ASCII title", "StreamTitle='Gr\xc3\xb6\xc3\x9f" "e \xe2\x99\xaa';", true, "Gr\xc3\xb6\xc3\x9f" "e \xe2\x99\xaa"},
        {"control characters dropped",
         "StreamTitle='A\x01" "B\nC\rD\x7f" "E\xc2\x85" "F\xe2\x80\xa8G\tH';", true, "ABCDEFGH"},
        // text that is not UTF-8 is read as Latin-1, C1 controls dropped
        {"Latin-1 title", "StreamTitle='Caf\xe9 M\xfcller \xb7 D\xe9j\xe0 vu';", true,
         "Caf\xc3\xa9 M\xc3\xbcller \xc2\xb7 D\xc3\xa9j\xc3\xa0 vu"},
        {"invalid byte", "StreamTitle='\xff';", true, "\xc3\xbf"},
        {"overlong slash", "StreamTitle='\xc0\xaf';", true, "\xc3\x80\xc2\xaf"},
        {"surrogate", "StreamTitle='\xed\xa0\x80';", true, "\xc3\xad\xc2\xa0"},
        {"cut inside a character", "StreamTitle='\xe2\x82", true, "\xc3\xa2"},
        {"past U+10FFFF", "StreamTitle='\xf4\x90\x80\x80';", true, "\xc3\xb4"},
        {"long ASCII title", longTitle.c_str(), true, std::string(vlt::kMaxStationTitleChars, 'a')},
        {"long title capped by characters", longWide.c_str(), true, cappedWide},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vlt::StationTitle got = ParseStationTitle(c.meta);
        EXPECT_EQ(got.present, c.present);
        EXPECT_EQ(got.title, c.title);
    }
}

// The limit of a wait for what must come: only a hang reaches it.
constexpr int kHangMs = 30000;

// What one request reported, waited for with a bound.
struct Outcome
{
    std::mutex mutex;
    std::condition_variable done;
    int reports = 0;
    uint32_t stream = 0;
    int error = -2;

    vlt::StationConnect::Report Reporter(const std::shared_ptr<Outcome>& self)
    {
        return [self](uint32_t s, int e) {
            std::lock_guard<std::mutex> lock(self->mutex);
            ++self->reports;
            self->stream = s;
            self->error = e;
            self->done.notify_all();
        };
    }
    bool Wait(int ms = kHangMs)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return done.wait_for(lock, std::chrono::milliseconds(ms), [&] { return reports > 0; });
    }
};

bool WaitFor(const std::function<bool()>& condition, int ms = kHangMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class StationConnectTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { station = new stationtest::Station(800); }
    static void TearDownTestSuite()
    {
        delete station;
        station = nullptr;
    }
    void TearDown() override { EXPECT_TRUE(vlt::StationConnect::WaitForAll(kHangMs)); }
    static stationtest::Station* station;
};
stationtest::Station* StationConnectTest::station = nullptr;

TEST_F(StationConnectTest, ReportsTheOpenedStreamOrTheError)
{
    struct Case
    {
        const char* name;
        std::string url;
        bool opens;
        int error;
    };
    const Case cases[] = {
        {"a playing station", station->Url("/station"), true, BASS_OK},
        {"a slow station", station->Url("/slow"), true, BASS_OK},
        {"nobody listens", stationtest::Station::RefusedUrl(), false, -1},
        {"not an address", "ftp://127.0.0.1/x", false, BASS_ERROR_ILLPARAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = std::make_shared<Outcome>();
        auto request = vlt::StationConnect::Start(c.url, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE,
                                                  outcome->Reporter(outcome));
        ASSERT_TRUE(request);
        ASSERT_TRUE(outcome->Wait());
        EXPECT_TRUE(vlt::StationConnect::WaitForAll(kHangMs));
        EXPECT_EQ(outcome->reports, 1);
        EXPECT_EQ(outcome->stream != 0, c.opens);
        if (c.error >= 0) {
            EXPECT_EQ(outcome->error, c.error);
        } else {
            EXPECT_NE(outcome->error, BASS_OK);
        }
        if (outcome->stream) {
            float rate = 0;
            EXPECT_TRUE(BASS_ChannelGetAttribute(outcome->stream, BASS_ATTRIB_FREQ, &rate));
            EXPECT_EQ(rate, 44100.0f);
            EXPECT_TRUE(BASS_StreamFree(outcome->stream));
        }
    }
    // every listener the streams made is gone with them
    EXPECT_TRUE(WaitFor([] { return station->Serving() == 0; }));
}

TEST_F(StationConnectTest, ACancelledRequestFreesWhatItOpens)
{
    // Cancelled before the station answers, cancelled twice, and a request
    // dropped by its requester altogether: none reports, every stream goes.
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        auto outcome = std::make_shared<Outcome>();
        const int answered = station->Answered();
        auto request = vlt::StationConnect::Start(station->Url("/slow"), BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE,
                                                  outcome->Reporter(outcome));
        ASSERT_TRUE(request);
        if (variant < 2) request->Cancel();
        if (variant == 1) request->Cancel();
        if (variant == 2) {
            request->Cancel();
            request.reset();
        }
        // the station answers, the worker opens the stream and frees it (a
        // listener that leaves at once is served for less than a poll's
        // time, so the answer is what is counted)
        EXPECT_TRUE(WaitFor([answered] { return station->Answered() > answered; }));
        EXPECT_TRUE(vlt::StationConnect::WaitForAll(kHangMs));
        EXPECT_TRUE(WaitFor([] { return station->Serving() == 0; }));
        EXPECT_EQ(outcome->reports, 0);
    }
}

TEST_F(StationConnectTest, WaitForAllIsBoundedWhileAStationNeverAnswers)
{
    auto outcome = std::make_shared<Outcome>();
    auto request = vlt::StationConnect::Start(station->Url("/mute"), BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE,
                                              outcome->Reporter(outcome));
    ASSERT_TRUE(request);
    // it gives up while the worker still connects, seconds before the
    // audio library gives up on the station
    EXPECT_FALSE(vlt::StationConnect::WaitForAll(300));
    EXPECT_EQ(vlt::StationConnect::Running(), 1);
    // the audio library gives up on its own and the error is reported
    ASSERT_TRUE(outcome->Wait());
    EXPECT_EQ(outcome->stream, 0u);
    EXPECT_EQ(outcome->error, BASS_ERROR_TIMEOUT);
}

}  // namespace
