// The button editor dialog: the notebook of its pages and the collection of
// their values into the edited record.
#include "modules/buttons/samplerEditorDialog.h"

#include <wx/intl.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include <algorithm>
#include <cstdint>

#include "app/VeltamoApp.h"
#include "audio/bassplayer.h"
#include "controls/vltPanelJingleLayout.h"
#include "modules/buttons/samplerEditorActions.h"
#include "modules/buttons/samplerEditorAudio.h"
#include "modules/buttons/samplerEditorData.h"

samplerEditorDialog::samplerEditorDialog(const ButtonData& record, wxWindow* parent, int trackMode)
    : wxDialog(parent, wxID_ANY, _("Editor"), wxDefaultPosition, wxSize(600, 400),
               wxCAPTION | wxCLOSE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER, "dialog"),
      notebookId(wxWindow::NewControlId())
{
    wxGetApp().Log("samplerEditorDialog: creating editor for " + record.path, 0);
    // Copied before the pages are built, since each page is constructed from this copy.
    data = record;

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* notebook = new wxNotebook(this, notebookId, wxDefaultPosition, wxDefaultSize, 0, "notebook");
    sizer->Add(notebook, 1, wxEXPAND | wxALL, 5);

    dataPage = new samplerEditorData(notebook, data, trackMode);
    notebook->AddPage(dataPage, _("Data"));

    // Every page exists even when it is not shown: GetData reads them all.
    audioPage = new samplerEditorAudio(notebook, data, trackMode);
    // Without a file the audio page is still built but never added as a tab, so it stays a hidden,
    // disabled child of the notebook; GetData still reads its player and fade times.
    if (!data.path.empty()) {
        notebook->AddPage(audioPage, "Audio");
    } else {
        audioPage->Disable();
        audioPage->Hide();
    }

    actionsPage = new samplerEditorActions(notebook, data);
    // Only a button has actions. For a track the page is hidden and disabled, but GetData still
    // reads its text.
    if (trackMode == EditorForButton) {
        notebook->AddPage(actionsPage, _("Actions"));
    } else {
        actionsPage->Hide();
        actionsPage->Disable();
    }

    sizer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 5);
    SetSizer(sizer);
    sizer->SetSizeHints(this);
    // SetSizeHints fixes the minimum size from the pages' hints, and Fit then sizes the dialog to
    // it, replacing the 600x400 given to the base class.
    sizer->Fit(this);
    Layout();
}

samplerEditorDialog::~samplerEditorDialog() = default;

// Tempo, points and loop come from the preview player, while gain and fades come from the audio
// page, so this must run while the dialog and its pages still exist.
ButtonData samplerEditorDialog::GetData()
{
    const bassplayer* player = audioPage->player;
    data.tempo = player->GetTempo();
    data.gain = audioPage->GetGain();
    // A position never comes back as a negative point.
    auto point = [](uint64_t position) { return int64_t(std::min<uint64_t>(position, INT64_MAX)); };
    data.pointend = point(player->GetEndPosition());
    data.pointstart = point(player->GetStartPosition());
    data.loop = player->GetLoop();

    data.fadeout = audioPage->fadeOut;
    data.fadein = audioPage->fadeIn;

    // customlayout comes from the panel's own-layout flag, not from the layout value.
    const ButtonLayout layout = dataPage->layoutPanel->GetLayout();
    data.color = layout.color;
    data.description = dataPage->labelText->GetValue();
    data.comment = dataPage->commentText->GetValue();
    data.font = layout.font;
    data.colorlabel = layout.labelcolor;
    data.customlayout = dataPage->layoutPanel->ownLayout;
    data.hotkey = dataPage->hotkeyText;
    data.midi_trigger = dataPage->midiTriggerText;

    data.actions = actionsPage->actionsText->GetValue();
    return data;
}
