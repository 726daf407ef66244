// The button player module: the remote trigger's forms and values, a
// module whose groups are not built yet, and its output's life.
#include "button_player_fixture.h"

#include <algorithm>

#include "audio/outputVirtual.h"
#include "modules/buttons/VeltamoModuleJinglePlayer.h"

using namespace buttonplayertest;

namespace {

class JinglePlayerModule : public ButtonPlayer
{
protected:
    void SetUp() override
    {
        ButtonPlayer::SetUp();
        // The module is built with key 7, so its output's channel is expected as "jplayer_7"
        // further down.
        module = new VeltamoModuleJinglePlayer(frame->modulePanel, 7);
        // Loading the module's data is what gives it a notebook: an unloaded module's notebook is
        // null.
        ASSERT_TRUE(module->LoadModuleData());
        ASSERT_NE(module->notebook, nullptr);
        // Two groups of the test's own.
        samplerNotebook* groups = module->notebook;
        // The loaded pages are dropped so that each test sees only the two groups built here.
        groups->DeleteAllPages();
        first = groups->AddGroupPage("One");
        second = groups->AddGroupPage("Two");
        // Cells are numbered in the order the buttons are added, from 1. So "trigger/1/1" reaches
        // "one", and "trigger/2/3" reaches "three" after "x" and "y".
        one = Add(first, "one", true);
        Add(first, "empty", false);
        Add(second, "x", false);
        Add(second, "y", false);
        three = Add(second, "three", true);
    }

    void TearDown() override
    {
        // Tests that delete the module themselves set it to null first, so this delete does
        // nothing for them.
        delete module;
        ButtonPlayer::TearDown();
    }

    // The 2000 fade-out makes a second trigger visible as a fade (IsStopping) rather than an
    // instant stop. The path is set only when withFile is true, and each button plays through the
    // module's own output.
    vltButtonController* Add(samplerPanelButtons* page, const wxString& description, bool withFile)
    {
        ButtonData record;
        record.description = description;
        record.fadeout = 2000;
        if (withFile) record.path = wxString::FromUTF8(tone);
        auto* button = new vltButtonController(page, wxID_ANY, module->output);
        button->SetData(record);
        page->AddButton(button);
        return button;
    }

    // A value of 1.0 with the flag false is a plain press. A 0.0 value with no other true argument
    // does not start anything.
    static RemoteCommand Command(const char* text, float value = 1.0f)
    {
        RemoteCommand command;
        command.command = text;
        command.flag = false;
        command.floatValue = value;
        return command;
    }

    VeltamoModuleJinglePlayer* module = nullptr;
    samplerPanelButtons* first = nullptr;
    samplerPanelButtons* second = nullptr;
    vltButtonController* one = nullptr;
    vltButtonController* three = nullptr;
};

}  // namespace

// A trigger starts a button if the float value, the integer value or the flag says pressed. Group
// and cell are numbered from 1. A zero, a non-number, an out-of-range index, a button without a
// file or a wrong command word does nothing. Segments after the cell are ignored, and a leading
// space or plus sign is read as a number.
TEST_F(JinglePlayerModule, RemoteTriggerForms)
{
    struct Case
    {
        const char* text;
        float floatValue;
        bool flag;
        int intValue;
        int started;  // 0 none, 1 button "one", 3 button "three"
    };
    const Case cases[] = {
        {"trigger/1/1", 1.0f, false, 0, 1},
        {"trigger/1/1", 0.0f, false, 0, 0},
        {"trigger/1/1", 0.0f, false, 1, 1},   // an integer 1
        {"trigger/1/1", 0.0f, true, 0, 1},    // the argument true
        {"trigger/0/1", 1.0f, false, 0, 0},
        {"trigger/1/0", 1.0f, false, 0, 0},
        {"trigger/x/1", 1.0f, false, 0, 0},
        {"trigger/3/1", 1.0f, false, 0, 0},   // above the groups
        {"trigger/1/3", 1.0f, false, 0, 0},   // above the cells
        {"trigger/1/2", 1.0f, false, 0, 0},   // a button without file
        {"trigger/2/3/extra", 1.0f, false, 0, 3},
        {"trigger/ 2/+3", 1.0f, false, 0, 3}, // read like strtol
        {"triggers/1/1", 1.0f, false, 0, 0},
        {"trigger", 1.0f, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RemoteCommand command = Command(c.text, c.floatValue);
        command.flag = c.flag;
        command.intValue = c.intValue;
        // The recorded interactions are cleared so that the check below sees only what this
        // command did: no dialog or message box at all.
        Scripted().Reset();
        module->OnRemoteCommand(command);
        EXPECT_EQ(one->player->IsPlaying(), c.started == 1);
        EXPECT_EQ(three->player->IsPlaying(), c.started == 3);
        EXPECT_TRUE(Scripted().calls.empty());
        // Both buttons are cut off at once, and the loop waits until neither plays, so each case
        // starts from silence.
        one->Stop(0);
        three->Stop(0);
        ASSERT_TRUE(RunUntil([&] { return !one->player->IsPlaying() && !three->player->IsPlaying(); }));
    }
}

TEST_F(JinglePlayerModule, SecondTriggerStopsWithTheButtonsFadeOutInEveryMode)
{
    // In every trigger mode the second trigger starts the button's 2000 fade-out instead of
    // cutting it or restarting it.
    for (int mode : {Normal, Scratch, Punch}) {
        SCOPED_TRACE(mode);
        ButtonData record = *one->GetData();
        record.triggermode = mode;
        one->SetData(record);
        module->OnRemoteCommand(Command("trigger/1/1"));
        ASSERT_TRUE(one->player->IsPlaying());
        module->OnRemoteCommand(Command("trigger/1/1"));
        EXPECT_TRUE(one->player->IsStopping());
        // Stop(0) ends the fade at once so the next mode starts from a stopped player.
        one->Stop(0);
        ASSERT_TRUE(RunUntil([&] { return !one->player->IsPlaying(); }));
    }
}

// A button held by a Ctrl-drag still holds its cell: its trigger plays and
// stops it, and the cell's number stays its own.
TEST_F(JinglePlayerModule, TriggerReachesAButtonOnTheMove)
{
    // The first page is selected so its buttons are shown and take mouse events.
    module->notebook->SetSelection(0);
    ProcessEvents();
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetEventObject(one);
    // A left press with Ctrl held starts a move rather than playing the button.
    down.SetControlDown(true);
    one->GetEventHandler()->ProcessEvent(down);
    ASSERT_TRUE(one->IsMoving());
    // The moving button still occupies cell 0, so "trigger/1/1" keeps finding it.
    EXPECT_EQ(first->GetButtonAt(0), one);
    module->OnRemoteCommand(Command("trigger/1/1"));
    EXPECT_TRUE(one->player->IsPlaying());
    module->OnRemoteCommand(Command("trigger/1/1"));
    EXPECT_TRUE(one->player->IsStopping());
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetEventObject(one);
    one->GetEventHandler()->ProcessEvent(up);
    EXPECT_FALSE(one->IsMoving());
    EXPECT_EQ(first->GetButtonAt(0), one);
    one->Stop(0);
}

TEST_F(JinglePlayerModule, GroupsNotBuiltYetMeanNoGroups)
{
    // Built with key 8 and never loaded, this module has no notebook. Its trigger must find no
    // groups and must not reach the fixture's button.
    VeltamoModuleJinglePlayer unbuilt(frame->modulePanel, 8);
    EXPECT_EQ(unbuilt.notebook, nullptr);
    unbuilt.OnRemoteCommand(Command("trigger/1/1"));
    EXPECT_FALSE(one->player->IsPlaying());
    // A module always gets its data loaded before it goes.
    ASSERT_TRUE(unbuilt.LoadModuleData());
}

TEST_F(JinglePlayerModule, OutputIsRoutedUnderTheModuleKeyWhileTheModuleLives)
{
    // The output is named after the module key, listed in the application's virtual outputs and
    // shared with the notebook for as long as the module exists.
    outputVirtual* output = module->output;
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->channelId, "jplayer_7");
    std::vector<outputVirtual*>& routed = wxGetApp().virtualOutputs;
    EXPECT_NE(std::find(routed.begin(), routed.end(), output), routed.end());
    EXPECT_EQ(module->notebook->moduleKey, "jplayer_7");
    EXPECT_EQ(module->notebook->output, output);

    // Going while a button plays: its player stops before the output goes.
    module->OnRemoteCommand(Command("trigger/2/3"));
    ASSERT_TRUE(three->player->IsPlaying());
    // The module is deleted while "three" plays. Setting it to null keeps TearDown from deleting
    // it a second time.
    delete module;
    module = nullptr;
    EXPECT_EQ(std::find(routed.begin(), routed.end(), output), routed.end());
}
