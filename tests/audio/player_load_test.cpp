// Loading into the file player: display names from tags, points, the
// automatic trim over generated fixtures, tempo and gain, CD-only track
// loading, and file names outside ASCII under any C library locale.
#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <functional>
#include <iterator>

#include "LogCapture.h"
#include "audio/Track.h"
#include "player_support.h"

using namespace playertest;

namespace {

class Load : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { InitAudioSystem(); }
    Owner* owner = new Owner;
    Output out;
    ~Load() override { owner->Destroy(); }
};

TEST_F(Load, DisplayNameArtistAndTitleFromTags)
{
    const std::vector<float> tone(44100 * 2, 0.25f);
    struct Case
    {
        const char* name;
        const char* lame;
        const char* display, *artist, *title;
    };
    const Case cases[] = {
        {"both", "--ta Artist --tt Title", "Artist - Title", "Artist", "Title"},
        {"title", "--tt Title", "Title", "", "Title"},
        {"artist", "--ta Artist", "Artist", "Artist", ""},
        {"none", "", "given", "given", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = fixtures::write(std::string("tags-") + c.name, fixtures::Format::Mp3, tone, 2, 44100,
                                                 c.lame);
        bassplayer player(owner, out.output);
        owner->got.clear();
        ASSERT_TRUE(player.LoadFile(file, "given", false, false, false, 0, 0));
        EXPECT_EQ(owner->got, std::vector<std::string>{"file_load_completed"});
        EXPECT_EQ(player.GetDisplayName(), c.display);
        EXPECT_EQ(player.GetArtist(), c.artist);
        EXPECT_EQ(player.GetTitle(), c.title);
    }
}

TEST_F(Load, FailedLoadReportsAndLeavesNoStream)
{
    bassplayer player(owner, out.output);
    const std::string notAudio = fixtures::dir() + "/text.wav";
    FILE* f = fopen(notAudio.c_str(), "w");
    fputs("not audio at all", f);
    fclose(f);
    for (const std::string& path : {std::string("/nonexistent/a.wav"), notAudio, fixtures::dir()}) {
        SCOPED_TRACE(path);
        owner->got.clear();
        EXPECT_FALSE(player.LoadFile(path, "missing", false, false, false, 0, 0));
        EXPECT_EQ(owner->got, std::vector<std::string>{"file_load_failed"});
        EXPECT_FALSE(player.IsLoaded());
        EXPECT_EQ(player.GetStream(), 0u);
        EXPECT_EQ(player.GetDisplayName(), "missing");
        EXPECT_FALSE(player.Play(0));
    }
}

// A file that decodes to no frames is refused at the load, as a file that
// cannot be opened is: never listed as loaded at 00:00 to "play" for ever.
TEST_F(Load, AFileWithNoSoundIsRefused)
{
    std::vector<float> second(44100 * 2);
    for (size_t i = 0; i < second.size(); ++i) second[i] = 0.5f * float(std::sin(0.05 * double(i)));
    const std::string ogg = fixtures::write("whole", fixtures::Format::Ogg, second, 2, 44100);
    std::ifstream in(ogg, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto cut = [&](double part) {
        const std::string path = ogg + "-cut" + std::to_string(int(part * 100)) + ".ogg";
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(double(bytes.size()) * part));
        return path;
    };
    const struct
    {
        const char* name;
        std::string path;
    } cases[] = {
        {"a WAV with an empty data chunk", fixtures::write("empty", fixtures::Format::Wav16, {}, 2, 44100)},
        {"an Ogg cut to 60 %", cut(0.6)},
        {"an Ogg cut to 70 %", cut(0.7)},
    };
    bassplayer playing(owner, out.output);
    ASSERT_TRUE(playing.LoadFile(Tone("busy", 0.5f, 2.0), "b", false, false, false, 0, 0));
    ASSERT_TRUE(playing.Play(0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bassplayer player(owner, out.output);
        LogCapture log;
        owner->got.clear();
        EXPECT_FALSE(player.LoadFile(c.path, "n", true, true, true, 0, 0));
        EXPECT_EQ(owner->got, std::vector<std::string>{"file_load_failed"});
        EXPECT_EQ(log.Count("bassplayer::LoadFile: could not create stream for " + c.path), 1u);
        EXPECT_FALSE(player.IsLoaded());
        EXPECT_FALSE(player.Play(0));
        // waiting behind a playback, the answer is the same
        EXPECT_FALSE(playing.LoadOrQueue(c.path, "n", false, false, false, 0, 0));
    }
    playing.Stop(0);
}

TEST_F(Load, PointsPositionsAndTimes)
{
    bassplayer player(owner, out.output);
    const std::string file = Tone("pts", 0.5f, 2.0);  // 44100 Hz stereo float: 352800 bytes a second
    const uint64_t second = 352800, length = 2 * second;
    struct Case
    {
        const char* name;
        uint64_t end, expectedEnd;
    };
    for (const Case& c : {Case{"0 is the length", 0, length}, Case{"beyond is cut", length * 3, length},
                          Case{"inside stays", second, second}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(player.LoadFile(file, "p", false, false, false, 0, c.end));
        EXPECT_EQ(player.GetEndPosition(), c.expectedEnd);
        EXPECT_EQ(player.GetPosition(), std::make_pair(uint64_t(0), length));
    }
    player.SetEndPosition(0);
    EXPECT_EQ(player.GetEndPosition(), second);
    player.SetPosition(8000);
    player.SetStartPosition(800);  // before the position: no seek
    EXPECT_EQ(player.GetPosition().first, 8000u);
    player.SetStartPosition(16000);  // behind it: seeks there
    EXPECT_EQ(player.GetPosition().first, 16000u);
    player.SetPosition(20000);
    player.SetEndPosition(8000);  // an end before the position seeks to it
    EXPECT_EQ(player.GetPosition().first, 8000u);
    EXPECT_EQ(player.GetStartPosition(), 0u);  // past the new end point

    ASSERT_TRUE(player.LoadFile(file, "p", false, false, false, second / 2, 0));
    EXPECT_NEAR(player.GetStartSeconds(), 0.5, 1e-6);
    EXPECT_NEAR(player.GetEndSeconds(), 2.0, 1e-6);
    EXPECT_NEAR(player.GetRemainingSeconds(), 1.5, 1e-6);
    EXPECT_EQ(player.GetRemainingTimeText(), "- 00:01");
    EXPECT_FLOAT_EQ(player.GetGain(), 1.0f);
    player.SetTempo(100.0f);  // double speed
    EXPECT_FLOAT_EQ(player.GetTempo(), 100.0f);
    EXPECT_NEAR(player.GetRemainingSeconds(), 0.75, 0.01);
    EXPECT_NEAR(player.GetEndSeconds(), 1.0, 0.01);

    // gains that would silence or blow up the output are refused
    player.SetGain(2.0f);
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::nanf("")}) player.SetGain(bad);
    EXPECT_FLOAT_EQ(player.GetGain(), 2.0f);
    bassplayer empty(owner, out.output);
    EXPECT_FLOAT_EQ(empty.GetGain(), 1.0f);
    empty.SetTempo(0.0f);
    EXPECT_EQ(empty.GetTempo(), 0.0f);
}

// Points from a record are held inside the file, when it loads and when
// they are set: an end point past the end is the file's length, a start
// point at or past the end point is the file's start. A cue set on a longer
// version of the file otherwise starts every play but the first at the end.
TEST_F(Load, PointsAreHeldInsideTheFile)
{
    const std::string file = Tone("held", 0.5f, 2.0);  // 44100 Hz stereo float
    const uint64_t second = 352800, length = 2 * second;
    struct Case
    {
        const char* name;
        uint64_t start, end;                  // given to the load
        std::function<void(bassplayer&)> set;  // then set, or nothing
        uint64_t heldStart, heldEnd;
    };
    const auto none = [](bassplayer&) {};
    const Case cases[] = {
        {"a start past the file's end", 3 * second, 0, none, 0, length},
        {"both past the file's end", 3 * second, 4 * second, none, 0, length},
        {"a start past the end point", second * 3 / 2, second, none, 0, second},
        {"a start on the end point", second, second, none, 0, second},
        {"inside", second / 2, second, none, second / 2, second},
        {"an end point set past the file's end", second / 2, second,
         [&](bassplayer& p) { p.SetEndPosition(3 * second); }, second / 2, length},
        {"a start set past the file's end", second / 2, second,
         [&](bassplayer& p) { p.SetStartPosition(3 * second); }, 0, second},
        {"a start set past the end point", second / 2, second,
         [&](bassplayer& p) { p.SetStartPosition(second * 3 / 2); }, 0, second},
        {"an end point set before the start", second, 0, [&](bassplayer& p) { p.SetEndPosition(second / 2); }, 0,
         second / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bassplayer player(owner, out.output);
        ASSERT_TRUE(player.LoadFile(file, "h", false, false, false, c.start, c.end));
        c.set(player);
        EXPECT_EQ(player.GetStartPosition(), c.heldStart);
        EXPECT_EQ(player.GetEndPosition(), c.heldEnd);
        // every play is heard, from the start point on
        for (int play = 0; play < 2; ++play) {
            owner->got.clear();
            EXPECT_EQ(player.GetPosition().first, c.heldStart);
            ASSERT_TRUE(player.Play(0));
            EXPECT_NEAR(Peak(out.Pull(20)), 0.5f, 0.01f) << "play " << play;
            player.Stop(0);
            ProcessEventsFor(5);
            EXPECT_EQ(owner->got, std::vector<std::string>{"stop"});
        }
    }
}

// A player at rest is asked for its remaining time again and again (the OSC
// feedback asks every button three times a second); each answer follows
// whatever moved it since the last one.
TEST_F(Load, RemainingTimeAtRestFollowsEveryChange)
{
    bassplayer player(owner, out.output);
    // the same number of bytes: two seconds of stereo, four of mono
    const std::string two = Tone("rest2", 0.5f, 2.0), mono = Tone("rest4", 0.5f, 4.0, 1);
    const uint64_t second = 352800;
    struct Step
    {
        const char* name;
        std::function<void()> change;
        double remaining;
        const char* text;
    };
    const Step steps[] = {
        {"loaded", [&] { ASSERT_TRUE(player.LoadFile(two, "p", false, false, false, 0, 0)); }, 2.0, "- 00:02"},
        {"position", [&] { player.SetPosition(second / 2); }, 1.5, "- 00:01"},
        {"end point", [&] { player.SetEndPosition(second * 3 / 2); }, 1.0, "- 00:01"},
        {"end point at the length", [&] { player.SetEndPosition(2 * second); }, 1.5, "- 00:01"},
        {"double speed", [&] { player.SetTempo(100.0f); }, 0.75, "- 00:00"},
        {"normal speed again", [&] { player.SetTempo(0.0f); }, 1.5, "- 00:01"},
        {"rewound", [&] { player.Rewind(); }, 2.0, "- 00:02"},
        {"another file of as many bytes",
         [&] { ASSERT_TRUE(player.LoadFile(mono, "p", false, false, false, 0, 0)); }, 4.0, "- 00:04"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        for (int ask = 0; ask < 2; ++ask) {
            EXPECT_NEAR(player.GetRemainingSeconds(), step.remaining, 0.01);
            EXPECT_EQ(player.GetRemainingTimeText(), step.text);
        }
    }

    // Where the mixer leaves the stream counts, also when the last answer
    // was given at rest just before it played.
    ASSERT_TRUE(player.LoadFile(two, "p", false, false, false, 0, 0));
    EXPECT_NEAR(player.GetRemainingSeconds(), 2.0, 0.01);
    ASSERT_TRUE(player.Play(0));
    out.Pull(500);
    player.Pause(0);
    const double left = 2.0 - double(player.GetPosition().first) / double(second);
    EXPECT_LT(left, 1.9);
    for (int ask = 0; ask < 2; ++ask) EXPECT_NEAR(player.GetRemainingSeconds(), left, 1e-6);
    ASSERT_TRUE(player.Play(0));
    out.Pull(250);
    EXPECT_LT(player.GetRemainingSeconds(), left - 0.2);
    player.Stop(0);  // back to the start point
    for (int ask = 0; ask < 2; ++ask) EXPECT_NEAR(player.GetRemainingSeconds(), 2.0, 0.01);
}

// Whole-frame points from the level rules; a file with nothing loud keeps
// the caller's points. The trim reads the file on the analysis thread: the
// load returns with the caller's points, whatever the file holds (a quiet
// hour-long file would hold the window for seconds), and the trim's land
// once it is done.
TEST_F(Load, AutoTrim)
{
    const int rate = 44100;
    struct Case
    {
        const char* name;
        int chans;
        long leadFrames;      // silence before the onset
        float leadLevel;      // level of the lead-in (a soft hum)
        float bodyLevel;      // level of the body
        long bodyFrames;
        long tailFrames;      // silence after the body
        uint64_t callerEnd;   // end point handed to the load
        uint64_t callerStart; // start point handed to the load
        bool loud;            // something above the onset level
        long startFrame;      // expected: the onset at a block's first sample, else the last quiet frame
    };
    const Case cases[] = {
        // blocks of 20000 bytes: 2500 stereo frames
        {"silence, onset at a block start", 2, 30000, 0.0f, 0.5f, 20000, 40000, 0, 0, true, 30000},
        {"silence, onset inside a block", 2, 31000, 0.0f, 0.5f, 20000, 40000, 0, 0, true, 30999},
        {"soft lead-in", 2, 15001, 0.02f, 0.5f, 20000, 10000, 0, 0, true, 15000},
        {"loud onset", 2, 0, 0.0f, 0.9f, 30000, 0, 0, 0, true, 0},
        // A set point is the operator's: only the ends not set are searched.
        {"caller's end kept, the start searched", 2, 30000, 0.0f, 0.5f, 20000, 40000, 42000 * 8, 0, true, 30000},
        {"caller's start kept, the end searched", 2, 30000, 0.0f, 0.5f, 20000, 40000, 0, 1000 * 8, true, 1000},
        {"six channels", 6, 12345, 0.0f, 0.5f, 20000, 33333, 0, 0, true, 12344},
        {"quiet file", 2, 0, 0.0f, 0.1f, 50000, 0, 0, 0, false, 0},
        {"silent throughout", 2, 50000, 0.0f, 0.0f, 0, 0, 0, 0, false, 0},
        {"silent, caller's end kept", 1, 50000, 0.0f, 0.0f, 0, 0, 4000, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long frames = c.leadFrames + c.bodyFrames + c.tailFrames;
        std::vector<float> v(size_t(frames) * size_t(c.chans), 0.0f);
        for (long n = 0; n < frames; ++n)
            for (int ch = 0; ch < c.chans; ++ch) {
                float s = 0.0f;
                if (n < c.leadFrames)
                    s = c.leadLevel * (n % 2 ? 1.0f : -1.0f);
                else if (n < c.leadFrames + c.bodyFrames)
                    s = c.bodyLevel * (n % 2 ? 1.0f : -1.0f);
                v[size_t(n) * size_t(c.chans) + size_t(ch)] = s;
            }
        const std::string file = fixtures::write(std::string("trim-") + std::to_string(&c - cases), fixtures::Format::WavFloat,
                                                 v, c.chans, rate);
        bassplayer player(owner, out.output);
        ASSERT_TRUE(player.LoadFile(file, "t", true, false, false, c.callerStart, c.callerEnd));
        const uint64_t frameBytes = 4u * uint64_t(c.chans);
        const uint64_t length = uint64_t(frames) * frameBytes;
        EXPECT_EQ(player.GetStartPosition(), c.callerStart) << "trimmed on the window's thread";
        EXPECT_TRUE(player.IsAnalysing());
        ASSERT_TRUE(RunUntil([&] { return !player.IsAnalysing(); }));
        EXPECT_EQ(player.GetStartPosition() % frameBytes, 0u);
        EXPECT_EQ(player.GetEndPosition() % frameBytes, 0u);
        if (c.loud) {
            EXPECT_EQ(player.GetStartPosition(), uint64_t(c.startFrame) * frameBytes);
            EXPECT_EQ(player.GetEndPosition(),
                      c.callerEnd ? c.callerEnd : uint64_t(c.leadFrames + c.bodyFrames) * frameBytes);
        } else {
            EXPECT_EQ(player.GetStartPosition(), 0u);
            EXPECT_EQ(player.GetEndPosition(), c.callerEnd ? c.callerEnd : length);
        }
        EXPECT_EQ(player.GetPosition().first, player.GetStartPosition());
    }
    // Both points given by the caller: nothing is searched.
    std::vector<float> v(20000 * 2, 0.0f);
    for (size_t i = 20000; i < v.size(); ++i) v[i] = 0.5f;
    const std::string file = fixtures::write("trim-off", fixtures::Format::WavFloat, v, 2, rate);
    bassplayer player(owner, out.output);
    ASSERT_TRUE(player.LoadFile(file, "t", true, false, false, 800, 16000));
    EXPECT_FALSE(player.IsAnalysing());
    EXPECT_EQ(player.GetStartPosition(), 800u);
    EXPECT_EQ(player.GetEndPosition(), 16000u);
}

// A track started before its trim is done plays on where it is: the start
// point found counts from the next play, with no jump on air.
TEST_F(Load, ATrimLandingWhileTheTrackPlaysMovesNothingHeard)
{
    std::vector<float> v(size_t(60000) * 2, 0.0f);
    for (size_t i = 2 * 30000; i < v.size(); ++i) v[i] = i % 2 ? 0.5f : -0.5f;
    const std::string file = fixtures::write("trim-late", fixtures::Format::WavFloat, v, 2, 44100);
    bassplayer player(owner, out.output);
    ASSERT_TRUE(player.LoadFile(file, "t", true, false, false, 0, 0));
    ASSERT_TRUE(player.Play(0));
    out.Pull(10);
    const uint64_t playing = player.GetPosition().first;
    ASSERT_TRUE(RunUntil([&] { return !player.IsAnalysing(); }));
    EXPECT_EQ(player.GetStartPosition(), 30000u * 8);
    EXPECT_EQ(player.GetPosition().first, playing);
    EXPECT_TRUE(player.IsPlaying());
    player.Stop(0);
    EXPECT_EQ(player.GetPosition().first, 30000u * 8);
}

TEST_F(Load, TrackLoadTakesOnlyCdTracks)
{
    vltAudioTrack fileTrack(Tone("cdfile", 0.5f, 0.5), "", nullptr, false);
    bassplayer player(owner, out.output);
    Scripted().Reset();
    EXPECT_FALSE(player.Load(&fileTrack));
    ASSERT_EQ(Scripted().Count("MessageBox"), 1u);
    EXPECT_EQ(Scripted().calls[0].caption, "Message");
    EXPECT_EQ(Scripted().calls[0].message, "bassplayer::Load(vltAudioTrack) nur auf cd-tracks anwendbar derzeit!");
    // A drive that is not there fails with the layer's error and no stream.
    vltAudioTrack cd(25, 0, "Track 1", 180.0);
    EXPECT_FALSE(player.Load(&cd));
    EXPECT_EQ(player.GetDisplayName(), "Track 1");
    EXPECT_EQ(player.GetStream(), 0u);
}

// The name reaches the layer through the toolkit's file-name conversion,
// so the C library's locale does not matter.
TEST_F(Load, NonAsciiFileNamesLoadUnderAnyLocale)
{
    const std::string tone = Tone("plain", 0.5f, 0.5);
    const wxString name = wxString::FromUTF8(fixtures::dir().c_str()) + wxString::FromUTF8("/Mötley Crüe – Ñandú.wav");
    ASSERT_TRUE(wxCopyFile(wxString::FromUTF8(tone.c_str()), name));
    for (const char* locale : {"C.UTF-8", "C"}) {
        SCOPED_TRACE(locale);
        std::setlocale(LC_ALL, locale);
        bassplayer player(owner, out.output);
        EXPECT_TRUE(player.LoadFile(name, "n", false, false, false, 0, 0));
        ASSERT_TRUE(player.Play(0));
        EXPECT_NEAR(Peak(out.Pull(20)), 0.5f, 0.01f);
        player.Stop(0);
        vltAudioTrack track(name, "", nullptr, true);
        EXPECT_TRUE(track.valid);
        EXPECT_NEAR(track.length, 0.5, 1e-3);
    }
    std::setlocale(LC_ALL, "C.UTF-8");
}

}  // namespace
