#include "app/VeltamoHelpWindow.h"

#include <wx/bookctrl.h>
#include <wx/html/helpfrm.h>

namespace {

// Lays out the window and all below it; a book's pages, also those not
// shown, at the size of its shown page.
void LayOutAll(wxWindow* window)
{
    if (auto* book = dynamic_cast<wxBookCtrlBase*>(window)) {
        book->Layout();
        wxWindow* shown = book->GetCurrentPage();
        for (size_t i = 0; shown && i < book->GetPageCount(); ++i)
            if (book->GetPage(i) != shown) book->GetPage(i)->SetSize(shown->GetRect());
    }
    if (window->GetSizer()) window->Layout();
    for (wxWindow* child : window->GetChildren())
        if (!child->IsTopLevel()) LayOutAll(child);
}

// The help window's navigation pages hold lists that nothing sizes until the
// page is chosen: shown before, their scrolled windows kept the few pixels
// of a window never laid out, less than their scroll bars need, and the
// toolkit complained of a negative size on the terminal.
class HelpFrame : public wxHtmlHelpFrame
{
public:
    using wxHtmlHelpFrame::wxHtmlHelpFrame;

    bool Show(bool show = true) override
    {
        if (show && !IsShown()) LayOutAll(this);
        return wxHtmlHelpFrame::Show(show);
    }
};

} // namespace

wxHtmlHelpFrame* VeltamoHelpController::CreateHelpFrame(wxHtmlHelpData* data)
{
    // as the toolkit's own controller makes its frame
    auto* frame = new HelpFrame(data);
    frame->SetController(this);
    frame->SetTitleFormat(m_titleFormat);
    frame->Create(GetParentWindow(), wxID_ANY, wxEmptyString, m_FrameStyle, m_Config, m_ConfigRoot);
    frame->SetShouldPreventAppExit(m_shouldPreventAppExit);
    m_helpFrame = frame;
    return frame;
}
