#pragma once
#include <wx/bitmap.h>
#include <wx/panel.h>
#include <wx/stattext.h>

// Shows one fixed picture at its natural size; a sizer may make the panel
// larger or smaller later, the picture is never scaled.
class vltPanelImage : public wxPanel
{
public:
    vltPanelImage(wxWindow* parent, const wxBitmap& picture);
    ~vltPanelImage() override;

    wxBitmap bitmap;

private:
    void OnPaint(wxPaintEvent& event);

    wxDECLARE_EVENT_TABLE();
};

// A label whose font follows the control's size, so that the text fills the
// space it is given (the clock's time). Only a size event refits the font,
// changing the label does not.
class specialStaticText : public wxStaticText
{
public:
    specialStaticText(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                      const wxSize& size, long style);
    ~specialStaticText() override;

private:
    void OnSize(wxSizeEvent& event);

    wxDECLARE_EVENT_TABLE();
};
