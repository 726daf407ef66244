// Jingle buttons whose output stops reaching a device: its route unticked,
// the output deleted, the card pulled, while buttons of every trigger mode
// play on two groups. Nothing would pull them any more: they would blink on
// with their time frozen and jump in, mid-jingle, once the output is back.
#include <gtest/gtest.h>

#include <wx/infobar.h>

#include <functional>
#include <string>
#include <vector>

#include "PulledOutput.h"
#include "audio/bassplayer.h"
#include "audio/outputVirtual.h"
#include "audio/vltAudioOutput.h"
#include "button_player_fixture.h"
#include "health.h"
#include "modules/buttons/VeltamoModuleJinglePlayer.h"
#include "modules/buttons/vltButtonController.h"
#include "vltaudio.h"

using namespace buttonplayertest;

namespace {

const char* const kNotOpen = "Could not start playing: the output of Button player is not open.";

std::string S(const wxString& text) { return text.utf8_string(); }

class ButtonOutput : public ButtonPlayer
{
protected:
    void SetUp() override
    {
        ButtonPlayer::SetUp();
        // The module's output is routed to it.
        device = out.device;
    }

    void TearDown() override
    {
        delete module;
        module = nullptr;
        DeletePulledOutputs();
        EXPECT_TRUE(wxGetApp().playingPlayers.empty());
        ButtonPlayer::TearDown();
    }

    void MakeModule()
    {
        module = new VeltamoModuleJinglePlayer(frame->modulePanel, 7);
        ASSERT_TRUE(module->LoadModuleData());
        ASSERT_TRUE(module->output->ReachesOpenOutput());
        samplerNotebook* groups = module->notebook;
        groups->DeleteAllPages();
        samplerPanelButtons* one = groups->AddGroupPage("One");
        samplerPanelButtons* two = groups->AddGroupPage("Two");
        welcome = Add(one, "Welcome", Normal, 0);
        stationId = Add(one, "Station ID", Scratch, 0);
        // a long fade-out, still running when the output goes
        fading = Add(one, "Fading", Normal, 20000);
        // on the group not shown
        punch = Add(two, "Punch", Punch, 0);
    }

    vltButtonController* Add(samplerPanelButtons* page, const wxString& description, int mode, int fadeout)
    {
        ButtonData record;
        record.description = description;
        record.path = wxString::FromUTF8(tone);
        record.triggermode = mode;
        record.fadeout = fadeout;
        auto* button = new vltButtonController(page, wxID_ANY, module->output);
        button->SetData(record);
        page->AddButton(button);
        return button;
    }

    std::vector<vltButtonController*> Buttons() const { return {welcome, stationId, fading, punch}; }

    // Pulls the open output in real time, 10 ms a block, handling events in
    // between, as a sound card would.
    void Pull(int ms)
    {
        std::vector<float> block(size_t(outputVirtual::kRate / 100) * 2);
        for (int t = 0; t < ms; t += 10) {
            BASS_ChannelGetData(device->outStream, block.data(), DWORD(block.size() * sizeof(float)));
            ProcessEventsFor(10);
        }
    }

    int BoxesShown() const
    {
        return int(Scripted().Count("LogMessage") + Scripted().Count("LogMessages") + Scripted().Count("MessageBox"));
    }

    VeltamoModuleJinglePlayer* module = nullptr;
    vltAudioOutput* device = nullptr;
    vltButtonController* welcome = nullptr;
    vltButtonController* stationId = nullptr;
    vltButtonController* fading = nullptr;
    vltButtonController* punch = nullptr;
};

// Buttons play, one of them fading out, when the module's output stops
// reaching a device. At once every one of them stops and shows itself at
// rest, its time back at the start and no blink, and one line in the
// information bar says whose output is not open, no box. A press meanwhile
// is refused with that line. Once the output is back nothing plays by
// itself; the next press plays, heard, its time running, and the line goes.
TEST_F(ButtonOutput, PlayingButtonsStopAndSaySoWhenTheOutputGoes)
{
    const std::vector<OutputWay> ways =
        WaysTheOutputGoes([this] { return module->output; }, device, [this] { device = DeleteAsTheMixerDoes(device, "Booth"); });
    VeltamoWXApp& app = wxGetApp();
    for (const OutputWay& way : ways) {
        SCOPED_TRACE(way.what);
        MakeModule();
        const wxString atStart = welcome->GetTimeText();
        for (vltButtonController* button : Buttons()) button->OnPress(false);
        fading->Stop(-1);
        Pull(300);
        for (vltButtonController* button : Buttons()) ASSERT_TRUE(button->player->IsPlaying());
        ASSERT_TRUE(fading->player->IsStopping());
        frame->ShowInfoMessage(wxEmptyString);
        ProcessEvents();
        Scripted().Reset();

        way.takeAway();
        EXPECT_FALSE(module->output->ReachesOpenOutput());
        ASSERT_TRUE(RunUntil([&] { return !frame->shownInfoMessage.empty(); }, 30000));
        EXPECT_EQ(S(frame->shownInfoMessage), kNotOpen);
        EXPECT_TRUE(frame->infoBar->IsShown());
        EXPECT_EQ(BoxesShown(), 0) << "a box over the information bar";
        EXPECT_TRUE(app.playingPlayers.empty()) << "a jingle stands still in the output";
        // Two blink periods: a button that still counted as playing would
        // show its red in one of them.
        ProcessEventsFor(2 * samplerPanelButtons::kBlinkMs + 100);
        for (vltButtonController* button : Buttons()) {
            SCOPED_TRACE(S(button->data.description));
            EXPECT_FALSE(button->player->IsPlaying());
            EXPECT_EQ(S(button->GetStateArt()), "stop");
            EXPECT_EQ(button->GetBackgroundColour(), button->GetRestColour()) << "still blinking";
            EXPECT_EQ(S(button->GetTimeText()), S(atStart)) << "a frozen time";
        }

        // A press while the output reaches nothing plays nothing and says so.
        frame->ShowInfoMessage(wxEmptyString);
        welcome->OnPress(false);
        EXPECT_FALSE(welcome->player->IsPlaying());
        EXPECT_EQ(S(welcome->GetStateArt()), "stop");
        EXPECT_EQ(S(frame->shownInfoMessage), kNotOpen);
        EXPECT_EQ(BoxesShown(), 0);

        way.bringBack();
        ASSERT_TRUE(module->output->ReachesOpenOutput());
        Pull(300);
        EXPECT_TRUE(app.playingPlayers.empty()) << "a jingle came back by itself";

        welcome->OnPress(false);
        ASSERT_TRUE(welcome->player->IsPlaying());
        ProcessEvents();
        EXPECT_EQ(S(frame->shownInfoMessage), "") << "the line stays while a button plays";
        const double left = welcome->player->GetRemainingSeconds();
        Pull(300);
        EXPECT_LT(welcome->player->GetRemainingSeconds(), left - 0.2) << "its time stands still";

        delete module;
        module = nullptr;
        DeletePulledOutputs();
        device = AddPulledOutput("Main out");
    }
}

// What the audio layer reports while buttons play, a card's dropout above
// all, is a line in the information bar and the log, never a box: a modal
// box would hold every control of the show, "Stop all players" included,
// until the operator found and closed it.
TEST_F(ButtonOutput, AudioLayerReportsAreALineNotABox)
{
    VeltamoWXApp& app = wxGetApp();
    MakeModule();
    welcome->OnPress(false);
    Pull(100);
    ASSERT_TRUE(welcome->player->IsPlaying());
    app.ListenToAudioLayer(true);
    struct Case
    {
        int type;
        const char* report;
    } cases[] = {
        {2, "Sound output \"Phones card\": 1 xrun recovered (1 since it opened)"},
        {2, "Sound device threads run at normal priority: the system allows no real-time scheduling"},
        {1, "Sound output \"Phones card\": the device failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        frame->ShowInfoMessage(wxEmptyString);
        Scripted().Reset();
        vlt::postLayerMessage(c.type, c.report);
        EXPECT_TRUE(RunUntil([&] { return S(frame->shownInfoMessage) == c.report; }, 30000))
            << "shown: " << S(frame->shownInfoMessage);
        EXPECT_TRUE(frame->infoBar->IsShown());
        EXPECT_EQ(BoxesShown(), 0) << "a box over the show";
        EXPECT_TRUE(welcome->player->IsPlaying());
    }
    app.ListenToAudioLayer(false);
    // the controls act at once
    frame->ShowInfoMessage(wxEmptyString);
    welcome->OnPress(false);
    EXPECT_FALSE(welcome->player->IsPlaying());
}

}  // namespace
