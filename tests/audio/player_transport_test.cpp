// The file player's transport on a virtual output pulled in decode mode:
// fades, pause and stop notifications, the sample-exact loop, the end at
// the end point (also without one and through a tempo stream), waiting
// loads and the timer that runs only while there is something to complete.
#include <gtest/gtest.h>

#include "player_support.h"

using namespace playertest;

namespace {

constexpr int kFrameBytes = 8;  // stereo float

class Transport : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { InitAudioSystem(); }
    void TearDown() override { wxGetApp().playingPlayers.clear(); }

    Owner* owner = new Owner;
    Output out;
    ~Transport() override { owner->Destroy(); }
};

// The left samples of an interleaved block.
std::vector<float> Left(const std::vector<float>& v)
{
    std::vector<float> l;
    for (size_t i = 0; i < v.size(); i += 2) l.push_back(v[i]);
    return l;
}

float RampAt(long frame) { return float(frame % 40000 + 1) / 80000.0f; }

TEST_F(Transport, FadeInReachesFullVolumeAfterItsTime)
{
    bassplayer player(owner, out.output);
    ASSERT_TRUE(player.LoadFile(Tone("full", 0.5f, 3.0), "t", false, false, false, 0, 0));
    ASSERT_TRUE(player.Play(300));
    // The fade runs on the wall clock, the pull does not: on a loaded machine
    // tens of ms of the fade may pass before the first block. Without a fade
    // the block would be at the full 0.5.
    std::vector<float> first = out.Pull(10);
    EXPECT_LT(Peak(first), 0.25f);
    std::vector<float> rest = out.PullFor(450);
    const size_t tail = rest.size() - size_t(outputVirtual::kRate / 10) * 2;  // last 100 ms
    EXPECT_NEAR(Peak(rest, tail), 0.5f, 0.01f);

    // Play at once: full volume from the first block
    player.Stop(0);
    ASSERT_TRUE(player.Play(0));
    EXPECT_NEAR(Peak(out.Pull(20)), 0.5f, 0.01f);
    // a second start while playing is refused
    EXPECT_FALSE(player.Play(0));
    EXPECT_EQ(wxGetApp().playingPlayers, std::vector<bassplayer*>{&player});
}

// Each sequence of transport calls ends with exactly the notifications
// given, in order, and leaves the player idle and unlisted.
TEST_F(Transport, PauseAndStopEndWithOneNotificationEach)
{
    struct Step
    {
        char op;  // 'p' pause, 's' stop, 'P' play
        int fadeMs;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"pause at once", {{'p', 0}}, {"pause"}},
        {"stop at once", {{'s', 0}}, {"stop"}},
        {"pause with fade", {{'p', 100}}, {"pause"}},
        {"stop with fade", {{'s', 100}}, {"stop"}},
        {"stop during a pause fade", {{'p', 300}, {'s', 50}}, {"stop"}},
        {"pause during a stop fade", {{'s', 300}, {'p', 50}}, {"pause"}},
        {"stop at once during a pause fade", {{'p', 300}, {'s', 0}}, {"stop"}},
        {"play takes a fade back, then stop", {{'s', 300}, {'P', 0}, {'s', 0}}, {"stop"}},
    };
    bassplayer player(owner, out.output);
    ASSERT_TRUE(player.LoadFile(Tone("tone5", 0.5f, 5.0), "t", false, false, false, 0, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner->got.clear();
        ASSERT_TRUE(player.Play(0));
        out.Pull(20);
        for (const Step& s : c.steps) {
            bool done = false;
            if (s.op == 'p') done = player.Pause(s.fadeMs);
            if (s.op == 's') done = player.Stop(s.fadeMs);
            if (s.op == 'P') done = player.Play(s.fadeMs);
            EXPECT_TRUE(done);
            out.PullFor(20);
        }
        EXPECT_TRUE(RunUntil([&] { return !player.IsPlaying(); }));
        out.PullFor(400);  // nothing more may follow
        EXPECT_EQ(owner->got, c.expected);
        EXPECT_FALSE(player.IsPlaying());
        EXPECT_FALSE(player.IsStopping());
        EXPECT_TRUE(wxGetApp().playingPlayers.empty());
        EXPECT_FALSE(player.IsTimerRunning());
        EXPECT_EQ(Peak(out.Pull(20)), 0.0f);
        player.Stop(0);
    }
}

TEST_F(Transport, PauseResumesWhereItWasAndStopRewinds)
{
    bassplayer player(owner, out.output);
    const std::string ramp = Ramp(2.0);
    ASSERT_TRUE(player.LoadFile(ramp, "r", false, false, false, 8000 * kFrameBytes, 0));
    ASSERT_TRUE(player.Play(0));
    out.Pull(100);
    player.Pause(0);
    const uint64_t paused = player.GetPosition().first;
    EXPECT_GT(paused, 8000u * kFrameBytes);
    ASSERT_TRUE(player.Play(0));
    EXPECT_FLOAT_EQ(out.Pull(1)[0], RampAt(long(paused / kFrameBytes)));
    player.Stop(0);
    EXPECT_EQ(player.GetPosition().first, 8000u * kFrameBytes);
    ASSERT_TRUE(player.Play(0));
    EXPECT_FLOAT_EQ(out.Pull(1)[0], RampAt(8000));
    // stop on an idle player still reports
    player.Stop(0);
    owner->got.clear();
    player.Stop(0);
    EXPECT_EQ(owner->got, std::vector<std::string>{"stop"});
}

// The loop jumps back in the mixing step: every sample from the start to
// the end point, again and again, nothing missing, nothing doubled.
TEST_F(Transport, LoopRestartsAtTheStartPointSampleExact)
{
    bassplayer player(owner, out.output);
    const long start = 1000, end = 1000 + 4567;
    ASSERT_TRUE(player.LoadFile(Ramp(1.0), "r", false, false, false, start * kFrameBytes, end * kFrameBytes));
    player.SetLoop(true);
    out.Pull(10);  // a new output ramps its own volume in over its first block
    owner->got.clear();
    ASSERT_TRUE(player.Play(0));
    std::vector<float> all;
    for (int i = 0; i < 20; ++i) {  // 7 ms blocks, so the jumps fall inside them
        std::vector<float> b = out.Pull(7);
        all.insert(all.end(), b.begin(), b.end());
    }
    const std::vector<float> left = Left(all);
    ASSERT_GT(left.size(), size_t(end - start) * 2);
    long mismatches = 0;
    for (size_t i = 0; i < left.size(); ++i)
        if (left[i] != RampAt(start + long(i) % (end - start))) {
            if (mismatches < 5) ADD_FAILURE() << "frame " << i << ": " << left[i] << " expected "
                                              << RampAt(start + long(i) % (end - start));
            ++mismatches;
        }
    EXPECT_EQ(mismatches, 0);
    ProcessEventsFor(20);
    EXPECT_TRUE(owner->got.empty());

    // loop off: the pass that runs now ends with "end"
    player.SetLoop(false);
    out.Pull(100);
    EXPECT_TRUE(RunUntil([&] { return owner->Count("end") == 1; }));
}

// A player at rest stands at its start point, wherever the start point is
// moved: the next Play begins there. One paused keeps its place.
TEST_F(Transport, PlayBeginsAtAStartPointMovedAtRest)
{
    struct Case
    {
        const char* name;
        char before;      // 'l' only loaded, 's' played and stopped, 'p' played and paused
        long newStart;    // frames; the load's start point is 8000
        long firstHeard;  // frames; -1: where it paused
    };
    const Case cases[] = {
        {"loaded, start moved earlier", 'l', 2000, 2000},
        {"loaded, start moved later", 'l', 12000, 12000},
        {"stopped, start moved earlier", 's', 2000, 2000},
        {"paused, start moved earlier", 'p', 2000, -1},
    };
    const std::string ramp = Ramp(1.0);
    out.Pull(10);  // a new output ramps its own volume in over its first block
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bassplayer player(owner, out.output);
        ASSERT_TRUE(player.LoadFile(ramp, "r", false, false, false, 8000 * kFrameBytes, 0));
        if (c.before != 'l') {
            ASSERT_TRUE(player.Play(0));
            out.Pull(10);
            c.before == 's' ? player.Stop(0) : player.Pause(0);
        }
        const uint64_t rest = player.GetPosition().first;
        player.SetStartPosition(uint64_t(c.newStart) * kFrameBytes);
        const long expected = c.firstHeard < 0 ? long(rest / kFrameBytes) : c.firstHeard;
        EXPECT_EQ(player.GetPosition().first, uint64_t(expected) * kFrameBytes);
        ASSERT_TRUE(player.Play(0));
        EXPECT_FLOAT_EQ(out.Pull(1)[0], RampAt(expected));
        player.Stop(0);
    }
}

// Nothing past the end point is heard, and "end" comes once.
TEST_F(Transport, EndStopsAtTheEndPointAndReportsOnce)
{
    const std::string ramp = Ramp(1.0);
    struct Case
    {
        const char* name;
        long start, end;  // frames; end 0 = no end point
        float tempo;
    };
    const Case cases[] = {
        {"end point", 500, 3000, 0.0f},
        {"no end point: the length", 90000, 0, 0.0f},
        {"through a tempo stream", 500, 30000, 25.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner->got.clear();
        bassplayer player(owner, out.output);
        ASSERT_TRUE(player.LoadFile(ramp, "r", false, false, false, uint64_t(c.start) * kFrameBytes,
                                    uint64_t(c.end) * kFrameBytes));
        if (c.tempo != 0.0f) player.SetTempo(c.tempo);
        owner->got.clear();
        ASSERT_TRUE(player.Play(0));
        std::vector<float> all;
        for (int i = 0; i < 80; ++i) {
            std::vector<float> b = out.Pull(10);
            all.insert(all.end(), b.begin(), b.end());
        }
        const std::vector<float> left = Left(all);
        size_t sounding = 0;
        float last = 0;
        for (float v : left)
            if (v != 0.0f) ++sounding, last = v;
        const long endFrame = c.end ? c.end : 96000;
        if (c.tempo == 0.0f) {
            EXPECT_EQ(sounding, size_t(endFrame - c.start));
            EXPECT_FLOAT_EQ(last, RampAt(endFrame - 1));
        } else {
            // faster: fewer frames, and nothing beyond the end point's level
            EXPECT_LT(sounding, size_t(endFrame - c.start));
            EXPECT_GT(sounding, size_t(endFrame - c.start) * 3 / 4);
            EXPECT_LT(Peak(left), RampAt(endFrame - 1) + 0.01f);
        }
        EXPECT_TRUE(RunUntil([&] { return owner->Count("end") == 1; }));
        ProcessEventsFor(50);
        EXPECT_EQ(owner->got, std::vector<std::string>{"end"});
        EXPECT_FALSE(player.IsPlaying());
        EXPECT_FALSE(player.IsTimerRunning());
        EXPECT_EQ(player.GetPosition().first, uint64_t(c.start) * kFrameBytes);
    }
}

// A 44.1 kHz track in the 96 kHz mix, at any tempo, is heard up to its end
// point and not beyond, and "end" comes once, after that: the mix is pulled
// a block at a time with the player's timer running between blocks, as a
// sound card's thread and the window's thread do. The file rises to its
// loudest at the end point and is far louder after it.
TEST_F(Transport, AnEndPointIsHeardToItsLastFrameAndNothingBeyondAtAnyTempo)
{
    constexpr int kRate = 44100;
    constexpr long kEnd = 22050, kRise = 2000;
    std::vector<float> v(size_t(kEnd + kRate / 2) * 2);
    for (long n = 0; n < long(v.size() / 2); ++n) {
        const float x = n >= kEnd            ? 0.9f
                        : n < kEnd - kRise ? 0.05f
                                           : 0.05f + 0.2f * float(n - (kEnd - kRise) + 1) / float(kRise);
        v[size_t(n) * 2] = v[size_t(n) * 2 + 1] = x;
    }
    const std::string file = fixtures::write("endrise", fixtures::Format::WavFloat, v, 2, kRate);
    for (float tempo : {-20.0f, 0.0f, 25.0f}) {
        SCOPED_TRACE(tempo);
        owner->got.clear();
        bassplayer player(owner, out.output);
        ASSERT_TRUE(player.LoadFile(file, "e", false, false, false, 0, uint64_t(kEnd) * kFrameBytes));
        if (tempo != 0.0f) player.SetTempo(tempo);
        owner->got.clear();
        ASSERT_TRUE(player.Play(0));
        std::vector<float> heard;
        // the track lasts well under a second at these tempos
        for (int i = 0; i < 500 && owner->Count("end") == 0; ++i) {
            const std::vector<float> b = out.Pull(10);
            heard.insert(heard.end(), b.begin(), b.end());
            ProcessEventsFor(3);
        }
        ASSERT_EQ(owner->Count("end"), 1u);
        const float last = Peak(Left(heard));
        EXPECT_GT(last, 0.24f) << "the last of the track before the end point was not heard";
        EXPECT_LT(last, 0.4f) << "the track after the end point was heard";
        EXPECT_EQ(Peak(out.Pull(100)), 0.0f) << "heard after the end";
        ProcessEventsFor(20);
        EXPECT_EQ(owner->got, std::vector<std::string>{"end"});
    }
}

// A tempo change while the player plays is heard within two blocks: the
// position runs faster by the factor, the remaining time shrinks by it, and
// the change makes no click.
TEST_F(Transport, TempoChangeWhilePlayingTakesEffectAtOnceWithoutAClick)
{
    constexpr int kRate = 44100;
    std::vector<float> v(size_t(kRate) * 5 * 2);
    for (size_t n = 0; n < v.size() / 2; ++n)
        v[2 * n] = v[2 * n + 1] = float(0.5 * std::sin(2 * M_PI * 1000.0 * double(n) / kRate));
    const std::string tone = fixtures::write("tone1k", fixtures::Format::WavFloat, v, 2, kRate);
    bassplayer player(owner, out.output);
    ASSERT_TRUE(player.LoadFile(tone, "t", false, false, false, 0, 0));
    ASSERT_TRUE(player.Play(0));

    std::vector<float> heard;
    std::vector<uint64_t> positions;
    auto pull = [&](int blocks) {
        for (int i = 0; i < blocks; ++i) {
            const std::vector<float> b = out.Pull(10);
            heard.insert(heard.end(), b.begin(), b.end());
            positions.push_back(player.GetPosition().first);
        }
    };
    pull(50);
    const size_t change = positions.size() - 1;
    const double remainingBefore = player.GetRemainingSeconds();
    player.SetTempo(20.0f);
    EXPECT_NEAR(player.GetRemainingSeconds(), remainingBefore / 1.2, 0.005);
    pull(50);

    // Bytes a block the position moves, fitted over count blocks from block
    // first on: the output reads the file ahead in chunks, so the position
    // moves in steps, not evenly.
    auto rate = [&](size_t first, size_t count) {
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (size_t i = 0; i < count; ++i) {
            const double x = double(i), y = double(positions[first + i]);
            sx += x, sy += y, sxx += x * x, sxy += x * y;
        }
        const double n = double(count);
        return (n * sxy - sx * sy) / (n * sxx - sx * sx);
    };
    const double normal = rate(change - 39, 40);
    EXPECT_NEAR(normal, 441 * kFrameBytes, 441 * kFrameBytes * 0.02);
    // from the third block after the change on (20 ms), the faster rate
    EXPECT_NEAR(rate(change + 2, 48) / normal, 1.2, 0.02);
    // the remaining time then falls as time is played
    const double remainingLater = player.GetRemainingSeconds();
    pull(10);
    EXPECT_NEAR(remainingLater - player.GetRemainingSeconds(), 0.1, 0.01);

    // The tone's own largest step between samples at the output's rate;
    // the change must not add a larger one.
    const double ownStep = 0.5 * 2 * M_PI * 1000.0 / outputVirtual::kRate;
    const std::vector<float> left = Left(heard);
    double maxStep = 0;
    for (size_t i = 1; i < left.size(); ++i) maxStep = std::max(maxStep, double(std::fabs(left[i] - left[i - 1])));
    EXPECT_LT(maxStep, ownStep * 1.05);
    player.Stop(0);
}

// A position at or past the end point is the end, however it got there: the
// player ends (or, looping, goes round once) at once, and nothing past the
// end point is heard after it. Without it the end sync, which only looks
// ahead, never comes: the cut part plays and the player hangs as playing.
TEST_F(Transport, APositionAtOrPastTheEndPointIsTheEnd)
{
    const std::string ramp = Ramp(1.0);
    constexpr long kStart = 500, kEnd = 30000;  // frames; the ramp repeats from 40000
    struct Case
    {
        const char* name;
        bool loop;
        std::function<void(bassplayer&)> act;  // 100 ms into the play
        long end;                              // the end point after the act
        std::vector<std::string> expected;     // notifications after the act
    };
    const auto seekTo = [](long frame) {
        return [frame](bassplayer& p) { p.SetPosition(uint64_t(frame) * kFrameBytes); };
    };
    const auto endAt = [](long frame) {
        return [frame](bassplayer& p) { p.SetEndPosition(uint64_t(frame) * kFrameBytes); };
    };
    const Case cases[] = {
        {"seek past the end point", false, seekTo(35000), kEnd, {"end"}},
        {"seek to exactly the end point", false, seekTo(kEnd), kEnd, {"end"}},
        {"end point moved before the position", false, endAt(5000), 5000, {"end"}},
        {"paused, sought past the end point, played again", false,
         [](bassplayer& p) {
             p.Pause(0);
             p.SetPosition(35000 * kFrameBytes);
             EXPECT_TRUE(p.Play(0));
         },
         kEnd, {"pause", "end"}},
        {"seek past the end point, looping", true, seekTo(35000), kEnd, {}},
        {"seek to exactly the end point, looping", true, seekTo(kEnd), kEnd, {}},
        {"end point moved before the position, looping", true, endAt(5000), 5000, {}},
    };
    out.Reach();
    out.Pull(10);  // a new output ramps its own volume in over its first block
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bassplayer player(owner, out.output);
        ASSERT_TRUE(player.LoadFile(ramp, "r", false, false, false, kStart * kFrameBytes, kEnd * kFrameBytes));
        player.SetLoop(c.loop);
        ASSERT_TRUE(player.Play(0));
        out.Pull(100);
        owner->got.clear();
        c.act(player);
        // as long as the rest of the loop: one jump back at most
        const std::vector<float> after = Left(out.Pull(40));
        if (c.loop) {
            ASSERT_FALSE(after.empty());
            for (size_t i = 0; i < after.size(); ++i)
                if (after[i] != RampAt(kStart + long(i))) {
                    ADD_FAILURE() << "frame " << i << " after: " << after[i] << ", not the loop from its start";
                    break;
                }
            ProcessEventsFor(20);
            EXPECT_TRUE(player.IsPlaying());
        } else {
            EXPECT_LE(Peak(after), RampAt(c.end - 1)) << "heard past the end point";
            EXPECT_TRUE(RunUntil([&] { return owner->Count("end") == 1; }));
            ProcessEventsFor(20);
            EXPECT_FALSE(player.IsPlaying());
            EXPECT_TRUE(wxGetApp().playingPlayers.empty());
            EXPECT_EQ(player.GetPosition().first, uint64_t(kStart) * kFrameBytes);
            EXPECT_EQ(Peak(out.Pull(20)), 0.0f);
        }
        EXPECT_EQ(owner->got, c.expected);
        player.Stop(0);
    }
}

// Every state of the transport by every event: the notifications given,
// in order, and where the player stands afterwards. One notification for
// each change and none after a stop; a fade or an end left over from before
// never cuts a later play.
TEST_F(Transport, EveryStateByEveryEvent)
{
    constexpr long kStart = 8000, kEnd = kStart + 24000;  // frames: 250 ms between the points
    constexpr int kLongFade = 20000;                      // still fading whatever comes
    enum class From { Idle, Paused, Playing, Pausing, Stopping, Ended };
    // Start, Kept (where the event found it), Later (on from there, before
    // the end point), EndPoint: at rest there; Plays: heard, playing on.
    enum class At { Start, Kept, Later, EndPoint, Plays };
    struct Case
    {
        From from;
        const char* event;
        std::function<void(bassplayer&)> act;
        std::vector<std::string> expected;
        At at;
    };
    const std::string ramp = Ramp(1.0), other = Ramp(0.9);
    // Plays on, the mix pulled as a sound card would, a block at a time.
    const auto playOn = [&](int ms) {
        for (int t = 0; t < ms; t += 10) {
            out.Pull(10);
            ProcessEventsFor(1);
        }
    };
    using Act = std::function<void(bassplayer&)>;
    // first, then on past the end point
    const auto thenToTheEnd = [&](Act first) {
        return [&playOn, first](bassplayer& p) {
            first(p);
            playOn(300);
        };
    };
    const Act toTheEnd = thenToTheEnd([](bassplayer&) {});
    const Act newFile = [&](bassplayer& p) {
        EXPECT_TRUE(p.LoadOrQueue(other, "o", false, false, false, kStart * kFrameBytes, kEnd * kFrameBytes));
    };
    const Case cases[] = {
        {From::Idle, "play", [](bassplayer& p) { EXPECT_TRUE(p.Play(0)); }, {}, At::Plays},
        {From::Idle, "pause at once", [](bassplayer& p) { p.Pause(0); }, {"pause"}, At::Start},
        {From::Idle, "pause with a fade", [](bassplayer& p) { p.Pause(100); }, {"pause"}, At::Start},
        {From::Idle, "stop at once", [](bassplayer& p) { p.Stop(0); }, {"stop"}, At::Start},
        {From::Idle, "stop with a fade", [](bassplayer& p) { p.Stop(100); }, {"stop"}, At::Start},
        {From::Idle, "stop with a fade, then play",
         [](bassplayer& p) {
             p.Stop(100);
             EXPECT_TRUE(p.Play(0));
         },
         {}, At::Plays},
        {From::Idle, "a new file", newFile, {"file_load_completed"}, At::Start},
        {From::Paused, "play", [](bassplayer& p) { EXPECT_TRUE(p.Play(0)); }, {}, At::Plays},
        {From::Paused, "pause at once", [](bassplayer& p) { p.Pause(0); }, {"pause"}, At::Kept},
        {From::Paused, "stop at once", [](bassplayer& p) { p.Stop(0); }, {"stop"}, At::Start},
        {From::Paused, "a new file", newFile, {"file_load_completed"}, At::Start},
        {From::Playing, "play", [](bassplayer& p) { EXPECT_FALSE(p.Play(0)); }, {}, At::Plays},
        {From::Playing, "pause at once", [](bassplayer& p) { p.Pause(0); }, {"pause"}, At::Kept},
        {From::Playing, "pause with a fade", [](bassplayer& p) { p.Pause(100); }, {"pause"}, At::Later},
        {From::Playing, "stop at once", [](bassplayer& p) { p.Stop(0); }, {"stop"}, At::Start},
        {From::Playing, "stop with a fade", [](bassplayer& p) { p.Stop(100); }, {"stop"}, At::Start},
        {From::Playing, "a seek inside the points", [](bassplayer& p) { p.SetPosition((kStart + 2000) * kFrameBytes); },
         {}, At::Plays},
        {From::Playing, "a seek past the end point", [](bassplayer& p) { p.SetPosition((kEnd + 1000) * kFrameBytes); },
         {"end"}, At::Start},
        {From::Playing, "the end point", toTheEnd, {"end"}, At::Start},
        {From::Playing, "the end point, looping", thenToTheEnd([](bassplayer& p) { p.SetLoop(true); }), {},
         At::Plays},
        {From::Playing, "a new file, then the end point", thenToTheEnd(newFile), {"end", "file_load_completed"},
         At::Start},
        {From::Pausing, "play", [](bassplayer& p) { EXPECT_TRUE(p.Play(0)); }, {}, At::Plays},
        {From::Pausing, "pause at once", [](bassplayer& p) { p.Pause(0); }, {"pause"}, At::Kept},
        {From::Pausing, "stop at once", [](bassplayer& p) { p.Stop(0); }, {"stop"}, At::Start},
        {From::Pausing, "the end point", toTheEnd, {"end"}, At::Start},
        {From::Stopping, "play", [](bassplayer& p) { EXPECT_TRUE(p.Play(0)); }, {}, At::Plays},
        {From::Stopping, "pause at once", [](bassplayer& p) { p.Pause(0); }, {"pause"}, At::Kept},
        {From::Stopping, "stop at once", [](bassplayer& p) { p.Stop(0); }, {"stop"}, At::Start},
        {From::Stopping, "the end point", toTheEnd, {"end", "stop"}, At::Start},
        {From::Stopping, "the end point, played again from its notice",
         thenToTheEnd([&](bassplayer& p) {
             owner->onEvent = [&p](wxCommandEvent& e) {
                 if (e.GetString() == "end") {
                     EXPECT_TRUE(p.Play(0));
                 }
             };
         }),
         {"end"}, At::Plays},
        // the end point reached in the mix, its notice not given yet
        {From::Ended, "pause at once", [](bassplayer& p) { p.Pause(0); }, {"pause"}, At::EndPoint},
        {From::Ended, "stop at once", [](bassplayer& p) { p.Stop(0); }, {"stop"}, At::Start},
        {From::Ended, "stop with a fade", [](bassplayer& p) { p.Stop(100); }, {"stop"}, At::Start},
        {From::Ended, "rewound", [](bassplayer& p) { p.Rewind(); }, {}, At::Plays},
        {From::Ended, "looping", [](bassplayer& p) { p.SetLoop(true); }, {}, At::Plays},
        {From::Ended, "nothing more", [](bassplayer&) {}, {"end"}, At::Start},
    };
    out.Pull(10);  // a new output ramps its own volume in over its first block
    const char* const fromNames[] = {"idle", "paused", "playing", "pausing", "stopping", "ended"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(fromNames[int(c.from)]) + ", " + c.event);
        bassplayer player(owner, out.output);
        ASSERT_TRUE(player.LoadFile(ramp, "r", false, false, false, kStart * kFrameBytes, kEnd * kFrameBytes));
        if (c.from != From::Idle) {
            ASSERT_TRUE(player.Play(0));
            // the end point lies 250 ms on: the ended player has passed it in
            // the mix, and its timer has not run since
            out.Pull(c.from == From::Ended ? 300 : 50);
        }
        if (c.from == From::Paused) player.Pause(0);
        if (c.from == From::Pausing) player.Pause(kLongFade);
        if (c.from == From::Stopping) player.Stop(kLongFade);
        owner->got.clear();
        const uint64_t before = player.GetPosition().first;
        c.act(player);
        // until at rest with nothing left to complete, or playing on; no
        // faster than the fades, which run on the wall clock
        for (int i = 0; i < 3000; ++i) {
            out.Pull(10);
            ProcessEventsFor(10);
            if (!player.IsTimerRunning()) break;
            if (c.at == At::Plays && i >= 10 && !player.IsPausing() && !player.IsStopping()) break;
        }
        ProcessEventsFor(20);  // nothing more may come
        owner->onEvent = nullptr;
        EXPECT_EQ(owner->got, c.expected);
        const std::vector<bassplayer*>& listed = wxGetApp().playingPlayers;
        const uint64_t at = player.GetPosition().first;
        if (c.at == At::Plays) {
            EXPECT_TRUE(player.IsPlaying());
            EXPECT_FALSE(player.IsStopping());
            EXPECT_FALSE(player.IsPausing());
            EXPECT_EQ(std::count(listed.begin(), listed.end(), &player), 1);
            EXPECT_GT(Peak(out.Pull(10)), 0.0f) << "not heard";
        } else {
            EXPECT_FALSE(player.IsPlaying());
            EXPECT_FALSE(player.IsTimerRunning());
            EXPECT_EQ(std::count(listed.begin(), listed.end(), &player), 0);
            EXPECT_EQ(Peak(out.Pull(10)), 0.0f) << "heard at rest";
        }
        switch (c.at) {
            case At::Start: EXPECT_EQ(at, uint64_t(kStart) * kFrameBytes); break;
            case At::Kept: EXPECT_EQ(at, before); break;
            case At::Later:
                EXPECT_GT(at, before);
                EXPECT_LT(at, uint64_t(kEnd) * kFrameBytes);
                break;
            case At::EndPoint: EXPECT_EQ(at, uint64_t(kEnd) * kFrameBytes); break;
            case At::Plays: break;
        }
        player.Stop(0);
    }
}

TEST_F(Transport, EndDuringAStopFadeReportsEndThenStop)
{
    bassplayer player(owner, out.output);
    ASSERT_TRUE(player.LoadFile(Ramp(1.0), "r", false, false, false, 0, 2000 * kFrameBytes));
    owner->got.clear();
    ASSERT_TRUE(player.Play(0));
    player.Stop(300);
    out.Pull(100);
    EXPECT_TRUE(RunUntil([&] { return owner->got.size() == 2; }));
    EXPECT_EQ(owner->got, (std::vector<std::string>{"end", "stop"}));
}

TEST_F(Transport, ALoadWaitsBehindPlaybackAndOnlyTheLastRequestLoads)
{
    const std::string a = Tone("qa", 0.5f, 3.0), b = Tone("qb", 0.25f, 2.0), c = Tone("qc", 0.1f, 1.0);
    bassplayer player(owner, out.output);
    EXPECT_FALSE(player.IsTimerRunning());  // an idle player costs nothing
    ASSERT_TRUE(player.LoadOrQueue(a, "a", false, false, false, 0, 0));
    EXPECT_FALSE(player.IsTimerRunning());
    ASSERT_TRUE(player.Play(0));
    EXPECT_TRUE(player.IsTimerRunning());
    owner->got.clear();
    EXPECT_TRUE(player.LoadOrQueue(b, "b", false, false, false, 0, 0));
    EXPECT_FALSE(player.LoadOrQueue("/nonexistent/x.wav", "x", false, false, false, 0, 0));
    EXPECT_TRUE(player.LoadOrQueue(c, "c", false, false, false, 0, 0));
    EXPECT_TRUE(owner->got.empty());
    EXPECT_EQ(player.GetDisplayName(), "a");

    // The request loads at a tick after "stop", never inside the stop.
    owner->onEvent = [&](wxCommandEvent& e) {
        if (e.GetString() == "stop") {
            EXPECT_EQ(player.GetDisplayName(), "a");
        }
    };
    player.Stop(0);
    EXPECT_TRUE(RunUntil([&] { return owner->Count("file_load_completed") == 1; }));
    owner->onEvent = nullptr;
    EXPECT_EQ(owner->got, (std::vector<std::string>{"stop", "file_load_completed"}));
    EXPECT_EQ(player.GetDisplayName(), "c");
    EXPECT_TRUE(player.IsLoaded());
    ProcessEventsFor(20);
    EXPECT_FALSE(player.IsTimerRunning());
}

TEST_F(Transport, PlayWithoutAStreamFailsQuietly)
{
    bassplayer player(owner, out.output);
    EXPECT_FALSE(player.Play(0));
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_TRUE(owner->got.empty());
    EXPECT_FALSE(player.IsTimerRunning());
}

}  // namespace
