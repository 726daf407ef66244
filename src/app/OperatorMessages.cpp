// Box or information bar (see the header), and the application's side of
// it: every event handler call, queued event and idle round passes here.
#include "app/OperatorMessages.h"

#include <wx/app.h>
#include <wx/aui/auibook.h>
#include <wx/aui/framemanager.h>
#include <wx/clrpicker.h>
#include <wx/event.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/tglbtn.h>
#include <wx/thread.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/VeltamoApp.h"
#include "app/VeltamoInteraction.h"
#include "app/VeltamoLog.h"
#include "repeated_lines.h"

namespace {

// What the GUI thread is inside of, innermost last: the handling of the
// operator's input, work that runs by itself, or a modal run, which starts
// afresh.
enum class Frame { input, unasked, modal };

std::vector<Frame>& Frames()
{
    static std::vector<Frame>* frames = [] {
        auto* made = new std::vector<Frame>;
        made->reserve(64);
        return made;
    }();
    return *frames;
}

// Only the GUI thread's work is followed; a scope opened and closed on
// another thread (it never shows a box) leaves the frames alone.
void Push(Frame frame)
{
    if (wxThread::IsMain()) Frames().push_back(frame);
}

void Pop()
{
    std::vector<Frame>& frames = Frames();
    if (wxThread::IsMain() && !frames.empty()) frames.pop_back();
}

// The events by which the operator tells the program something in its
// window. A command that a control or a menu sends counts also when the
// program sends it itself: it then runs inside whatever sent it, and that
// decides.
bool IsOperatorInput(const wxEvent& event)
{
    static const std::vector<wxEventType> kInput = [] {
        std::vector<wxEventType> types = {
            wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP,
            wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK, wxEVT_AUX1_DOWN,
            wxEVT_AUX1_UP, wxEVT_AUX1_DCLICK, wxEVT_AUX2_DOWN, wxEVT_AUX2_UP, wxEVT_AUX2_DCLICK,
            wxEVT_KEY_DOWN, wxEVT_KEY_UP, wxEVT_CHAR, wxEVT_CHAR_HOOK, wxEVT_CONTEXT_MENU,
            wxEVT_MENU, wxEVT_BUTTON, wxEVT_TOGGLEBUTTON, wxEVT_CHECKBOX, wxEVT_CHOICE, wxEVT_COMBOBOX,
            wxEVT_LISTBOX, wxEVT_LISTBOX_DCLICK, wxEVT_CHECKLISTBOX, wxEVT_RADIOBUTTON, wxEVT_RADIOBOX,
            wxEVT_TEXT_ENTER, wxEVT_SLIDER, wxEVT_TOOL, wxEVT_COLOURPICKER_CHANGED,
            wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED,
            wxEVT_LIST_ITEM_ACTIVATED, wxEVT_LIST_ITEM_RIGHT_CLICK, wxEVT_LIST_BEGIN_DRAG, wxEVT_LIST_KEY_DOWN,
            wxEVT_LIST_COL_CLICK,
            wxEVT_AUI_PANE_CLOSE, wxEVT_AUI_PANE_BUTTON, wxEVT_AUINOTEBOOK_PAGE_CLOSE,
            wxEVT_AUINOTEBOOK_PAGE_CHANGED, wxEVT_AUINOTEBOOK_BUTTON, wxEVT_AUINOTEBOOK_TAB_RIGHT_DOWN,
            wxEVT_AUINOTEBOOK_TAB_RIGHT_UP, wxEVT_AUINOTEBOOK_TAB_MIDDLE_UP, wxEVT_AUINOTEBOOK_BG_DCLICK,
            wxEVT_AUINOTEBOOK_END_DRAG, wxEVT_AUINOTEBOOK_DRAG_DONE,
            wxEVT_CLOSE_WINDOW, wxEVT_DROP_FILES,
        };
        std::sort(types.begin(), types.end());
        return types;
    }();
    return std::binary_search(kInput.begin(), kInput.end(), event.GetEventType());
}

// Lines shown in the bar lately, held back when said again within a
// while, by the clock and the rule by which the log holds back its repeated
// lines. Left to the end of the process, as the log's own lines.
vlt::RepeatedLines& BarLines()
{
    static auto* lines = new vlt::RepeatedLines;
    return *lines;
}

// Any thread: the bar itself is shown by the GUI thread.
void ShowInBar(const wxString& text)
{
    std::string line(text.utf8_str());
    if (!BarLines().admit(line, LogRepeatNow())) return;
    const wxString shown = wxString::FromUTF8(line.c_str());
    if (!wxTheApp) return;
    if (wxThread::IsMain())
        wxGetApp().ShowInfoMessage(shown);
    else
        wxTheApp->CallAfter([shown] { wxGetApp().ShowInfoMessage(shown); });
}

int TypeOf(long style)
{
    if (style & wxICON_ERROR) return 1;
    if (style & wxICON_WARNING) return 2;
    return 0;
}

}  // namespace

bool OperatorMessages::Asked()
{
    if (!wxThread::IsMain()) return false;
    const std::vector<Frame>& frames = Frames();
    for (auto frame = frames.rbegin(); frame != frames.rend() && *frame != Frame::modal; ++frame)
        if (*frame == Frame::unasked) return false;
    return true;
}

int OperatorMessages::Tell(const wxString& message, const wxString& caption, long style, wxWindow* parent)
{
    const bool question = (style & (wxYES_NO | wxCANCEL)) != 0;
    if (question || Asked()) return VeltamoInteraction::Get().MessageBox(message, caption, style, parent);
    Report(message, TypeOf(style));
    return wxOK;
}

void OperatorMessages::Report(const wxString& message, int type, const wxString& logLine)
{
    LogRepeatingToFileOnly(logLine.empty() ? message : logLine, type);
    ShowInBar(message);
}

bool OperatorMessages::TellLogged(const wxString& message)
{
    if (Asked()) return true;
    ShowInBar(message);
    return false;
}

void OperatorMessages::Later(wxEvtHandler& handler, std::function<void()> rest)
{
    const bool asked = Asked();
    handler.CallAfter([asked, rest = std::move(rest)] {
        if (!asked) {
            rest();
            return;
        }
        // Queued, it runs among the queued events: the input it belongs
        // to starts afresh here.
        const ModalRun resumed;
        rest();
    });
}

void OperatorMessages::ForgetSaidLines()
{
    BarLines().restart();
}

OperatorMessages::Handling::Handling(const wxEvent& event)
{
    Push(IsOperatorInput(event) ? Frame::input : Frame::unasked);
}

OperatorMessages::Handling::~Handling()
{
    Pop();
}

OperatorMessages::Unasked::Unasked()
{
    Push(Frame::unasked);
}

OperatorMessages::Unasked::~Unasked()
{
    Pop();
}

OperatorMessages::ModalRun::ModalRun()
{
    Push(Frame::modal);
}

OperatorMessages::ModalRun::~ModalRun()
{
    Pop();
}

void VeltamoWXApp::CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const
{
    const OperatorMessages::Handling handling(event);
    wxApp::CallEventHandler(handler, functor, event);
}

void VeltamoWXApp::ProcessPendingEvents()
{
    const OperatorMessages::Unasked queued;
    wxApp::ProcessPendingEvents();
}

bool VeltamoWXApp::ProcessIdle()
{
    const OperatorMessages::Unasked idle;
    return wxApp::ProcessIdle();
}
