#include "app/VeltamoFrameMain.h"

#include <wx/config.h>
#include <wx/intl.h>

#include "app/VeltamoApp.h"
#include "app/VeltamoInteraction.h"
#include "app/VeltamoLog.h"
#if __has_include("controls/vltDialogProgress.h")
#include "controls/vltDialogProgress.h"
#define VLT_HAVE_PROGRESS 1
#endif

VeltamoWXframeMain::VeltamoWXframeMain(wxWindow* parent, const wxString& title)
    : wxFrame(parent, wxID_ANY, title, wxDefaultPosition, wxSize(1024, 700))
{
    CreateStatusBar();
    Bind(wxEVT_CLOSE_WINDOW, &VeltamoWXframeMain::OnClose, this);
}

VeltamoWXframeMain::~VeltamoWXframeMain()
{
    VeltamoWXApp& app = wxGetApp();
#ifdef VLT_HAVE_PROGRESS
    if (app.progressDialog) {
        app.progressDialog->Destroy();
        app.progressDialog = nullptr;
    }
#endif
    if (app.mainFrame == this) app.mainFrame = nullptr;
}

bool VeltamoWXframeMain::LoadShowdeck(const wxString& path)
{
    VeltamoWXApp& app = wxGetApp();
    Log("main::LoadShowdeck: " + path, 0);
    app.showdeckPath = path;
#ifdef VLT_HAVE_PROGRESS
    if (app.progressDialog) app.progressDialog->HideProgress();
#else
    Enable();
#endif
    return true;
}

void VeltamoWXframeMain::ShowFrame()
{
    Show();
    Raise();
}

void VeltamoWXframeMain::RestoreGeometry() {}

void VeltamoWXframeMain::SetFullscreen(bool fullscreen)
{
    ShowFullScreen(fullscreen);
}

void VeltamoWXframeMain::OnClose(wxCloseEvent& event)
{
    if (event.CanVeto() &&
        vltMessageBox(_("Do you really want to quit application?"), _("Quit"),
                      wxYES_NO | wxICON_QUESTION | wxCENTRE, this) != wxYES) {
        event.Veto();
        return;
    }
    VeltamoWXApp& app = wxGetApp();
    app.DismissPreferences();
    app.StopOSCServer();
    wxConfigBase::Get()->Write("/lastset", app.showdeckPath);
    if (app.pflOutput) {
        app.RemoveVirtualOutput(app.pflOutput, false);
        app.pflOutput = nullptr;
    }
    app.UnInitSoundHardware();
    Destroy();
}
