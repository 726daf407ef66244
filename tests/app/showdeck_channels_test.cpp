// Shows loaded under the progress window, as the program loads them: a
// fader stored with a module's output is bound to it once the show is up,
// whichever of the two the show lists first, though the channel notices of
// the modules are handled while the show is still loading.
#include "frame_fixture.h"

#include <wx/choice.h>

#include <string>
#include <vector>

#include "PulledOutput.h"
#include "app/Playlist.h"
#include "audio/VeltamoAudio.h"
#include "audio/outputVirtual.h"
#include "audio_fixtures.h"
#include "controls/vltDialogProgress.h"
#include "controls/vltFader.h"
#include "modules/show/VeltamoModuleFader.h"
#include "test_files.h"

using namespace frametest;

namespace {

class ShowdeckChannels : public FrameTest
{
protected:
    static void SetUpTestSuite()
    {
        InitAudioSystem();
        LookUpTracksOnlyHere();
        tone = wxString::FromUTF8(
            fixtures::write("channels-tone", fixtures::Format::WavFloat, std::vector<float>(4410, 0.25f), 1, 44100));
        // The notices of channels made and deleted reach the application as
        // in the program.
        wxGetApp().ListenToChannelNotices(true);
    }
    static void TearDownTestSuite()
    {
        wxGetApp().ListenToChannelNotices(false);
        LookUpTracksAsConfigured();
    }

    void SetUp() override
    {
        FrameTest::SetUp();
        AddPulledOutput("Main out");
    }

    void TearDown() override
    {
        FrameTest::TearDown();
        DeletePulledOutputs();
    }

    // Loads the show at path under the progress window, as start-up and the
    // file menu do.
    void LoadUnderProgress(const wxString& path)
    {
        frame = new VeltamoWXframeMain(nullptr, "Veltamo");
        wxGetApp().mainFrame = frame;
        frame->Show();
        vltDialogProgress* progress = new vltDialogProgress(nullptr);
        wxGetApp().progressDialog = progress;
        progress->ShowProgress();
        ASSERT_TRUE(frame->LoadShowdeck(path));
        ProcessEvents();
    }

    static wxString StoredValue(const wxString& path, const char* module, const char* name)
    {
        wxSQLite3Database db;
        db.Open(path, wxEmptyString, WXSQLITE_OPEN_READONLY);
        wxSQLite3Statement query = db.PrepareStatement("SELECT value FROM variables WHERE module=? AND name=?;");
        query.Bind(1, wxString(module));
        query.Bind(2, wxString(name));
        wxSQLite3ResultSet rows = query.ExecuteQuery();
        return rows.NextRow() ? rows.GetAsString(0) : wxString("(none)");
    }

    static wxString tone;
};

wxString ShowdeckChannels::tone;

// A fader stored with the output of a button player or of a list player,
// its row before or after that player's: bound to it once the show is up,
// its list holding every output, the slider driving it, and the save
// naming it again.
TEST_F(ShowdeckChannels, FaderBindsItsStoredOutputWhateverTheModuleOrder)
{
    struct Case
    {
        const char* name;
        bool faderFirst;
        const char* wanted;
    };
    const Case cases[] = {
        {"fader first, a button player's output", true, "jplayer_1"},
        {"fader first, a list player's output", true, "pplayer_1"},
        {"fader last, a button player's output", false, "jplayer_1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const wxString path = CreateShowdeckFile(NewShowdeckPath());
        const std::string faderRow = "INSERT INTO modules (type, path, title) VALUES ('fader', '1', 'Fader');";
        std::string sql = "DELETE FROM modules;";
        if (c.faderFirst) sql += faderRow;
        sql += "INSERT INTO modules (type, path, title) VALUES ('jplayer', '1', 'Jingles');"
               "INSERT INTO modules (type, path, title) VALUES ('pplayer', '1', 'List');";
        if (!c.faderFirst) sql += faderRow;
        // A module without a channel last: its load runs the event loop once
        // more after the players' channels are made.
        sql += "INSERT INTO modules (type, path, title) VALUES ('clock', '1', 'Clock');";
        sql += "INSERT INTO jinglegroups (type, groupname) VALUES ('jplayer_1', 'Intro');";
        for (int i = 0; i < 4; ++i)
            sql += "INSERT INTO jingles (type, grouping, grouppos, path, description) VALUES ('jplayer_1', 'Intro', " +
                   std::to_string(i) + ", '" + std::string(tone.utf8_str()) + "', 'b" + std::to_string(i) + "');";
        sql += std::string("INSERT INTO variables (module, name, value) VALUES ('fader_1', 'selected_channel', '0'),"
                           " ('fader_1', 'selected_channel_id', 'virtual:") +
               c.wanted + "'), ('fader_1', 'selected_channel_name', 'Its output');";
        {
            wxSQLite3Database db;
            db.Open(path);
            db.ExecuteUpdate(wxString::FromUTF8(sql.c_str()));
        }

        LoadUnderProgress(path);
        if (!frame) return;

        outputVirtual* wanted = nullptr;
        std::vector<std::string> outputs;
        for (outputVirtual* output : wxGetApp().virtualOutputs) {
            outputs.push_back(S(output->GetName()));
            if (output->channelId == c.wanted) wanted = output;
        }
        for (vltAudioOutput* output : wxGetApp().outputs) outputs.push_back(S(output->GetName()));
        ASSERT_NE(wanted, nullptr);
        const std::vector<VeltamoModule*> faders = ModulesOf("fader");
        ASSERT_EQ(faders.size(), 1u);
        auto* fader = dynamic_cast<VeltamoModuleFader*>(faders[0]);
        ASSERT_NE(fader, nullptr);

        std::vector<std::string> items;
        for (unsigned i = 0; i < fader->channelChoice->GetCount(); ++i)
            items.push_back(S(fader->channelChoice->GetString(i)));
        EXPECT_EQ(items, outputs);
        EXPECT_EQ(fader->channel, static_cast<mixerChannel*>(wanted));
        EXPECT_EQ(S(fader->channelChoice->GetStringSelection()), S(wanted->GetName()));

        // The operator moves the slider: the stored output follows.
        fader->slider->SetValue(30);
        wxCommandEvent slide(wxEVT_SLIDER, fader->slider->GetId());
        slide.SetEventObject(fader->slider);
        slide.SetInt(30);
        fader->slider->GetEventHandler()->ProcessEvent(slide);
        EXPECT_EQ(wanted->GetVolume(), 30);

        ASSERT_TRUE(frame->saveShowdeck());
        EXPECT_EQ(S(StoredValue(path, "fader_1", "selected_channel_id")), std::string("virtual:") + c.wanted);
        EXPECT_EQ(S(StoredValue(path, "fader_1", "selected_channel_name")), S(wanted->GetName()));
        DropFrame();
    }
}

} // namespace
