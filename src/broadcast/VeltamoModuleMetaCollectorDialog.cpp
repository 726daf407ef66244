// The metadata collector's settings dialog: the online lookup, the text
// file source, its path and the separator of its line.
#include "broadcast/VeltamoModuleMetaCollector.h"

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/filepicker.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "app/VeltamoInteraction.h"

// Builds a modal dialog from the current settings. Only OK copies its four values back and calls
// WatchTextFile. Cancel changes nothing.
void VeltamoModuleMetaCollector::OnSettings(wxCommandEvent& event)
{
    // Command events with any other id reach this handler too and are ignored; only the settings
    // button opens the dialog.
    if (event.GetId() != settingsButtonId) return;

    wxDialog dialog(this, wxID_ANY, _("Meta data collector settings"), wxDefaultPosition, wxDefaultSize,
                    wxDEFAULT_DIALOG_STYLE, "dialog");
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    const int rowFlags = wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM;

    // The control pointers are members but point into the dialog on the stack, so they are valid
    // only until this function returns.
    checkUseItunes = new wxCheckBox(&dialog, wxID_ANY, _("Use iTunes to complete and correct meta data"),
                                    wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "check");
    checkUseItunes->SetValue(useItunes);
    sizer->Add(checkUseItunes, 0, rowFlags, 5);
    checkUseFile = new wxCheckBox(&dialog, wxID_ANY, _("Use text file to update meta data"), wxDefaultPosition,
                                  wxDefaultSize, 0, wxDefaultValidator, "check");
    checkUseFile->SetValue(useFile);
    sizer->Add(checkUseFile, 0, rowFlags, 5);
    // The picker starts at the stored filePath and, with wxFLP_FILE_MUST_EXIST, accepts only a
    // file that exists.
    filePicker = new wxFilePickerCtrl(&dialog, wxID_ANY, filePath, "Select a file", "*", wxDefaultPosition,
                                      wxDefaultSize, wxFLP_OPEN | wxFLP_FILE_MUST_EXIST, wxDefaultValidator,
                                      "filepicker");
    filePicker->SetToolTip(_("Please choose a text file with meta data here!"));
    sizer->Add(filePicker, 0, rowFlags, 5);
    separatorText = new wxTextCtrl(&dialog, wxID_ANY, separator, wxDefaultPosition, wxDefaultSize, 0,
                                   wxDefaultValidator, "text");
    separatorText->SetToolTip(_("Select the string that separates artist and title in the text file here!"));
    sizer->Add(separatorText, 0, rowFlags, 5);
    sizer->Add(dialog.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 5);
    dialog.SetSizer(sizer);
    // Fit sizes the dialog to what the sizer asks for before it is centred on its parent.
    dialog.Fit();
    dialog.Centre();

    // Nothing is read or stored here: the file counts as changed only when
    // its own time or size changes, and the rows are written on save.
    if (vltShowModal(dialog) == wxID_OK) {
        // The controls are read here, while the stack dialog still exists; after the function
        // returns they are destroyed with it.
        useFile = checkUseFile->GetValue();
        useItunes = checkUseItunes->GetValue();
        filePath = filePicker->GetPath();
        separator = separatorText->GetValue();
        // Called only after all four fields are stored, so it works from the new path and the new
        // flag.
        WatchTextFile();
    }
    // The dialog and its controls die at the end of this scope; clearing the members leaves
    // nothing pointing at them.
    checkUseItunes = checkUseFile = nullptr;
    filePicker = nullptr;
    separatorText = nullptr;
}
