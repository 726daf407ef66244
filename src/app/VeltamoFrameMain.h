// The main frame of the program.
#pragma once

#include <wx/frame.h>

class VeltamoWXframeMain : public wxFrame
{
public:
    VeltamoWXframeMain(wxWindow* parent, const wxString& title);
    ~VeltamoWXframeMain() override;

    // Opens a showdeck; hides the progress dialog at its end, which enables
    // the frame again.
    bool LoadShowdeck(const wxString& path);
    void ShowFrame();
    void RestoreGeometry();
    void SetFullscreen(bool fullscreen);

private:
    void OnClose(wxCloseEvent& event);
};
