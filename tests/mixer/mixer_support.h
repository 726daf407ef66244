// What the mixer tests share: finding strips the way the mixer does, clicking
// its tools, answering the channel dialog, and channels on the dummy device.
#pragma once

#include <wx/choice.h>
#include <wx/fileconf.h>
#include <wx/panel.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "GuiTest.h"
#include "app/VeltamoApp.h"
#include "audio/AudioChannelConfig.h"
#include "audio/vltAudioInput.h"
#include "mixer/audioMixer.h"
#include "mixer/audioMixerPanelOutput.h"
#include "mixer/audioMixerPanelSource.h"
#include "mixer/panelHardwareConfig.h"
#include "mixer/vltAudioDialogConfigChannel.h"

namespace mixertest {

inline const char kOutputLabel[] = "Output-Panel";
inline const char kSourceLabel[] = "Input-Panel";

inline std::string S(const wxString& text)
{
    return std::string(text.utf8_str());
}

inline AudioChannelConfig DummyConfig(const wxString& caption)
{
    AudioChannelConfig c;
    c.driver = c.uuid = "dummy";
    c.caption = caption;
    return c;
}

// The strips of one kind, in window order.
inline std::vector<wxWindow*> Strips(audioMixer* mixer, const wxString& label)
{
    wxWindow* container = label == kOutputLabel ? mixer->GetOutputsPanel() : mixer->GetSourcesWindow();
    std::vector<wxWindow*> strips;
    for (wxWindow* child : container->GetChildren())
        if (wxDynamicCast(child, wxPanel) && child->GetLabel() == label && !child->IsBeingDeleted())
            strips.push_back(child);
    return strips;
}

// The strips of one kind that show that channel.
inline std::vector<wxWindow*> StripsOf(audioMixer* mixer, const wxString& label, mixerChannel* channel)
{
    std::vector<wxWindow*> strips;
    for (wxWindow* strip : Strips(mixer, label)) {
        mixerChannel* shown = nullptr;
        if (auto* out = dynamic_cast<audioMixerPanelOutput*>(strip)) shown = out->GetChannel();
        if (auto* source = dynamic_cast<audioMixerPanelSource*>(strip)) shown = source->GetChannel();
        if (shown && shown == channel) strips.push_back(strip);
    }
    return strips;
}

// Sends the tool's click as the toolbar does.
inline void ClickTool(audioMixer* mixer, const wxString& label)
{
    auto* toolbar = wxDynamicCast(mixer->FindWindow("toolbar"), wxToolBar);
    ASSERT_NE(toolbar, nullptr);
    for (size_t i = 0; i < toolbar->GetToolsCount(); ++i) {
        const wxToolBarToolBase* tool = toolbar->GetToolByPos(int(i));
        if (tool->GetLabel() != label) continue;
        wxCommandEvent click(wxEVT_MENU, tool->GetId());
        click.SetEventObject(toolbar);
        toolbar->ProcessWindowEvent(click);
        return;
    }
    FAIL() << "no tool " << S(label);
}

// As the operator picks an item: the choice's event travels up to the panel.
inline void Pick(wxChoice* choice, int item)
{
    choice->SetSelection(item);
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetEventObject(choice);
    event.SetInt(item);
    choice->GetEventHandler()->ProcessEvent(event);
}

// A modal answer for the channel dialog: picks the device by its name,
// types the caption, runs before (if any) and presses OK.
inline std::function<int(wxDialog&)> PickDevice(const wxString& device, const wxString& caption,
                                                std::function<void()> before = {})
{
    return [=](wxDialog& dialog) {
        panelHardwareConfig* panel = static_cast<vltAudioDialogConfigChannel&>(dialog).GetPanel();
        const int item = panel->deviceChoice->FindString(device, true);
        EXPECT_NE(item, wxNOT_FOUND) << S(device);
        if (item != wxNOT_FOUND) Pick(panel->deviceChoice, item);
        panel->captionText->SetValue(caption);
        if (before) before();
        return int(wxID_OK);
    };
}

// Removes the inputs as the application does at shut-down, minus writing.
inline void DeleteAllInputs()
{
    VeltamoWXApp& app = wxGetApp();
    while (!app.inputs.empty()) {
        vltAudioInput* input = app.inputs.back();
        app.inputs.pop_back();
        app.virtualOutputs.erase(std::remove(app.virtualOutputs.begin(), app.virtualOutputs.end(), input),
                                 app.virtualOutputs.end());
        delete input;
    }
}

} // namespace mixertest
