// The editor's "Data" page: label, comment, the button's own layout, and the
// hotkey and MIDI trigger chosen through their selection dialogs.
#pragma once

#include <wx/panel.h>

#include "modules/buttons/ButtonData.h"

class vltPanelJingleLayout;
class wxBoxSizer;
class wxButton;
class wxTextCtrl;

class samplerEditorData : public wxPanel
{
public:
    // In track mode 1 only the file line, the label and the comment show.
    samplerEditorData(wxWindow* parent, ButtonData data, int trackMode);
    ~samplerEditorData() override;

    void OnHotkeyButton(wxCommandEvent& event);
    void OnMidiTriggerButton(wxCommandEvent& event);

    // The texts the trigger buttons show for a stored hotkey or MIDI trigger
    // text.
    static wxString HotkeyLabel(const wxString& hotkeyText);
    static wxString MidiTriggerLabel(const wxString& triggerText);

    wxTextCtrl* labelText;
    wxTextCtrl* commentText;
    int trackMode;
    vltPanelJingleLayout* layoutPanel;
    // Stored forms: "key code,Ctrl,Alt,Shift" and "note_on;channel;note";
    // empty for none.
    wxString hotkeyText;
    wxString midiTriggerText;
    wxBoxSizer* triggerRow;
    wxButton* hotkeyButton;
    wxButton* midiTriggerButton;
};
