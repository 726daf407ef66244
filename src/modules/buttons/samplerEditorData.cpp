// The editor's "Data" page and the runs of the hotkey and MIDI trigger
// selection dialogs behind its two buttons.
#include "modules/buttons/samplerEditorData.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/VeltamoApp.h"
#include "app/VeltamoInteraction.h"
#include "controls/vltDialogHotkeySelect.h"
#include "controls/vltDialogMidiTriggerSelect.h"
#include "controls/vltPanelJingleLayout.h"
#include "modules/buttons/samplerEditorDialog.h"
#include "remote/Hotkey.h"
#include "remote/MidiMessage.h"

// The page keeps its own copies of the hotkey and MIDI trigger texts. The dialog reads those
// fields, the two text controls and the layout panel directly when it collects the record, so this
// constructor only fills them from data.
samplerEditorData::samplerEditorData(wxWindow* parent, ButtonData data, int mode)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      trackMode(mode)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    // The editor never changes a button's file; the line only names it.
    const wxString file = data.path.empty() ? _("No audio file loaded") : data.path;
    sizer->Add(new wxStaticText(this, wxID_ANY, _("File") + ": " + file), 0, wxEXPAND | wxALL, 5);

    sizer->Add(new wxStaticText(this, wxID_ANY, _("Label") + ":"), 0, wxEXPAND | wxALL, 5);
    labelText = new wxTextCtrl(this, wxID_ANY, data.description, wxDefaultPosition, wxSize(-1, 50),
                               wxTE_MULTILINE, wxDefaultValidator, "text");
    sizer->Add(labelText, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);

    sizer->Add(new wxStaticText(this, wxID_ANY, _("Comment") + ":"), 0, wxEXPAND | wxALL, 5);
    commentText = new wxTextCtrl(this, wxID_ANY, data.comment, wxDefaultPosition, wxSize(-1, 50),
                                 wxTE_MULTILINE, wxDefaultValidator, "text");
    // Proportion 1 makes the comment box the only control that grows with the page; the label box
    // keeps its 50-pixel height.
    sizer->Add(commentText, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);

    auto* layoutRow = new wxBoxSizer(wxHORIZONTAL);
    layoutPanel = new vltPanelJingleLayout(this, data.color, data.font, data.colorlabel, data.customlayout);
    layoutRow->Add(layoutPanel, 1, wxEXPAND, 0);
    sizer->Add(layoutRow, 0, wxEXPAND | wxTOP | wxBOTTOM, 5);

    // The stored texts are kept exactly as given. The buttons show readable names for them, or
    // their "none" captions while a text is empty.
    hotkeyText = data.hotkey;
    midiTriggerText = data.midi_trigger;
    triggerRow = new wxBoxSizer(wxHORIZONTAL);
    triggerRow->Add(new wxStaticText(this, wxID_ANY, _("Hotkey") + ":"), 0,
                    wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
    hotkeyButton = new wxButton(this, wxID_ANY, _("No hotkey"));
    // HotkeyLabel would give the same caption for an empty text; the test only avoids building a
    // Hotkey record for nothing.
    if (!hotkeyText.empty()) hotkeyButton->SetLabelText(HotkeyLabel(hotkeyText));
    triggerRow->Add(hotkeyButton, 1, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
    triggerRow->Add(new wxStaticText(this, wxID_ANY, _("MIDI trigger") + ":"), 0,
                    wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
    midiTriggerButton = new wxButton(this, wxID_ANY, _("No midi trigger assigned"));
    if (!midiTriggerText.empty()) midiTriggerButton->SetLabelText(MidiTriggerLabel(midiTriggerText));
    triggerRow->Add(midiTriggerButton, 1, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
    sizer->Add(triggerRow, 0, wxEXPAND | wxTOP | wxBOTTOM, 5);

    hotkeyButton->Bind(wxEVT_BUTTON, &samplerEditorData::OnHotkeyButton, this);
    midiTriggerButton->Bind(wxEVT_BUTTON, &samplerEditorData::OnMidiTriggerButton, this);

    // The size hints are taken from the full layout, with every row still shown, before track mode
    // hides any of them.
    SetSizer(sizer);
    sizer->SetSizeHints(this);
    Layout();

    // For a track the layout and trigger rows are hidden, not destroyed, so GetData still reads
    // layoutPanel, hotkeyText and midiTriggerText, which the operator cannot change here.
    if (trackMode == EditorForTrack) {
        layoutPanel->Disable();
        sizer->Show(layoutRow, false);
        sizer->Show(triggerRow, false);
        Layout();
    }
}

samplerEditorData::~samplerEditorData() = default;

// Builds a short-lived Hotkey from the stored text, with an empty name and null targets, only to
// ask it for its key text.
wxString samplerEditorData::HotkeyLabel(const wxString& text)
{
    if (text.empty()) return _("No hotkey");
    // The record lists itself among the application's hotkeys while it
    // exists, so it lives only for the name.
    const Hotkey hotkey(text, wxString(), nullptr, nullptr);
    return hotkey.GetKeyText();
}

// The caption is the note name parsed from the stored text; the page keeps the text itself and
// never stores this label.
wxString samplerEditorData::MidiTriggerLabel(const wxString& text)
{
    if (text.empty()) return _("No midi trigger assigned");
    // A text that is no valid note-on names no note: the label stays empty.
    MidiMessage message;
    message.FromString(text);
    return message.GetNoteName();
}

void samplerEditorData::OnHotkeyButton(wxCommandEvent&)
{
    // On anything but OK the stored text and the caption stay as they were. On OK the dialog's
    // text replaces both, even when it is empty, which then shows "No hotkey".
    vltDialogHotkeySelect dialog(this);
    if (vltShowModal(dialog) != wxID_OK) return;
    hotkeyText = dialog.GetHotkeyText();
    hotkeyButton->SetLabelText(HotkeyLabel(hotkeyText));
}

void samplerEditorData::OnMidiTriggerButton(wxCommandEvent&)
{
    // The application's MIDI learn target points at this stack dialog only for the modal run, and
    // is reset before the early return, so it never outlives the dialog.
    vltDialogMidiTriggerSelect dialog(this);
    VeltamoWXApp& app = wxGetApp();
    app.midiLearnTarget = &dialog;
    const int result = vltShowModal(dialog);
    // Whatever the run gave, the next note belongs to the show's triggers.
    app.midiLearnTarget = nullptr;
    // Cancel keeps the previous trigger text and caption.
    if (result != wxID_OK) return;
    midiTriggerText = dialog.GetTriggerText();
    midiTriggerButton->SetLabelText(MidiTriggerLabel(midiTriggerText));
}
