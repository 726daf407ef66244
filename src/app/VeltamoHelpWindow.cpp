#include "app/VeltamoHelpWindow.h"

#include <wx/bookctrl.h>
#include <wx/html/helpfrm.h>

namespace {

#ifdef __WXGTK__
// The toolkit keeps the size of the window manager's frame once per kind of
// decoration, dialogs and frames alike, and a new window starts from it.
// After a dialog has been shown and closed (the preferences, for one), a new
// window starts from no frame at all; when its real frame is reported, the
// toolkit lays it out once at two by one pixels before its real size, and
// the help window's tool bar complained on the terminal. A frame on screen,
// neither maximized nor full screen, has the frame this one will get.
void TakeFrameSizeOfAShownFrame(wxTopLevelWindow* window)
{
    const auto none = [](const wxTopLevelWindow::DecorSize& d) {
        return d.left == 0 && d.right == 0 && d.top == 0 && d.bottom == 0;
    };
    // what the window manager decorates
    const long decorated = wxCAPTION | wxRESIZE_BORDER | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxFRAME_TOOL_WINDOW;
    if (!none(window->m_decorSize)) return;
    for (wxWindow* other : wxTopLevelWindows) {
        auto* frame = dynamic_cast<wxFrame*>(other);
        if (!frame || frame == window || !frame->IsShownOnScreen() || frame->IsMaximized() ||
            frame->IsFullScreen() || none(frame->m_decorSize) ||
            (frame->GetWindowStyleFlag() & decorated) != (window->GetWindowStyleFlag() & decorated))
            continue;
        window->m_decorSize = frame->m_decorSize;
        return;
    }
}
#endif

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
        if (show && !IsShown()) {
            LayOutAll(this);
#ifdef __WXGTK__
            TakeFrameSizeOfAShownFrame(this);
#endif
        }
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
