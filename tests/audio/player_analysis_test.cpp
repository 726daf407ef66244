// The file player's background analyses on generated fixtures of known
// peak: the automatic gain (measured, applied, silent and missing files),
// the 20 ms level list, and ending them by a new load or the player's end
// without a thread left behind.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>

#include "player_support.h"

using namespace playertest;

namespace {

int ThreadCount()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// A joined thread can stay in /proc a moment after its join returns (the
// join wakes when the thread clears its id, before the kernel reaps it),
// longer on a busy machine: waits up to ms for that, without running the
// event loop, so queued reports stay queued.
bool ThreadsAtMostWithin(int count, int ms)
{
    for (int waited = 0;; ++waited) {
        if (ThreadCount() <= count) return true;
        if (waited >= ms) return false;
        wxMilliSleep(1);
    }
}

class Analysis : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { InitAudioSystem(); }
    Owner* owner = new Owner;
    Output out;
    ~Analysis() override { owner->Destroy(); }

    bool Finished(bassplayer& p)
    {
        return RunUntil([&] { return !p.IsAnalysing() && owner->Count("maxgaincalculated") > 0; });
    }
};

TEST_F(Analysis, AutoGainLiftsThePeakToFullScale)
{
    struct Case
    {
        const char* name;
        float peak;      // 0: silent; <0: the file is gone by analysis time
        bool measureOnly;
        float expected;  // maximum gain
        int chans = 2;
        int loudest = -1;  // the one channel at the peak, the others at 0.1; -1: all
    };
    const Case cases[] = {
        {"half scale", 0.5f, false, 2.0f},
        {"quarter scale, measured only", 0.25f, true, 4.0f},
        {"full scale", 1.0f, false, 1.0f},
        {"silent: no infinite gain", 0.0f, false, 1.0f},
        {"almost silent: capped", 0.0001f, false, 100.0f},
        {"file gone", -1.0f, false, 1.0f},
        // the peak of every channel counts
        {"six channels, the front left loudest", 0.9f, false, 1.0f / 0.9f, 6, 0},
        {"six channels, the front right loudest", 0.9f, false, 1.0f / 0.9f, 6, 1},
        {"six channels, the centre loudest", 0.9f, false, 1.0f / 0.9f, 6, 2},
        {"six channels, the rear right loudest", 0.9f, false, 1.0f / 0.9f, 6, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("gain") + std::to_string(&c - cases);
        std::string file;
        if (c.loudest < 0) {
            file = Tone(name, std::fabs(c.peak), 2.0, c.chans, 44100, fixtures::Format::Wav16);
        } else {
            std::vector<float> v(size_t(44100) * size_t(c.chans), 0.1f);
            for (size_t i = size_t(c.loudest); i < v.size(); i += size_t(c.chans)) v[i] = c.peak;
            file = fixtures::write(name, fixtures::Format::Wav16, v, c.chans, 44100);
        }
        bassplayer player(owner, out.output);
        owner->got.clear();
        ASSERT_TRUE(player.LoadFile(file, "g", false, false, false, 0, 0));
        EXPECT_FLOAT_EQ(player.maxGain.load(), -1.0f);
        player.SetGain(0.5f);
        if (c.peak < 0) remove(file.c_str());
        player.StartAutoGain(c.measureOnly);
        ASSERT_TRUE(Finished(player));
        EXPECT_NEAR(player.maxGain.load(), c.expected, c.expected * 0.002f);
        EXPECT_TRUE(std::isfinite(player.GetGain()));
        EXPECT_NEAR(player.GetGain(), c.measureOnly ? 0.5f : c.expected, c.expected * 0.002f);
        EXPECT_EQ(owner->Count("maxgaincalculated"), 1u);
    }
}

// A result that comes while the track is heard (the track started before
// its analysis ended) swells in: no step between two 10 ms blocks is larger
// than a small part of the lift from a quarter to full scale.
TEST_F(Analysis, ALateGainSlidesInWithoutAStep)
{
    const std::string file = Tone("late", 0.25f, 20.0, 2, 44100, fixtures::Format::Wav16);
    out.Reach();
    bassplayer player(owner, out.output);
    ASSERT_TRUE(player.LoadFile(file, "late", false, false, false, 0, 0));
    ASSERT_TRUE(player.Play(0));
    EXPECT_NEAR(Peak(out.PullFor(200), size_t(outputVirtual::kRate / 10) * 2), 0.25f, 0.01f);
    player.StartAutoGain(false);
    // Pulled until the lift is complete or all but the last 5 s of the file
    // are gone, which nothing but a stalled slide reaches.
    std::vector<float> peaks{0.25f};
    while (peaks.back() < 0.99f && peaks.size() < 1500) {
        peaks.push_back(Peak(out.Pull(10)));
        ProcessEventsFor(10);
    }
    ASSERT_GE(peaks.back(), 0.99f);
    EXPECT_NEAR(player.GetGain(), 4.0f, 0.01f);
    float step = 0.0f;
    for (size_t i = 1; i < peaks.size(); ++i) step = std::max(step, peaks[i] - peaks[i - 1]);
    EXPECT_LT(step, 0.1f);
}

// A result that came while the track was heard, its slide cut short by the
// track's end, a stop or a pause: the gain found is set all the same, and
// the next play starts at it rather than swelling up to it on air.
TEST_F(Analysis, ALateGainCutShortByAnEndStopOrPauseIsSetForTheNextPlay)
{
    const std::string file = Tone("cut", 0.25f, 1.5, 2, 44100, fixtures::Format::Wav16);
    out.Reach();
    enum class Cut { End, Stop, Pause };
    const struct
    {
        const char* name;
        Cut cut;
        int playedMs;  // before the result comes
    } cases[] = {{"end", Cut::End, 1300}, {"stop", Cut::Stop, 100}, {"pause", Cut::Pause, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        owner->got.clear();
        bassplayer player(owner, out.output);
        ASSERT_TRUE(player.LoadFile(file, "cut", false, false, false, 0, 0));
        ASSERT_TRUE(player.Play(0));
        out.Pull(c.playedMs);
        player.StartAutoGain(false);
        // the result comes and its slide begins; no audio is pulled meanwhile,
        // so the slide has not gone far when the cut comes
        ASSERT_TRUE(Finished(player));
        ProcessEventsFor(5);
        EXPECT_LT(player.GetGain(), 2.0f);
        switch (c.cut) {
            case Cut::End:
                for (int i = 0; i < 300 && owner->Count("end") == 0; ++i) out.PullFor(10);
                ASSERT_EQ(owner->Count("end"), 1u);
                break;
            case Cut::Stop: player.Stop(0); break;
            case Cut::Pause: player.Pause(0); break;
        }
        EXPECT_NEAR(player.GetGain(), 4.0f, 0.01f);
        ASSERT_TRUE(player.Play(0));
        EXPECT_NEAR(Peak(out.Pull(20)), 1.0f, 0.05f);
        player.Stop(0);
    }
}

TEST_F(Analysis, LevelListHasOneEntryPer20ms)
{
    struct Case
    {
        const char* name;
        double seconds;
        int chans;
        float peak;
        size_t entries;
    };
    const Case cases[] = {
        {"one second", 1.0, 2, 0.5f, 50},
        {"1.01 seconds", 1.01, 2, 0.5f, 51},
        {"mono gives equal halves", 1.0, 1, 0.25f, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Tone(std::string("lv") + std::to_string(&c - cases), c.peak, c.seconds, c.chans, 44100,
                                      fixtures::Format::Wav16);
        bassplayer player(owner, out.output);
        EXPECT_EQ(player.GetVolumeData(), (VolumeList{{-1, -1}}));
        ASSERT_TRUE(player.LoadFile(file, "l", false, false, true, 0, 0));
        ASSERT_TRUE(RunUntil([&] { return !player.IsAnalysing(); }));
        const VolumeList levels = player.GetVolumeData();
        ASSERT_EQ(levels.size(), c.entries);
        for (size_t i = 0; i + 1 < levels.size(); ++i) {
            EXPECT_NEAR(levels[i].first, c.peak * 32768, 40) << i;
            EXPECT_EQ(levels[i].first, levels[i].second) << i;
        }
    }
}

// An Ogg Vorbis file joined from a stereo part and a mono one (as rips and
// joined files are) loads, is analysed over both parts and plays: the mono
// part on both sides.
TEST_F(Analysis, AChainedOggOfStereoAndMonoPartsLoadsAnalysesAndPlays)
{
    std::string joined;
    for (const auto& part : {std::make_pair(2, 0.25f), std::make_pair(1, 0.5f)}) {
        const std::string f = Tone("chain" + std::to_string(part.first), part.second, 1.0, part.first, 44100,
                                   fixtures::Format::Ogg);
        std::ifstream in(f, std::ios::binary);
        joined.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string path = fixtures::dir() + "/chained-parts.ogg";
    std::ofstream(path, std::ios::binary) << joined;
    out.Reach();
    bassplayer player(owner, out.output);
    ASSERT_TRUE(player.LoadFile(path, "c", false, true, true, 0, 0));
    ASSERT_TRUE(Finished(player));
    ASSERT_TRUE(RunUntil([&] { return !player.IsAnalysing(); }));
    EXPECT_NEAR(player.maxGain.load(), 2.0f, 0.1f);
    const VolumeList levels = player.GetVolumeData();
    ASSERT_EQ(levels.size(), 100u);
    EXPECT_NEAR(levels[25].first, 0.25 * 32768, 0.05 * 0.25 * 32768);
    EXPECT_NEAR(levels[75].first, 0.5 * 32768, 0.05 * 0.5 * 32768);
    EXPECT_EQ(levels[75].first, levels[75].second);
    ASSERT_TRUE(player.Play(0));
    EXPECT_GT(Peak(out.PullFor(100)), 0.2f);
    player.Stop(0);
}

// Destroying a player, or loading another file, mid-analysis ends every
// analysis thread first; nothing is left running and nothing touches the
// player.
TEST_F(Analysis, EndingMidAnalysisIsCleanAndLeavesNoThread)
{
    const std::string longFile = Tone("long", 0.5f, 600.0, 2, 44100, fixtures::Format::Wav16);
    // nothing loud in it: the trim reads it to its end
    const std::string quietFile = Tone("quiet", 0.05f, 600.0, 1, 8000, fixtures::Format::Wav16);
    const std::string shortFile = Tone("short", 0.25f, 1.0, 2, 44100, fixtures::Format::Wav16);
    // The audio layer may start threads of its own on demand (reading
    // ahead, syncs); one load and play first lets them come, and the bound
    // leaves none of the two analyses' threads room to stay.
    {
        bassplayer warm(owner, out.output);
        ASSERT_TRUE(warm.LoadFile(shortFile, "w", false, false, false, 0, 0));
        ASSERT_TRUE(warm.Play(0));
        out.Pull(20);
        warm.Stop(0);
    }
    ProcessEventsFor(50);
    const int before = ThreadCount();
    const int layerThreads = 0;
    for (int round = 0; round < 3; ++round) {
        auto player = std::make_unique<bassplayer>(owner, out.output);
        ASSERT_TRUE(player->LoadFile(round == 1 ? quietFile : longFile, "l", true, true, true, 0, 0));
        EXPECT_TRUE(player->IsAnalysing());
        wxMilliSleep(20 * round);
        const bassplayer* gone = player.get();
        EXPECT_TRUE(bassplayer::IsListed(gone));
        player.reset();
        EXPECT_FALSE(bassplayer::IsListed(gone));
        EXPECT_TRUE(ThreadsAtMostWithin(before + layerThreads, 100))
            << ThreadCount() << " threads, " << before + layerThreads << " expected";
    }
    // The gain analyses ended by the destruction report nothing, so no
    // report comes after its player is gone.
    owner->got.clear();
    ProcessEventsFor(50);
    EXPECT_EQ(owner->got, std::vector<std::string>{});
    // a new load ends the running analyses and starts them on the new file
    bassplayer player(owner, out.output);
    ASSERT_TRUE(player.LoadFile(longFile, "l", false, true, true, 0, 0));
    wxMilliSleep(30);
    ASSERT_TRUE(player.LoadFile(shortFile, "s", false, true, true, 0, 0));
    ASSERT_TRUE(RunUntil([&] { return !player.IsAnalysing(); }));
    EXPECT_EQ(player.GetVolumeData().size(), 50u);
    EXPECT_NEAR(player.maxGain.load(), 4.0f, 0.01f);
    // restarting the gain analysis ends the running one, which reports nothing
    owner->got.clear();
    ASSERT_TRUE(player.LoadFile(longFile, "l", false, true, false, 0, 0));
    player.StartAutoGain(true);
    ASSERT_TRUE(RunUntil([&] { return !player.IsAnalysing(); }, 60000));
    ProcessEventsFor(20);
    EXPECT_EQ(owner->Count("maxgaincalculated"), 1u);
    // a finished analysis' thread is gone within moments, joined or not
    EXPECT_TRUE(RunUntil([&] { return ThreadCount() <= before + layerThreads; }));
}

// A load right after another started its gain analysis ends that analysis
// first: its gain, even a partial one, is never the new file's. Stopped, it
// reports nothing; one that ended before reports with the player knowing no
// gain yet.
TEST_F(Analysis, ALoadRightAfterAnAnalysisStartedGetsNoneOfItsGain)
{
    const std::string a = Tone("gainA", 0.5f, 60.0, 2, 44100, fixtures::Format::Wav16);
    const std::string b = Tone("gainB", 0.25f, 1.0, 2, 44100, fixtures::Format::Wav16);
    for (int waitMs : {0, 5, 30}) {
        SCOPED_TRACE(waitMs);
        bassplayer player(owner, out.output);
        std::vector<float> reported;
        owner->onEvent = [&](wxCommandEvent& e) {
            if (e.GetString() == "maxgaincalculated" && bassplayer::IsListed(e.GetEventObject()))
                reported.push_back(player.maxGain.load());
        };
        ASSERT_TRUE(player.LoadFile(a, "a", false, true, false, 0, 0));
        wxMilliSleep(waitMs);
        ASSERT_TRUE(player.LoadFile(b, "b", false, false, false, 0, 0));
        EXPECT_FLOAT_EQ(player.maxGain.load(), -1.0f);
        EXPECT_FLOAT_EQ(player.GetGain(), 1.0f);
        ProcessEventsFor(50);
        EXPECT_LE(reported.size(), 1u);
        for (float gain : reported) EXPECT_FLOAT_EQ(gain, -1.0f);
        owner->onEvent = nullptr;
    }
}

// A gain analysis started again while one runs stops the first, which has
// read only part of the file: a quiet head, whose gain would lift the loud
// tail far past full scale on air. The stopped one applies, stores and
// reports nothing; the gain never exceeds what the whole file gives.
TEST_F(Analysis, AGainAnalysisStoppedByAnotherSetsNothing)
{
    constexpr int kRate = 8000;
    std::vector<float> v(size_t(kRate) * 602, 0.01f);  // ten minutes quiet, then two seconds loud
    for (size_t n = 0; n < v.size(); ++n) v[n] *= n % 2 ? 1.0f : -1.0f;
    for (size_t n = size_t(kRate) * 600; n < v.size(); ++n) v[n] *= 50.0f;
    const std::string file = fixtures::write("quiet-head", fixtures::Format::Wav16, v, 1, kRate);
    for (int waitMs : {0, 20}) {
        SCOPED_TRACE(waitMs);
        bassplayer player(owner, out.output);
        ASSERT_TRUE(player.LoadFile(file, "q", false, false, false, 0, 0));
        std::vector<float> reported;
        owner->onEvent = [&](wxCommandEvent& e) {
            if (e.GetString() == "maxgaincalculated" && bassplayer::IsListed(e.GetEventObject()))
                reported.push_back(player.maxGain.load());
        };
        std::vector<float> gains;
        player.StartAutoGain(false);
        wxMilliSleep(waitMs);
        player.StartAutoGain(false);
        gains.push_back(player.GetGain());
        gains.push_back(player.maxGain.load());
        ASSERT_TRUE(RunUntil([&] {
            gains.push_back(player.GetGain());
            return !player.IsAnalysing() && !reported.empty();
        }));
        ProcessEventsFor(20);
        const float final = player.maxGain.load();
        EXPECT_NEAR(final, 2.0f, 0.01f);
        EXPECT_FLOAT_EQ(player.GetGain(), final);
        EXPECT_LE(*std::max_element(gains.begin(), gains.end()), final) << "a partial gain was applied or stored";
        EXPECT_EQ(reported, std::vector<float>{final});
        owner->onEvent = nullptr;
    }
}

// An owner may delete the player when it hears "file_load_completed";
// nothing of the load touches the player after that, and no analysis is
// started for it.
TEST_F(Analysis, OwnerDeletingThePlayerOnLoadCompletedEndsTheLoad)
{
    const std::string file = Tone("deleted", 0.5f, 2.0, 2, 44100, fixtures::Format::Wav16);
    bassplayer* player = new bassplayer(owner, out.output);
    owner->onEvent = [&](wxCommandEvent& e) {
        if (e.GetString() == "file_load_completed" && bassplayer::IsListed(e.GetEventObject())) {
            delete player;
            player = nullptr;
        }
    };
    EXPECT_TRUE(player->LoadFile(file, "d", false, true, true, 0, 0));
    EXPECT_EQ(player, nullptr);
    owner->onEvent = nullptr;
    ProcessEventsFor(100);
    EXPECT_EQ(owner->Count("maxgaincalculated"), 0u);
}

}  // namespace
