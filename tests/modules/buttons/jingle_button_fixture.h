// The jingle button tests' fixture: a main frame that routes keys and
// notes, a stand-in group page, a virtual output pulled by the test, a
// generated tone, and records whose actions report each event to the
// operator (in a box for a click, in the information bar for a remote
// press).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "InformationBar.h"
#include "button_page_standin.h"
#include "modules/players/VeltamoModulePlaylistPlayer.h"
#include "player_support.h"
#include "remote/Hotkey.h"
#include "remote/MidiTrigger.h"
#include "remote/RemoteServices.h"
#include "remote/vltMidiEvent.h"

namespace jingletest {

const wxColour kRed(255, 0, 0);
const wxColour kLightRed(255, 150, 150);

class JingleButton : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        InitAudioSystem();
        tone = playertest::Tone("jingle", 0.5f, 10.0);
    }

    void SetUp() override
    {
        Scripted().Reset();
        // A button starts only into an output that reaches an open one.
        out.Reach();
        // The main frame routes keys and notes to the buttons once a show is
        // open; the flag stands in for the show.
        frame = new VeltamoWXframeMain(nullptr, "Veltamo");
        wxGetApp().mainFrame = frame;
        frame->showdeckLoaded = true;
        frame->SetSize(900, 700);
        page = new StandInPage(frame->modulePanel);
        page->SetSize(frame->modulePanel->GetClientSize());
        frame->Show();
    }

    void TearDown() override
    {
        // The players go with their buttons, before the output they mix to.
        page->Destroy();
        frame->showdeckLoaded = false;
        frame->Destroy();
        ProcessEvents();
        wxGetApp().mainFrame = nullptr;
        Scripted().Reset();
    }

    // A key as the main frame's key hook sees it.
    void Key(int code, bool ctrl = false)
    {
        wxKeyEvent event(wxEVT_CHAR_HOOK);
        event.SetEventObject(frame);
        event.m_keyCode = code;
        event.m_uniChar = wxChar(code);
        event.m_controlDown = ctrl;
        frame->OnCharHook(event);
    }

    // A note as the MIDI input delivers it to the application.
    static void Note(const char* text)
    {
        vltMidiEvent event(vltEVT_MIDI_MESSAGE, wxID_ANY);
        MidiMessage message;
        message.FromString(text);
        event.SetMessage(message);
        wxGetApp().OnMidiEvent(event);
    }

    // A record of the tone file that reports each action event in a box.
    static ButtonData Record(int mode = Normal)
    {
        ButtonData record;
        record.path = tone;
        record.description = "jingle";
        record.fadeout = 1000;
        record.triggermode = mode;
        record.actions = "1;0;0;UserMessage;start\n0;1;0;UserMessage;stop\n0;0;1;UserMessage;end";
        return record;
    }

    vltButtonController* Make(const ButtonData& record) { return page->Add(out.output, record); }

    // The action events reported since the last call: the boxes in order,
    // then the information bar's line (the last one said there).
    std::vector<std::string> Actions()
    {
        std::vector<std::string> events;
        for (const RecordedInteraction& call : Scripted().calls)
            if (call.kind == "MessageBox" && call.caption == "Message") events.push_back(call.message.ToStdString());
        Scripted().Reset();
        const std::string line = bar.Take();
        if (!line.empty()) events.push_back(line);
        return events;
    }

    static std::vector<wxString> BoxCaptions()
    {
        std::vector<wxString> captions;
        for (const RecordedInteraction& call : Scripted().calls)
            if (call.kind == "MessageBox") captions.push_back(call.caption);
        return captions;
    }

    static uint64_t Position(vltButtonController* b) { return b->player->GetPosition().first; }

    static std::string tone;
    InformationBar bar;
    playertest::Output out;
    VeltamoWXframeMain* frame = nullptr;
    StandInPage* page = nullptr;
};

inline std::string JingleButton::tone;

inline void Click(wxWindow* target, bool down, bool shift = false, bool ctrl = false)
{
    wxMouseEvent event(down ? wxEVT_LEFT_DOWN : wxEVT_LEFT_UP);
    event.SetEventObject(target);
    event.SetShiftDown(shift);
    event.SetControlDown(ctrl);
    target->GetEventHandler()->ProcessEvent(event);
}

inline Hotkey* HotkeyOf(vltButtonController* button)
{
    for (Hotkey* hotkey : wxGetApp().hotkeys)
        if (hotkey->button == button) return hotkey;
    return nullptr;
}

inline MidiTrigger* TriggerOf(vltButtonController* button)
{
    for (MidiTrigger* trigger : wxGetApp().midiTriggers)
        if (trigger->button == button) return trigger;
    return nullptr;
}

}  // namespace jingletest
