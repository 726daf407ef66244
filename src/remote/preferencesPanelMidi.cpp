// The MIDI page: it mirrors the port object and keeps no state of its own;
// the application writes the port object's state to the configuration at exit.
#include "remote/preferencesPanelMidi.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <functional>

#include "app/VeltamoApp.h"
#include "remote/MidiInterface.h"

namespace {

MidiInterface* Midi()
{
    return wxGetApp().midi;
}

bool MidiOn()
{
    return Midi() && Midi()->GetStatus() > 0;
}

// The entry of the remembered port: the one at its number while that still
// carries its name; 0 ("None") when no port is remembered or it is not at
// its number now (its device went or moved).
int EntryAt(const wxArrayString& names, int index, const wxString& name)
{
    return index >= 0 && unsigned(index) < names.size() && names[unsigned(index)] == name ? index + 1 : 0;
}

// Entry k stands for port k - 1; entry 0 is "None".
void Fill(wxChoice* choice, const wxArrayString& names, int entry, const wxString& nothing)
{
    choice->Clear();
    if (names.empty()) {
        choice->Append(nothing);
        choice->Disable();
        choice->SetSelection(0);
        return;
    }
    choice->Append(_("None"));
    choice->Append(names);
    choice->Enable();
    choice->SetSelection(entry);
}

// Opens the remembered port again after MIDI was switched on: the entry at
// its number, else the first of its name, wherever its device now stands.
// A port that is not there is left remembered, not opened: only choosing
// "None" forgets it.
void Reopen(wxChoice* choice, const wxString& name, const std::function<bool(int)>& open)
{
    if (name.empty() || !choice->IsEnabled()) return;
    int entry = choice->GetSelection();
    if (entry <= 0 || choice->GetString(unsigned(entry)) != name) entry = choice->FindString(name, true);
    if (entry <= 0) return;
    choice->SetSelection(entry);
    open(entry - 1);
}

} // namespace

preferencesPanelMidi::preferencesPanelMidi(wxWindow* parent)
    : preferencesPanel(parent), inputChoiceId(wxWindow::NewControlId()),
      outputChoiceId(wxWindow::NewControlId())
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    enableCheck = new wxCheckBox(this, wxID_ANY, _("Enable MIDI functionality"), wxDefaultPosition,
                                 wxDefaultSize, 0, wxDefaultValidator, "check");
    enableCheck->SetValue(MidiOn());
    enableCheck->Bind(wxEVT_CHECKBOX, &preferencesPanelMidi::OnEnableMidi, this);
    sizer->Add(enableCheck, 0, wxALL, 10);

    auto addRow = [&](const wxString& label, int id, wxChoice*& choice,
                      void (preferencesPanelMidi::*handler)(wxCommandEvent&)) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(new wxStaticText(this, wxID_ANY, label + ":", wxDefaultPosition, wxDefaultSize, 0,
                                  "staticText"),
                 0, wxALL | wxALIGN_CENTER_VERTICAL, 10);
        choice = new wxChoice(this, id, wxDefaultPosition, wxDefaultSize, wxArrayString(), 0,
                              wxDefaultValidator, "choice");
        choice->Bind(wxEVT_CHOICE, handler, this, id);
        row->Add(choice, 1, wxALL | wxALIGN_CENTER_VERTICAL, 10);
        sizer->Add(row, 0, wxEXPAND);
    };
    addRow(_("Selected input"), inputChoiceId, inputChoice, &preferencesPanelMidi::OnInputSelected);
    FillInputChoice();
    addRow(_("Selected output"), outputChoiceId, outputChoice, &preferencesPanelMidi::OnOutputSelected);
    FillOutputChoice();
    sizer->SetSizeHints(this);
    Layout();
}

void preferencesPanelMidi::FillInputChoice()
{
    const bool on = MidiOn();
    const wxArrayString names = on ? Midi()->GetInputPortNames() : wxArrayString();
    Fill(inputChoice, names, on ? EntryAt(names, Midi()->inputIndex, Midi()->GetInputPortName()) : 0,
         _("No inputs available"));
}

void preferencesPanelMidi::FillOutputChoice()
{
    const bool on = MidiOn();
    const wxArrayString names = on ? Midi()->GetOutputPortNames() : wxArrayString();
    Fill(outputChoice, names, on ? EntryAt(names, Midi()->outputIndex, Midi()->GetOutputPortName()) : 0,
         _("No outputs available"));
}

// The handlers consume their events: a port choice is no edit to apply.
void preferencesPanelMidi::OnInputSelected(wxCommandEvent&)
{
    if (MidiOn()) Midi()->OpenInput(inputChoice->GetSelection() - 1);
}

void preferencesPanelMidi::OnOutputSelected(wxCommandEvent&)
{
    if (MidiOn()) Midi()->OpenOutput(outputChoice->GetSelection() - 1);
}

void preferencesPanelMidi::OnEnableMidi(wxCommandEvent&)
{
    MidiInterface* midi = Midi();
    if (!midi) return;
    if (enableCheck->GetValue() && midi->GetStatus() == 0) {
        const bool opened = midi->OpenVirtualPorts();
        // Where MIDI cannot start, its box has said why: the tick goes.
        if (!opened) enableCheck->SetValue(false);
        FillInputChoice();
        FillOutputChoice();
        // Reopens the ports chosen before MIDI was switched off, or named
        // in the configuration; one that is not there stays remembered for
        // a later start.
        if (opened) {
            Reopen(inputChoice, midi->GetInputPortName(), [midi](int port) { return midi->OpenInput(port); });
            Reopen(outputChoice, midi->GetOutputPortName(), [midi](int port) { return midi->OpenOutput(port); });
        }
    } else {
        if (!enableCheck->GetValue() && midi->GetStatus() > 0) midi->Close();
        FillInputChoice();
        FillOutputChoice();
    }
}
