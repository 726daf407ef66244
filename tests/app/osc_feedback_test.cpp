// OSC in a real main frame. The feedback batch: a whole show's batch in exact
// order, built directly and received over loopback UDP; the playlist lines,
// the playing states, the button groups' blanking, module numbering, and
// the timer's gate (OSC off, no showdeck, a showdeck being loaded).
#include <gtest/gtest.h>

#include <pthread.h>

#include "osc_fixture.h"

using namespace osctest;


// One idle playlist player, talkover off and one group of three idle
// buttons: 16 + 1 + 77 messages in this order, the same built here and as
// a surface receives them, texts in UTF-8.
TEST_F(OscFeedbackTest, WholeShowInExactOrder)
{
    ListPlayer(NewPlaylist("Show", {"Opening", "Café del Mar"}));
    Add<VeltamoModuleTalkover>("talkover");
    VeltamoModuleJinglePlayer* buttons = ButtonPlayer({"Jingles ♪"});
    Button(buttons, 0, "Intro", true);
    Button(buttons, 0, "Applaus", true);
    Button(buttons, 0, "Stille", false);

    Messages expected = {
        {"/pplayer_1/led_playing", "0"},
        {"/pplayer_1/labelActiveSongTime", " "},
        {"/pplayer_1/labelActiveSongTime/visible", "0"},
        {"/pplayer_1/labelActiveSongLabel", " "},
        {"/pplayer_1/labelActiveSongLabel/visible", "0"},
        {"/pplayer_1/labelPlaylist1", "Opening"},
        {"/pplayer_1/labelPlaylist2", "Caf\xC3\xA9 del Mar"},
        {"/pplayer_1/labelPlaylist3", " "},
        {"/pplayer_1/labelPlaylist4", " "},
        {"/pplayer_1/labelPlaylist5", " "},
        {"/pplayer_1/labelPlaylist6", " "},
        {"/pplayer_1/labelPlaylist7", " "},
        {"/pplayer_1/labelPlaylist8", " "},
        {"/pplayer_1/labelPlaylist9", " "},
        {"/pplayer_1/labelPlaylist10", " "},
        {"/pplayer_1/labelPlaylist11", " "},
        {"/talkover_1/toggle_talkover/color", "blue"},
        {"/jplayer_1/label_group/1", "Jingles \xE2\x99\xAA"},
        {"/jplayer_1/label_desc/1/1", "Intro"},
        {"/jplayer_1/label_time/1/1", "- 00:05"},
        {"/jplayer_1/trigger/1/1/color", "blue"},
        {"/jplayer_1/label_desc/1/2", "Applaus"},
        {"/jplayer_1/label_time/1/2", "- 00:05"},
        {"/jplayer_1/trigger/1/2/color", "blue"},
        {"/jplayer_1/label_desc/1/3", "Stille"},
        {"/jplayer_1/label_time/1/3", "- 00:00"},
        {"/jplayer_1/trigger/1/3/color", "blue"},
        {"/jplayer_1/led_playing/1", "0"},
    };
    for (int k = 4; k <= 25; ++k) {
        const std::string at = "/1/" + std::to_string(k);
        expected.push_back({"/jplayer_1/trigger" + at + "/visible", "0"});
        expected.push_back({"/jplayer_1/label_desc" + at, " "});
        expected.push_back({"/jplayer_1/label_time" + at, " "});
    }
    ASSERT_EQ(expected.size(), 94u);
    EXPECT_EQ(Batch(), expected);

    // The same batch from the frame's timer to a surface.
    Surface surface;
    ASSERT_GT(surface.port, 0);
    Connect(surface);
    frame->oscFeedbackTimer.Notify();
    EXPECT_EQ(surface.Receive(expected.size(), 3000), expected);

    // Later batches are built in the messages of those sent before: a longer
    // text in a message that held a short one, a batch that grows by an
    // empty group and one that shrinks back, each the same as if built from
    // nothing, here and at the surface.
    Messages longer = expected;
    longer[24].second = "Stille \xE2\x80\x94 eine lange Pause";
    Messages grown = longer;
    grown.push_back({"/jplayer_1/label_group/2", "Zwei"});
    grown.push_back({"/jplayer_1/led_playing/2", "0"});
    for (int k = 1; k <= 25; ++k) {
        const std::string at = "/2/" + std::to_string(k);
        grown.push_back({"/jplayer_1/trigger" + at + "/visible", "0"});
        grown.push_back({"/jplayer_1/label_desc" + at, " "});
        grown.push_back({"/jplayer_1/label_time" + at, " "});
    }
    vltButtonController* third = buttons->notebook->GetGroupPage(0)->GetButtonAt(2);
    const struct
    {
        const char* name;
        std::function<void()> change;
        const Messages& batch;
    } steps[] = {
        {"a longer text",
         [&] {
             ButtonData record = third->data;
             record.description = wxString::FromUTF8(longer[24].second.c_str());
             third->SetData(record);
         },
         longer},
        {"a group more", [&] { buttons->notebook->AddGroupPage("Zwei"); }, grown},
        {"the group gone again", [&] { buttons->notebook->DeletePage(1); }, longer},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        wxMilliSleep(200); // the sender is done with the last batch
        step.change();
        EXPECT_EQ(Batch(), step.batch);
        frame->oscFeedbackTimer.Notify();
        EXPECT_EQ(surface.Receive(step.batch.size(), 3000), step.batch);
    }
}

// The eleven lines start at the preloaded track, whatever the playlist's
// length; without one they are all blank.
TEST_F(OscFeedbackTest, PlaylistLinesStartAtTheTrackThatPlaysNext)
{
    struct Case
    {
        const char* name;
        int tracks;
        int preload;   // index given to PreloadTrack; -1 as shown
        int firstLine; // track number on line 1; 0: all blank
    };
    const Case cases[] = {
        {"preloaded third of five", 5, 2, 3},
        {"first of thirteen", 13, -1, 1},
        {"last of four", 4, 3, 4},
        {"empty playlist", 0, -1, 0},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> names;
        for (int t = 1; t <= c.tracks; ++t) names.push_back(std::string(c.name) + " " + std::to_string(t));
        VeltamoModulePlaylistPlayer* player = ListPlayer(NewPlaylist(c.name, names));
        if (c.preload >= 0) player->PreloadTrack(unsigned(c.preload));
        const Messages batch = Batch();
        const std::string prefix = "/pplayer_" + std::to_string(++number) + "/labelPlaylist";
        for (int line = 1; line <= 11; ++line) {
            const int track = c.firstLine == 0 ? 0 : c.firstLine + line - 1;
            const std::string want =
                track >= 1 && track <= c.tracks ? std::string(c.name) + " " + std::to_string(track) : " ";
            EXPECT_EQ(Value(batch, prefix + std::to_string(line)), want) << "line " << line;
        }
    }
}

// A playing list player shows its track and remaining time; line 1 names
// the track after it. Paused, the lamp and labels go out.
TEST_F(OscFeedbackTest, PlayingListPlayer)
{
    Playlist* live = NewPlaylist("Live", {"first", "second", "third"});
    VeltamoModulePlaylistPlayer* player = ListPlayer(live);
    player->fadeTime = 0;
    RouteToPulledOutput(player->output, "Main out");  // it starts only into an open output
    player->PlayNext();
    ASSERT_TRUE(player->currentPlayer && player->currentPlayer->IsPlaying());

    Messages batch = Batch();
    EXPECT_EQ(Value(batch, "/pplayer_1/led_playing"), "1");
    EXPECT_EQ(Value(batch, "/pplayer_1/labelActiveSongTime").substr(0, 6), "- 00:0");
    EXPECT_EQ(Value(batch, "/pplayer_1/labelActiveSongTime/visible"), "1");
    EXPECT_EQ(Value(batch, "/pplayer_1/labelActiveSongLabel"), "first");
    EXPECT_EQ(Value(batch, "/pplayer_1/labelActiveSongLabel/visible"), "1");
    EXPECT_EQ(Value(batch, "/pplayer_1/labelPlaylist1"), "second");
    EXPECT_EQ(Value(batch, "/pplayer_1/labelPlaylist2"), "third");
    EXPECT_EQ(Value(batch, "/pplayer_1/labelPlaylist3"), " ");

    // On the last track the lines go on in the list the end action names.
    NewPlaylist("After", {"after 1", "after 2"});
    live->onEnd = wxGetApp().GetPlaylistIndex("After");
    player->PlayNext();
    player->PlayNext();
    batch = Batch();
    EXPECT_EQ(Value(batch, "/pplayer_1/labelActiveSongLabel"), "third");
    EXPECT_EQ(Value(batch, "/pplayer_1/labelPlaylist1"), "after 1");
    EXPECT_EQ(Value(batch, "/pplayer_1/labelPlaylist2"), "after 2");
    EXPECT_EQ(Value(batch, "/pplayer_1/labelPlaylist3"), " ");

    player->PauseOrContinue(0);
    ASSERT_TRUE(RunUntil([&] { return !player->currentPlayer->IsPlaying(); }));
    batch = Batch();
    EXPECT_EQ(Value(batch, "/pplayer_1/led_playing"), "0");
    EXPECT_EQ(Value(batch, "/pplayer_1/labelActiveSongTime"), " ");
    EXPECT_EQ(Value(batch, "/pplayer_1/labelActiveSongLabel/visible"), "0");
}

// Numbers count per type in registry order; removing the first playlist
// player gives the second its number.
TEST_F(OscFeedbackTest, NumbersFollowTheRegistry)
{
    VeltamoModulePlaylistPlayer* first = ListPlayer(NewPlaylist("A", {"from A"}));
    Add<VeltamoModuleTalkover>("talkover");
    ListPlayer(NewPlaylist("B", {"from B"}));

    Messages batch = Batch();
    EXPECT_EQ(Value(batch, "/pplayer_1/labelPlaylist1"), "from A");
    EXPECT_EQ(Value(batch, "/pplayer_2/labelPlaylist1"), "from B");
    ASSERT_EQ(batch.size(), 16u + 1u + 16u);
    EXPECT_EQ(batch[16].first, "/talkover_1/toggle_talkover/color");

    ASSERT_TRUE(Choose(first->removeMenuId));
    ASSERT_TRUE(RunUntil([] { return wxGetApp().GetModulesByType("pplayer").size() == 1; }));
    batch = Batch();
    ASSERT_EQ(batch.size(), 1u + 16u);
    EXPECT_EQ(batch[0].first, "/talkover_1/toggle_talkover/color");
    EXPECT_EQ(Value(batch, "/pplayer_1/labelPlaylist1"), "from B");
    EXPECT_EQ(CountStarting(batch, "/pplayer_2/"), 0u);
}

// Modules that have nothing to report send nothing, yet keep their number:
// one of another type, one listed under a type it is not of, and a button
// player whose groups are not built.
TEST_F(OscFeedbackTest, SilentModules)
{
    EXPECT_TRUE(Batch().empty()) << "no modules";

    Add<VeltamoModule>("clock");
    Add<VeltamoModule>("notepad");
    EXPECT_TRUE(Batch().empty()) << "only modules of other types";

    auto* impostor = new VeltamoModule(frame->modulePanel, -1);
    impostor->type = "pplayer";
    auto* unbuilt = new VeltamoModuleJinglePlayer(frame->modulePanel, -1);
    ASSERT_EQ(unbuilt->notebook, nullptr);
    ListPlayer(NewPlaylist("Real", {"real"}));
    VeltamoModuleJinglePlayer* built = ButtonPlayer({"G"});
    Button(built, 0, "b", false);

    const Messages batch = Batch();
    EXPECT_EQ(CountStarting(batch, "/pplayer_1/"), 0u);
    EXPECT_EQ(CountStarting(batch, "/jplayer_1/"), 0u);
    EXPECT_EQ(Value(batch, "/pplayer_2/labelPlaylist1"), "real");
    EXPECT_EQ(Value(batch, "/jplayer_2/label_desc/1/1"), "b");
    EXPECT_EQ(batch.size(), 16u + 1u + 3u + 1u + 3u * 24u);
    impostor->Destroy();
    unbuilt->Destroy();
}

// Groups up to 22 cells blank the cells after theirs up to 25; larger
// groups are left alone. The lamp closes the group's own cells.
TEST_F(OscFeedbackTest, GroupBlanking)
{
    const size_t sizes[] = {0, 3, 22, 23, 24};
    VeltamoModuleJinglePlayer* module = ButtonPlayer({"g0", "g3", "g22", "g23", "g24"});
    for (size_t g = 0; g < std::size(sizes); ++g)
        for (size_t k = 0; k < sizes[g]; ++k) Button(module, g, "b" + std::to_string(k + 1), false);

    const Messages batch = Batch();
    size_t at = 0;
    for (size_t g = 0; g < std::size(sizes); ++g) {
        const size_t n = sizes[g];
        SCOPED_TRACE(n);
        const std::string G = std::to_string(g + 1);
        ASSERT_LT(at, batch.size());
        EXPECT_EQ(batch[at++].first, "/jplayer_1/label_group/" + G);
        at += 3 * n;
        ASSERT_LT(at, batch.size());
        EXPECT_EQ(batch[at++].first, "/jplayer_1/led_playing/" + G);
        for (size_t k = n + 1; n <= 22 && k <= 25; ++k, at += 3) {
            ASSERT_LT(at, batch.size());
            EXPECT_EQ(batch[at].first, "/jplayer_1/trigger/" + G + "/" + std::to_string(k) + "/visible");
        }
        EXPECT_EQ(Value(batch, "/jplayer_1/label_desc/" + G + "/" + std::to_string(n)),
                  n ? "b" + std::to_string(n) : "<none>");
        EXPECT_EQ(Value(batch, "/jplayer_1/label_desc/" + G + "/" + std::to_string(n + 1)),
                  n <= 22 ? " " : "<none>");
    }
    EXPECT_EQ(at, batch.size());
}

// A playing button turns red and lights its group's lamp only; a button
// being moved still reports in the cell it holds, which its trigger reaches.
TEST_F(OscFeedbackTest, ButtonStates)
{
    VeltamoModuleJinglePlayer* module = ButtonPlayer({"One", "Two"});
    RouteToPulledOutput(module->output, "Main out");  // it starts only into an open output
    Button(module, 0, "a", true);
    vltButtonController* playing = Button(module, 0, "b", true);
    Button(module, 0, "c", true);
    Button(module, 1, "d", true);

    playing->Play();
    ASSERT_TRUE(playing->player->IsPlaying());
    Messages batch = Batch();
    EXPECT_EQ(Value(batch, "/jplayer_1/trigger/1/1/color"), "blue");
    EXPECT_EQ(Value(batch, "/jplayer_1/trigger/1/2/color"), "red");
    EXPECT_EQ(Value(batch, "/jplayer_1/trigger/1/3/color"), "blue");
    EXPECT_EQ(Value(batch, "/jplayer_1/led_playing/1"), "1");
    EXPECT_EQ(Value(batch, "/jplayer_1/led_playing/2"), "0");
    EXPECT_EQ(Value(batch, "/jplayer_1/label_time/1/2").substr(0, 6), "- 00:0");

    playing->Stop(0);
    ASSERT_TRUE(RunUntil([&] { return !playing->player->IsPlaying(); }));
    batch = Batch();
    EXPECT_EQ(Value(batch, "/jplayer_1/trigger/1/2/color"), "blue");
    EXPECT_EQ(Value(batch, "/jplayer_1/led_playing/1"), "0");

    samplerPanelButtons* page = module->notebook->GetGroupPage(0);
    page->BeginButtonDrag(playing);
    batch = Batch();
    EXPECT_EQ(Value(batch, "/jplayer_1/label_desc/1/2"), "b");
    EXPECT_EQ(Value(batch, "/jplayer_1/trigger/1/2/color"), "blue");
    EXPECT_EQ(Value(batch, "/jplayer_1/label_desc/1/3"), "c");
    EXPECT_EQ(Value(batch, "/jplayer_1/trigger/1/4/visible"), "0");
    page->EndButtonDrag(playing, 1);
}

TEST_F(OscFeedbackTest, TalkoverColour)
{
    VeltamoModuleTalkover* talkover = Add<VeltamoModuleTalkover>("talkover");
    const Messages off = {{"/talkover_1/toggle_talkover/color", "blue"}};
    const Messages on = {{"/talkover_1/toggle_talkover/color", "red"}};
    EXPECT_EQ(Batch(), off);
    ASSERT_TRUE(talkover->Toggle());
    EXPECT_EQ(Batch(), on);
    ASSERT_FALSE(talkover->Toggle());
    EXPECT_EQ(Batch(), off);
}

// The timer sends only while OSC is on and a showdeck is loaded and not
// being loaded, saved or closed.
TEST_F(OscFeedbackTest, TimerSendsOnlyForALoadedShowWithOscOn)
{
    Add<VeltamoModuleTalkover>("talkover");
    Surface surface;
    ASSERT_GT(surface.port, 0);
    Connect(surface);

    struct Case
    {
        const char* name;
        bool enabled, loaded, busy, sent;
    };
    const Case cases[] = {
        {"on", true, true, false, true},
        {"OSC off", false, true, false, false},
        {"no showdeck", true, false, false, false},
        {"showdeck busy", true, true, true, false},
        {"on again", true, true, false, true},
    };
    VeltamoWXApp& app = wxGetApp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.oscEnabled = c.enabled;
        frame->showdeckLoaded = c.loaded;
        frame->showdeckBusy = c.busy ? 1 : 0;
        frame->oscFeedbackTimer.Notify();
        EXPECT_EQ(surface.Receive(2, 400).size(), c.sent ? 1u : 0u);
    }
    frame->showdeckLoaded = true;
    frame->showdeckBusy = 0;
}

// A sender thread that cannot start: the tick's batch is dropped and the
// program goes on; the next tick sends again.
TEST_F(OscFeedbackTest, SenderThatCannotStartDropsOnlyItsBatch)
{
    Add<VeltamoModuleTalkover>("talkover");
    Surface surface;
    ASSERT_GT(surface.port, 0);
    Connect(surface);
    ASSERT_TRUE(OSCSenderThread::WaitForAll(2000)); // the next tick makes the sender anew

    // No thread gets its stack while the default asks for more memory than
    // the address space has.
    pthread_attr_t saved;
    ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    ASSERT_EQ(pthread_attr_setstacksize(&huge, size_t(1) << 50), 0);
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
    // The toolkit keeps an exception that leaves a handler and throws it
    // again from the event loop, where it would end the program.
    bool escaped = false;
    try {
        frame->oscFeedbackTimer.Notify();
    } catch (...) {
        escaped = true;
    }
    pthread_setattr_default_np(&saved);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&saved);
    try {
        ProcessEvents();
    } catch (...) {
        escaped = true;
    }
    EXPECT_FALSE(escaped);
    EXPECT_EQ(surface.Receive(2, 400).size(), 0u);

    frame->oscFeedbackTimer.Notify();
    EXPECT_EQ(surface.Receive(2, 2000).size(), 1u);
}
