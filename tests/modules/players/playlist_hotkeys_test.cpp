// Hotkeys of the button player in a whole start of the program on the sample
// show, before and after files come into the list player: through its "Add
// files" button and the file dialog, or dropped onto its list. The keys are
// typed through the X server's test extension, so they reach the program the
// way an operator's keys do, with whatever window holds the focus then.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/infobar.h>
#include <wx/uiaction.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "GuiTest.h"
#include "alsa_test_config.h"
#include "app/Playlist.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "audio/bassplayer.h"
#include "audio_fixtures.h"
#include "in_process_program.h"
#include "modules/buttons/VeltamoModuleJinglePlayer.h"
#include "modules/buttons/samplerNotebook.h"
#include "modules/buttons/samplerPanelButtons.h"
#include "modules/buttons/vltButtonController.h"
#include "modules/players/VeltamoModulePlaylistPlayer.h"
#include "modules/players/playlistCtrl.h"

namespace {

class PlaylistHotkeys : public ::testing::Test
{
protected:
    static bool started;

    static void SetUpTestSuite()
    {
        started = inprocess::StartProgram(fixtures::dir() + "/default.raw");
    }

    static void TearDownTestSuite() { inprocess::CloseProgram(); }

    void SetUp() override
    {
        ASSERT_TRUE(started);
        frame = wxGetApp().mainFrame;
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(RunUntil([&] { return frame->IsShownOnScreen(); }));
        const std::vector<VeltamoModule*> jingles = wxGetApp().GetModulesByType("jplayer");
        ASSERT_EQ(jingles.size(), 1u);
        samplerNotebook* notebook = dynamic_cast<VeltamoModuleJinglePlayer*>(jingles[0])->notebook;
        const int group = notebook->FindGroup("Stingers");
        ASSERT_NE(group, wxNOT_FOUND);
        for (vltButtonController* button : notebook->GetGroupPage(size_t(group))->GetButtons())
            if (button->GetData()->description == "Drop") stinger = button;
        ASSERT_NE(stinger, nullptr);
        ASSERT_TRUE(stinger->IsLoaded());
        const std::vector<VeltamoModule*> lists = wxGetApp().GetModulesByType("pplayer");
        ASSERT_EQ(lists.size(), 1u);
        player = dynamic_cast<VeltamoModulePlaylistPlayer*>(lists[0]);
        ASSERT_NE(player, nullptr);
        ASSERT_NE(player->shownPlaylist, nullptr);
        Scripted().Reset();
    }

    // Presses F6, the stinger's hotkey, on the keyboard; true when the
    // stinger then plays. It is stopped again afterwards.
    bool HotkeyPlays()
    {
        if (stinger->player && stinger->player->IsPlaying()) stinger->Stop(0);
        RunUntil([&] { return !stinger->player || !stinger->player->IsPlaying(); }, 1000);
        wxUIActionSimulator keys;
        keys.Char(WXK_F6);
        const bool played = RunUntil([&] { return stinger->player && stinger->player->IsPlaying(); }, 1500);
        if (played) stinger->Stop(0);
        ProcessEventsFor(100);
        return played;
    }

    // A mouse click in the middle of window, as the operator gives it.
    void Click(wxWindow* window)
    {
        frame->Raise();
        ProcessEventsFor(200);
        ASSERT_TRUE(window->IsShownOnScreen());
        ClickInTheMiddle(window);
        ProcessEventsFor(300);
    }

    size_t TrackCount() const { return player->shownPlaylist->tracks.size(); }

    VeltamoWXframeMain* frame = nullptr;
    vltButtonController* stinger = nullptr;
    VeltamoModulePlaylistPlayer* player = nullptr;
};

bool PlaylistHotkeys::started = false;

std::string WriteTone(const std::string& name)
{
    return fixtures::write(name, fixtures::Format::Wav16, fixtures::signal(44100, 2, 44100), 2, 44100);
}

std::string WriteNoise(const std::string& name)
{
    const std::string path = fixtures::dir() + "/" + name;
    std::ofstream(path) << "this is no audio";
    return path;
}

// Files added through the button and its file dialog: a playable one, and
// one that is not (its problem goes to the information bar).
TEST_F(PlaylistHotkeys, HotkeysPlayAfterFilesAreAddedThroughTheDialog)
{
    struct Case
    {
        const char* what;
        std::function<std::string()> file;
        size_t added;
        bool problemShown;
    };
    const Case cases[] = {
        {"a playable file", [] { return WriteTone("added.wav"); }, 1, false},
        {"a file that is no audio", [] { return WriteNoise("broken.wav"); }, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frame->infoBar->Dismiss();
        ProcessEventsFor(300);
        Click(player->listCtrl);
        EXPECT_TRUE(HotkeyPlays()) << "before the dialog";

        const size_t before = TrackCount();
        Scripted().multipleFileAnswers.push_back(wxArrayString(1, wxString::FromUTF8(c.file())));
        Click(player->addFilesButton);
        ASSERT_EQ(Scripted().Count("MultipleFileSelector"), 1u);
        Scripted().Reset();
        EXPECT_EQ(TrackCount(), before + c.added);
        EXPECT_EQ(frame->infoBar->IsShown(), c.problemShown);

        EXPECT_TRUE(HotkeyPlays()) << "after the dialog";
    }
}

// Files dropped onto the list from a file manager.
TEST_F(PlaylistHotkeys, HotkeysPlayAfterFilesAreDroppedOntoTheList)
{
    Click(player->listCtrl);
    EXPECT_TRUE(HotkeyPlays()) << "before the drop";

    const size_t before = TrackCount();
    playlistCtrl* list = player->listCtrl;
    auto* target = dynamic_cast<vltPlaylistCtrlDropTarget*>(list->GetDropTarget());
    ASSERT_NE(target, nullptr);
    const wxArrayString files(1, wxString::FromUTF8(WriteTone("dropped.wav")));
    EXPECT_EQ(target->OnDragOver(5, 5, wxDragCopy), wxDragCopy);
    EXPECT_EQ(target->TakeFiles(5, 5, files), wxDragLink);
    ProcessEventsFor(300);
    EXPECT_EQ(TrackCount(), before + 1);

    EXPECT_TRUE(HotkeyPlays()) << "after the drop";
}

}  // namespace
