// An open hardware output that the test itself pulls, for GUI tests whose
// players must be heard: a player starts only into a virtual output that an
// open output takes. It is a dummy output at the virtual outputs' rate with
// its own timer switched off, so a source routed to it moves exactly as far
// as the test pulls the output's last stream, 10 ms or a second at a time,
// as a sound card would pull it.
#pragma once

#include <wx/string.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "app/VeltamoApp.h"
#include "audio/AudioChannelConfig.h"
#include "audio/outputVirtual.h"
#include "audio/vltAudioOutput.h"

// A new open output at the end of the application's outputs.
inline vltAudioOutput* AddPulledOutput(const wxString& caption)
{
    AudioChannelConfig config;
    config.driver = config.uuid = "dummy";
    config.caption = caption;
    config.samplerate = outputVirtual::kRate;
    auto* output = new vltAudioOutput(caption);
    // no pull of its own, nor a watchdog
    output->SetEvtHandlerEnabled(false);
    wxGetApp().outputs.push_back(output);
    output->Init(config, true);
    return output;
}

// Routes source to an output of its own and nowhere else; the test reads
// what source plays from the output's out stream.
inline vltAudioOutput* RouteToPulledOutput(outputVirtual* source, const wxString& caption)
{
    vltAudioOutput* output = AddPulledOutput(caption);
    source->DisconnectAll();
    source->ConnectOutput(unsigned(wxGetApp().outputs.size() - 1));
    return output;
}

// Deletes every hardware output the application lists (its sources drop
// their routes to them).
inline void DeletePulledOutputs()
{
    VeltamoWXApp& app = wxGetApp();
    while (!app.outputs.empty()) {
        vltAudioOutput* output = app.outputs.back();
        app.outputs.pop_back();
        delete output;
    }
}

// Deletes output as the mixer deletes one, every route to it first. The
// mixer deletes none but while another is left: a new output of the given
// caption, routed to nothing, is added first and returned.
inline vltAudioOutput* DeleteAsTheMixerDoes(vltAudioOutput* output, const wxString& leftCaption)
{
    vltAudioOutput* left = AddPulledOutput(leftCaption);
    VeltamoWXApp& app = wxGetApp();
    for (outputVirtual* source : app.virtualOutputs) source->DisconnectOutput(output);
    app.outputs.erase(std::find(app.outputs.begin(), app.outputs.end(), output));
    delete output;
    return left;
}

// The ways an operator takes a player's output away while it plays, and how
// each comes back: its only route unticked, its only output deleted (deleteIt
// leaves device at the output left, routed to nothing), its card pulled.
// output is asked each time, as the player may have been made anew.
struct OutputWay
{
    const char* what;
    std::function<void()> takeAway;
    std::function<void()> bringBack;
};
inline std::vector<OutputWay> WaysTheOutputGoes(const std::function<outputVirtual*()>& output,
                                                vltAudioOutput*& device, const std::function<void()>& deleteIt)
{
    vltAudioOutput** held = &device;
    auto routeAgain = [output] { ASSERT_TRUE(output()->ConnectOutput(0)); };
    return {
        {"its only route unticked in the mixer", [output, held] { output()->DisconnectOutput(*held); }, routeAgain},
        {"its only output deleted", deleteIt, routeAgain},
        {"its card pulled", [held] { (*held)->Uninit(); },
         [held] { ASSERT_TRUE((*held)->Init((*held)->GetConfig(), true)); }},
    };
}
