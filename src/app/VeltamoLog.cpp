#include "app/VeltamoLog.h"

#include <wx/busyinfo.h>
#include <wx/button.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <cstdio>
#include <ctime>

#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "app/VeltamoInteraction.h"

void Log(wxString message, int type)
{
    wxLogLevel level;
    if (type == 2) level = wxLOG_Warning;
    else if (type == 1) level = wxLOG_Error;
    else level = wxLOG_Status;

    if (!wxLog::IsEnabled() || level > wxLog::GetLogLevel()) return;
    // Handed over as a finished record: a "%" in the message stays a "%".
    wxLog::OnLog(level, message, std::time(nullptr));
}

bool OpenLogFile(const wxString& path)
{
    FILE* file = fopen(path.mb_str(), "a");
    if (!file) return false;
    // The chain fetches the current target as the one it passes records on to.
    new wxLogChain(new wxLogStderr(file, wxConvWhateverWorks));
    return true;
}

wxBEGIN_EVENT_TABLE(vltlogLogFileViewer, wxDialog)
    EVT_BUTTON(wxID_ANY, vltlogLogFileViewer::OnButton)
wxEND_EVENT_TABLE()

vltlogLogFileViewer::vltlogLogFileViewer()
    : wxDialog(wxGetApp().mainFrame, wxID_ANY, _("Log file viewer"), wxDefaultPosition,
               wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog")
{
    VeltamoWXApp& app = wxGetApp();
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    wxSize frameSize(600, 600);
    if (app.mainFrame) frameSize = app.mainFrame->GetSize();
    auto* text = new wxTextCtrl(this, wxID_ANY, "TUTUT", wxDefaultPosition,
                                wxSize(frameSize.GetWidth() - 300, frameSize.GetHeight() - 300),
                                wxTE_MULTILINE, wxDefaultValidator, "text");
    sizer->Add(text, 0, wxEXPAND | wxALL, 10);

    wxStdDialogButtonSizer* buttons = CreateStdDialogButtonSizer(wxOK);
    buttons->AddButton(new wxButton(this, wxID_SAVE, _("Show in file manager"),
                                    wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                                    "button"));
    buttons->Realize();
    sizer->Add(buttons, 0, wxEXPAND | wxALL, 5);

    SetSizer(sizer);
    sizer->SetSizeHints(this);

    Log("Opening log file at " + app.logFilePath + " for viewing.", 0);
    {
        wxBusyInfo busy(_("Opening log file"));
        text->LoadFile(app.logFilePath);
        Layout();
    }
}

vltlogLogFileViewer::~vltlogLogFileViewer() = default;

void vltlogLogFileViewer::OnButton(wxCommandEvent& event)
{
    if (event.GetId() == wxID_SAVE) {
        const wxString folder =
            wxFileName(wxGetApp().logFilePath).GetPath(wxPATH_GET_VOLUME, wxPATH_NATIVE);
        vltLaunchDefaultApplication(folder, 0);
        Close(false);
    }
    event.Skip();
}
