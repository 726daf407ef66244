// A showdeck whose stored numbers are damaged (far too large, negative, not
// numbers at all) or whose group layout has parts left empty, opened through
// the Open menu as an operator would: the show loads at once, plays, every
// value is kept within what the program can take, and buttons at rest are
// not repainted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/Playlist.h"
#include "audio/Track.h"
#include "audio/VeltamoAudio.h"
#include "audio/bassplayer.h"
#include "audio/outputVirtual.h"
#include "PulledOutput.h"
#include "Repaints.h"
#include "audio_fixtures.h"
#include "broadcast/VeltamoModuleMetaCollector.h"
#include "button_storage_fixture.h"
#include "controls/vltFadeTimeChoice.h"
#include "frame_fixture.h"
#include "modules/buttons/VeltamoModuleJinglePlayer.h"
#include "modules/buttons/samplerNotebook.h"
#include "modules/buttons/samplerPanelButtons.h"
#include "modules/buttons/vltButtonController.h"
#include "modules/players/VeltamoModulePlaylistPlayer.h"
#include "vltaudio.h"

using frametest::S;

namespace {

class DamagedShowdeck : public frametest::FrameTest
{
protected:
    static void SetUpTestSuite()
    {
        InitAudioSystem();
        frametest::LookUpTracksOnlyHere();
        jingle = fixtures::write("damaged-jingle", fixtures::Format::WavFloat, std::vector<float>(44100 * 2, 0.25f),
                                 1, 44100);
        // Longer than the longest crossfade also at the fastest tempo, so
        // Auto-DJ has no reason to start the next track early.
        track = fixtures::write("damaged-track", fixtures::Format::WavFloat, std::vector<float>(8000 * 160, 0.25f), 1,
                                8000);
    }

    // One button player with one group "G" of two buttons ("damaged" with a
    // layout of its own, "plain" showing the group's), and one list player
    // with Auto-DJ on a playlist of two long tracks; then the damage.
    wxString Showdeck(const TempFolder& folder, const std::string& damage)
    {
        const std::string sql =
            "DELETE FROM modules;"
            "INSERT INTO modules (type, path) VALUES ('jplayer', '1');"
            "INSERT INTO modules (type, path) VALUES ('pplayer', '1');"
            "INSERT INTO jinglegroups (type, groupname, cols, rows, customlayout, default_color, "
            " default_labelcolor, default_font) VALUES ('jplayer_1', 'G', 2, 0, 1, 'rgb(200, 30, 30)', 'white', "
            " '#vltFont;12;0;Sans');"
            "INSERT INTO jingles (type, grouping, description, path, gain, canbestopped, fadein, fadeout, "
            " pointstart, pointend, customlayout, font, color, colorlabel) VALUES ('jplayer_1', 'G', 'damaged', '" +
            jingle + "', 1.0, 1, 0, 500, 0, 0, 1, '#vltFont;12;0;Sans', 'rgb(30, 200, 30)', 'black');"
                     "INSERT INTO jingles (type, grouping, description, path, gain, canbestopped, fadein, fadeout) "
                     " VALUES ('jplayer_1', 'G', 'plain', '" +
            jingle + "', 1.0, 1, 0, 0);"
                     "INSERT INTO jinglegroups (type, groupname, onEnd) VALUES ('pplayer', 'List', -1);"
                     "INSERT INTO jingles (type, grouping, path, description) VALUES ('pplayer', 'List', '" +
            track + "', 'one');"
                    "INSERT INTO jingles (type, grouping, path, description) VALUES ('pplayer', 'List', '" +
            track + "', 'two');"
                    "INSERT INTO variables (module, name, value) VALUES ('pplayer_1', 'autodj', '1');"
                    "INSERT INTO variables (module, name, value) VALUES ('pplayer_1', 'fadetime', '2000');"
                    "INSERT INTO variables (module, name, value) VALUES ('pplayer_1', 'playlist', 'List');" +
            damage;
        return storagetest::MakeShowdeck(folder, "damaged", 0, sql);
    }

    static void TearDownTestSuite() { frametest::LookUpTracksAsConfigured(); }

    static float Peak(uint32_t stream, int ms)
    {
        std::vector<float> block(size_t(outputVirtual::kRate / 100) * 2);
        float peak = 0.0f;
        for (int t = 0; t < ms; t += 10) {
            const DWORD got = BASS_ChannelGetData(stream, block.data(), DWORD(block.size() * 4));
            if (got != DWORD(-1))
                for (size_t i = 0; i < got / 4; ++i) peak = std::max(peak, std::fabs(block[i]));
            ProcessEventsFor(10);
        }
        return peak;
    }

    static std::string jingle;
    static std::string track;
};

std::string DamagedShowdeck::jingle;
std::string DamagedShowdeck::track;

// Each row puts one kind of damage into every stored number at once: the
// grid's columns and rows, both fades, both points and the tempo of a
// button, the font sizes of a button and of its group, the list player's
// crossfade and the tempo of its tracks. The last row leaves the parts of a
// group's own layout empty instead.
TEST_F(DamagedShowdeck, LoadsAtOncePlaysAndRestsQuietly)
{
    struct Case
    {
        const char* name;
        std::string value;  // an SQL expression; empty: the layout row
        float tempo;        // what the damaged tempos become
        float gain;         // and the damaged gain
    };
    const Case cases[] = {
        {"two billion", "2000000000", 150.0f, 100.0f},
        {"beyond a whole number", "99999999999", 150.0f, 100.0f},
        {"infinite", "1e999", 0.0f, 1.0f},
        {"negative infinity", "-1e999", 0.0f, 1.0f},
        {"far below", "-1000000000", -50.0f, 1.0f},
        {"negative", "-7", -7.0f, 1.0f},
        {"not a number", "'many'", 0.0f, 1.0f},
        {"NaN", "'NaN'", 0.0f, 1.0f},
        {"a group layout with empty parts", "", 0.0f, 1.0f},
    };
    MakeFrame(true);
    frame->ShowFrame();
    // Counted by handlers that stay bound until the show's buttons go.
    int paints = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string& v = c.value;
        const std::string damage =
            v.empty() ? "UPDATE jinglegroups SET default_color='', default_labelcolor='', default_font='' "
                        "WHERE groupname='G';"
                      : "UPDATE jinglegroups SET cols=" + v + ", rows=" + v + ", default_font='#vltFont;' || " + v +
                            " || ';0;Sans' WHERE groupname='G';"
                            "UPDATE jingles SET fadein=" +
                            v + ", fadeout=" + v + ", pointstart=" + v + ", pointend=" + v + ", font='#vltFont;' || " +
                            v +
                            " || ';0;Sans', gain=" + v + " WHERE description='damaged';"
                            "UPDATE jingles SET tempo=" +
                            v +
                            " WHERE description='damaged' OR type='pplayer';"
                            "UPDATE variables SET value=" +
                            v + " WHERE module='pplayer_1' AND name='fadetime';";
        const wxString path = Showdeck(folder, damage);

        Scripted().fileAnswers.push_back(path);
        ASSERT_TRUE(Choose(frame->idOpenShowdeck));
        ASSERT_EQ(S(wxGetApp().showdeckPath), S(path));
        ASSERT_TRUE(frame->showdeckLoaded);
        ASSERT_NE(wxGetApp().metaCollector, nullptr);
        wxGetApp().metaCollector->useItunes = false;

        const std::vector<VeltamoModule*> buttonPlayers = frametest::ModulesOf("jplayer");
        const std::vector<VeltamoModule*> listPlayers = frametest::ModulesOf("pplayer");
        ASSERT_EQ(buttonPlayers.size(), 1u);
        ASSERT_EQ(listPlayers.size(), 1u);
        auto* buttonPlayer = dynamic_cast<VeltamoModuleJinglePlayer*>(buttonPlayers[0]);
        auto* listPlayer = dynamic_cast<VeltamoModulePlaylistPlayer*>(listPlayers[0]);
        ASSERT_TRUE(buttonPlayer && listPlayer);
        samplerNotebook* notebook = buttonPlayer->notebook;
        ASSERT_EQ(notebook->GetPageCount(), 1u);
        samplerPanelButtons* page = notebook->GetGroupPage(0);
        const std::vector<vltButtonController*> buttons = page->GetButtons();
        ASSERT_EQ(buttons.size(), 2u);
        vltButtonController* damaged = buttons[0];
        vltButtonController* plain = buttons[1];

        // Every value within what the program itself offers.
        EXPECT_GE(page->grid->GetCols(), 1);
        EXPECT_LE(page->grid->GetCols(), 64);
        EXPECT_GE(page->grid->GetRows(), 0);
        EXPECT_LE(page->grid->GetRows(), 256);
        const ButtonData* data = damaged->GetData();
        for (int fade : {data->fadein, data->fadeout}) {
            EXPECT_GE(fade, 0);
            EXPECT_LE(fade, 60000);
        }
        EXPECT_GE(data->pointstart, 0);
        EXPECT_GE(data->pointend, 0);
        for (vltButtonController* button : buttons) {
            EXPECT_GE(button->GetFont().GetPointSize(), 6) << S(button->GetData()->description);
            EXPECT_LE(button->GetFont().GetPointSize(), 88) << S(button->GetData()->description);
        }
        // The tempo within the button editor's range, one that is no
        // number at all unchanged speed: on the button, its player and the
        // list's tracks.
        EXPECT_EQ(data->tempo, c.tempo);
        EXPECT_EQ(damaged->player->GetTempo(), c.tempo);
        // The gain within the editor's range, one that is no factor none.
        EXPECT_FLOAT_EQ(data->gain, c.gain);
        EXPECT_FLOAT_EQ(damaged->player->GetGain(), c.gain);
        ASSERT_EQ(wxGetApp().playlists.size(), 1u);
        for (const vltAudioTrack* track : wxGetApp().playlists[0]->tracks) {
            EXPECT_EQ(track->tempo, c.tempo) << S(track->description);
            EXPECT_GT(track->length, 0.0) << S(track->description);
        }
        EXPECT_GE(listPlayer->fadeTime, 0);
        EXPECT_LE(listPlayer->fadeTime, 60000);
        EXPECT_EQ(int(listPlayer->fadeChoice->GetFadeTime()), listPlayer->fadeTime);

        // The show plays: the list player's first track, and a button.
        // Each starts only into an output that reaches an open one.
        const uint32_t listOut = RouteToPulledOutput(listPlayer->output, "List")->outStream;
        const uint32_t buttonsOut = RouteToPulledOutput(buttonPlayer->output, "Buttons")->outStream;
        RemoteCommand next;
        next.command = "next";
        listPlayer->OnRemoteCommand(next);
        ASSERT_NE(listPlayer->currentPlayer, nullptr);
        EXPECT_TRUE(listPlayer->currentPlayer->IsPlaying());
        ASSERT_TRUE(plain->IsLoaded());
        plain->Play();
        EXPECT_TRUE(plain->player->IsPlaying());
        EXPECT_GT(Peak(buttonsOut, 300), 0.1f);
        EXPECT_GT(Peak(listOut, 700), 0.0f);
        // Auto-DJ waits for the end of the long track: no new one each tick.
        ASSERT_NE(listPlayer->currentTrack, nullptr);
        EXPECT_EQ(S(listPlayer->currentTrack->description), "one");
        EXPECT_LE(listPlayer->GetPlayerCount(), 2u);
        plain->Stop(0);

        // At rest, a blink tick finds nothing to show. The tick after the
        // stop still shows the button at rest, then the page's timer stops;
        // the paint rounds are waited for on the list player beside it.
        RunUntil([&] { return !page->blinkTimer.IsRunning(); });
        for (vltButtonController* button : buttons)
            button->Bind(wxEVT_PAINT, [&paints](wxPaintEvent& e) {
                ++paints;
                e.Skip();
            });
        ASSERT_TRUE(RepaintsSettle(paints, listPlayer)) << "the buttons do not stop repainting";
        paints = 0;
        ProcessEventsFor(1100);
        ASSERT_TRUE(PaintedAfterwards(listPlayer));
        EXPECT_EQ(paints, 0);

        // The close writes back the tempos as they were taken.
        frame->closeShowdeck();
        DeletePulledOutputs();
        wxSQLite3Database db;
        db.Open(path, wxEmptyString, WXSQLITE_OPEN_READONLY);
        wxSQLite3ResultSet stored = db.ExecuteQuery(
            "SELECT description, typeof(tempo), tempo FROM jingles WHERE description='damaged' OR type='pplayer';");
        int rows = 0;
        for (; stored.NextRow(); ++rows) {
            EXPECT_NE(S(stored.GetAsString(1)), "text") << S(stored.GetAsString(0));
            EXPECT_EQ(stored.GetDouble(2), double(c.tempo)) << S(stored.GetAsString(0));
        }
        EXPECT_EQ(rows, 3);
    }
}

}  // namespace
