// "Hardware settings" of output and input strips over channels read from
// configuration files written in every way one comes about (the first start,
// a file without some keys, an older file, a hand-written headless set-up,
// the program itself after the dialog): OK with nothing touched opens
// nothing again, one real change opens the channel once.
#include <gtest/gtest.h>

#include <wx/choice.h>
#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "GuiTest.h"
#include "LogCapture.h"
#include "alsa_test_config.h"
#include "app/VeltamoApp.h"
#include "audio/VeltamoAudio.h"
#include "audio/outputVirtual.h"
#include "audio/vltAudioInput.h"
#include "audio/vltAudioOutput.h"
#include "audio_fixtures.h"
#include "mixer/audioMixerPanelOutput.h"
#include "mixer/audioMixerPanelSource.h"
#include "mixer/panelHardwareConfig.h"
#include "mixer/vltAudioDialogConfigChannel.h"

namespace {

// What a channel's opening logs: one line per Init.
const char kOutputOpens[] = "try to init output ";
// Counted in a captured log: zero lines means the channel was left running, and one line means it
// was opened again exactly once.
const char kInputOpens[] = "try to set device for input ";

class HardwareSettings : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const std::string micIn = fixtures::dir() + "/mic.raw";
        // 48000 * 2 * 4 = 384000 samples of 0.1. The microphone device below is given this file.
        alsacfg::writeFloats(micIn, std::vector<float>(48000 * 2 * 4, 0.1f));
        alsacfg::write({{"default", "Default", "", ""}, {"tapA", "Tap A", "", ""}, {"mic", "Microphone", "", micIn}});
        InitAudioSystem();
    }

    void SetUp() override
    {
        Scripted().Reset();
        frame = new wxFrame(nullptr, wxID_ANY, "hardware settings");
        container = new wxPanel(frame);
        // A horizontal sizer lines up the output strip and the input strip that StartSound adds.
        container->SetSizer(new wxBoxSizer(wxHORIZONTAL));
        frame->Show();
    }

    void TearDown() override
    {
        frame->Destroy();
        ProcessEvents();
        // wxConfigBase::Set returns the configuration it replaces. Deleting that pointer frees the
        // file configuration the test installed and leaves none behind.
        delete wxConfigBase::Set(nullptr);
    }

    static void UseConfig(const std::string& path, const std::string& text)
    {
        // The file is truncated, so an empty text gives an empty configuration: the first-start
        // case.
        std::ofstream(path, std::ios::trunc) << text;
        // The previous global configuration is deleted as the new file configuration takes its
        // place.
        delete wxConfigBase::Set(
            new wxFileConfig(wxEmptyString, wxEmptyString, path, wxEmptyString, wxCONFIG_USE_LOCAL_FILE));
    }

    // The program's start as far as its sound goes, with a strip for the
    // first output and the first input.
    void StartSound()
    {
        // The channels are read from the configuration installed by UseConfig. Every case here is
        // expected to yield exactly one output.
        ASSERT_TRUE(wxGetApp().InitSoundHardware());
        VeltamoWXApp& app = wxGetApp();
        ASSERT_EQ(app.outputs.size(), 1u);
        outputStrip = new audioMixerPanelOutput(container, app.outputs[0]);
        container->GetSizer()->Add(outputStrip);
        inputStrip = nullptr;
        // A configuration may yield no input. In that case no input strip is made, and the test
        // checks only the output.
        if (!app.inputs.empty()) {
            inputStrip = new audioMixerPanelSource(container, app.inputs[0]);
            container->GetSizer()->Add(inputStrip);
        }
        container->Layout();
    }

    // Its end: the strips go, the channels are written back.
    void StopSound()
    {
        // The strips are destroyed before the hardware is shut down, and the pointers are cleared
        // so that no later call reaches a destroyed strip.
        container->DestroyChildren();
        outputStrip = nullptr;
        inputStrip = nullptr;
        wxGetApp().UnInitSoundHardware();
        ProcessEvents();
    }

    // Opens the channel's "Hardware settings" and answers with OK, after
    // picking another rate when asked to.
    void Reconfigure(bool output, bool otherRate)
    {
        Scripted().modalAnswers.push_back([otherRate](wxDialog& dialog) {
            if (otherRate) {
                wxChoice* rate = static_cast<vltAudioDialogConfigChannel&>(dialog).GetPanel()->rateChoice;
                // Item 0 is 44100 and item 1 is 48000. A shown 48000 turns into 44100, and any
                // other rate, including one the dialog does not offer, turns into 48000. The pick
                // always differs from what was shown.
                rate->SetSelection(rate->GetStringSelection() == "48000" ? 0 : 1);
            }
            return int(wxID_OK);
        });
        // A menu event with the strip's hardware-settings id is handed straight to the strip's
        // handler.
        wxCommandEvent event(wxEVT_MENU);
        if (output) {
            event.SetId(int(outputStrip->GetHardwareSettingsId()));
            event.SetEventObject(outputStrip);
            outputStrip->OnButton(event);
        } else {
            event.SetId(int(inputStrip->GetHardwareSettingsId()));
            event.SetEventObject(inputStrip);
            inputStrip->OnButton(event);
        }
        // An answer still queued here means the dialog never opened modally.
        ASSERT_TRUE(Scripted().modalAnswers.empty());
    }

    wxFrame* frame = nullptr;
    wxPanel* container = nullptr;
    audioMixerPanelOutput* outputStrip = nullptr;
    audioMixerPanelSource* inputStrip = nullptr;
};

TEST_F(HardwareSettings, OkWithNothingChangedOpensNothingAgainHoweverTheConfigurationWasWritten)
{
    struct Case
    {
        const char* written;
        const char* file; // the configuration file's groups
    } cases[] = {
        {"the first start", ""},
        {"without the channel keys",
         "[outputs/0]\ndriver=system\nuuid=tapA\ncaption=Main\ndevicecaption=Tap A\n"
         "[inputs/0]\ndriver=system\nuuid=mic\ncaption=Mic\ndevicecaption=Microphone\nsamplerate=48000\n"},
        {"without the channel keys, mono",
         "[outputs/0]\ndriver=system\nuuid=tapA\ncaption=Main\ndevicecaption=Tap A\nchannelconfig=mono\n"
         "[inputs/0]\ndriver=system\nuuid=mic\ncaption=Mic\ndevicecaption=Microphone\nchannelconfig=mono\n"},
        {"a headless set-up on the dummy devices, no device ids",
         "[outputs/0]\ndriver=dummy\ncaption=Main\n[inputs/0]\ndriver=dummy\ncaption=Mic\n"},
        {"an older file: mono with both channels, no logical input",
         "[outputs/0]\ndriver=system\nuuid=tapA\ncaption=Main\ndevicecaption=Tap A\nchannelconfig=mono\n"
         "channel1=0\nchannel2=1\n"
         "[inputs/0]\ndriver=system\nuuid=mic\ncaption=Mic\ndevicecaption=Microphone\nchannelconfig=mono\n"
         "channel1=0\nchannel2=1\n"},
        {"a rate the dialog does not offer",
         "[outputs/0]\ndriver=system\nuuid=tapA\ncaption=Main\ndevicecaption=Tap A\nchannel1=0\nchannel2=1\n"
         "samplerate=32000\n"
         "[inputs/0]\ndriver=system\nuuid=mic\ncaption=Mic\ndevicecaption=Microphone\nchannel1=0\n"
         "channel2=1\nsamplerate=32000\n"},
        {"as the dialog writes it",
         "[outputs/0]\ndriver=system\nuuid=tapA\ncaption=Main\ndevicecaption=Tap A\nchannelconfig=stereo\n"
         "channel1=0\nchannel2=1\nsamplerate=48000\nsubdevice=0\nvolume=80\n"
         "[inputs/0]\ndriver=system\nuuid=mic\ncaption=Mic\ndevicecaption=Microphone\nchannelconfig=mono\n"
         "channel1=0\nchannel2=-1\nsamplerate=44100\nsubdevice=0\nvolume=100\n"},
    };
    VeltamoWXApp& app = wxGetApp();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        Scripted().Reset();
        // Each case writes its own numbered file, so its second start reads only what was written
        // back for that case.
        UseConfig(fixtures::dir() + "/settings" + std::to_string(++n), c.file);
        // the second start reads what the program wrote back after the
        // dialog's change
        for (const char* start : {"first", "second"}) {
            SCOPED_TRACE(std::string(start) + " start");
            StartSound();
            ASSERT_TRUE(app.outputs[0]->IsInitialised());
            for (bool output : {true, false}) {
                // When no input was configured, the input pass is skipped.
                if (!output && !inputStrip) continue;
                // Both kinds are read through mixerChannel, so one body checks the name and mixer
                // stream of either.
                mixerChannel* channel = output ? static_cast<mixerChannel*>(app.outputs[0])
                                               : static_cast<mixerChannel*>(app.inputs[0]);
                SCOPED_TRACE(output ? "output" : "input");
                if (!output) {
                    ASSERT_TRUE(app.inputs[0]->IsInitialised());
                }
                const char* opens = output ? kOutputOpens : kInputOpens;
                const wxString name = channel->GetName();
                // The same mixer stream after OK shows that the channel was not closed and opened
                // again.
                const uint32_t stream = channel->mixerStream;
                // Collects the log lines written from this point on; the count below covers only
                // this Reconfigure call.
                LogCapture log;
                Reconfigure(output, false);
                EXPECT_EQ(log.Count(opens), 0u) << "opened again";
                EXPECT_EQ(channel->mixerStream, stream);
                EXPECT_EQ(channel->GetName(), name);
                // On the second start only the unchanged pass runs. The change was made on the
                // first start and written back by StopSound, and reading it back cleanly is what
                // this pass checks.
                if (std::string(start) == "second") continue;
                const uint32_t unchanged = channel->mixerStream;
                // Cleared so that only the opening caused by the rate change is counted.
                log.records.clear();
                Reconfigure(output, true);
                EXPECT_EQ(log.Count(opens), 1u) << "opened again once";
                EXPECT_NE(channel->mixerStream, unchanged);
                EXPECT_TRUE(output ? app.outputs[0]->IsInitialised() : app.inputs[0]->IsInitialised());
            }
            // On failure, the text of the first unexpected box is printed.
            EXPECT_EQ(Scripted().Count("MessageBox"), 0u)
                << (Scripted().calls.empty() ? std::string() : Scripted().calls[0].message.ToStdString());
            // Writes the channels back, which the second start then reads.
            StopSound();
        }
    }
}

} // namespace
