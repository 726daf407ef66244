/*
 * Stands in for the program's modal interactions: each message box, prompt, file or directory
 * chooser, about box, modal dialog, launch, popup menu, progress window and log dialog is appended
 * to calls. Prompts take their answer from a queue of their own, or a fixed default when it is
 * empty. Hooks let a test act when a message box, log dialog, popup menu or progress update comes.
 * Reset empties the record, the queues and the hooks between tests.
 */
#include "ScriptedInteraction.h"

#include <wx/aboutdlg.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

// Counts recorded calls whose kind matches exactly, such as "MessageBox".
size_t ScriptedInteraction::Count(const std::string& kind) const
{
    size_t n = 0;
    for (const auto& call : calls)
        if (call.kind == kind) ++n;
    return n;
}

// Clears hooks and answer queues as well as the record, and turns runLogDialogs off, so nothing a
// test queued reaches the next one.
void ScriptedInteraction::Reset()
{
    calls.clear();
    messageBoxAnswers.clear();
    textAnswers.clear();
    numberAnswers.clear();
    fileAnswers.clear();
    multipleFileAnswers.clear();
    dirAnswers.clear();
    modalAnswers.clear();
    onProgressUpdate = nullptr;
    onPopupMenu = nullptr;
    onMessageBox = nullptr;
    runLogDialogs = false;
}

void ScriptedInteraction::PressButton(wxDialog& dialog, int id)
{
    // Without a button of that id, the dialog itself is the event's source and its first handler.
    wxWindow* button = dialog.FindWindow(id);
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button ? button : &dialog);
    // As a real press: the event starts at the button and travels up.
    if (button) button->HandleWindowEvent(click);
    else dialog.HandleWindowEvent(click);
}

// Shows dialog modally for real: act is queued with CallAfter so it runs once the modal loop is
// going, and the one-shot safety timer ends a dialog still modal after timeoutMs with -2, so an
// act that never closes it returns -2 instead of hanging.
int ScriptedInteraction::RunModal(wxDialog& dialog, const std::function<void(wxDialog&)>& act,
                                  int timeoutMs)
{
    wxTimer safety;
    safety.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (dialog.IsModal()) dialog.EndModal(-2);
    });
    safety.StartOnce(timeoutMs);
    dialog.CallAfter([&dialog, act] { act(dialog); });
    const int result = dialog.ShowModal();
    safety.Stop();
    return result;
}

namespace {
// Pops the front answer into answer; on an empty queue it leaves answer untouched and returns
// false, which is how each caller's preset value becomes its default.
template <class T> bool Take(std::deque<T>& queue, T& answer)
{
    if (queue.empty()) return false;
    answer = queue.front();
    queue.pop_front();
    return true;
}
}

int ScriptedInteraction::MessageBox(const wxString& message, const wxString& caption, long style,
                                    wxWindow*)
{
    calls.push_back({"MessageBox", message, caption, style, {}});
    // The hook sees only the caption and runs before an answer is taken, so it may still push one
    // onto messageBoxAnswers.
    if (onMessageBox) onMessageBox(caption);
    int answer;
    if (Take(messageBoxAnswers, answer)) return answer;
    // With no answer queued: yes to a question with yes and no buttons, otherwise OK.
    return (style & wxYES_NO) ? wxYES : wxOK;
}

wxString ScriptedInteraction::GetTextFromUser(const wxString& message, const wxString& caption,
                                              const wxString&, wxWindow*)
{
    calls.push_back({"GetTextFromUser", message, caption, 0, {}});
    wxString answer;
    // An empty queue gives an empty string.
    Take(textAnswers, answer);
    return answer;
}

long ScriptedInteraction::GetNumberFromUser(const wxString& message, const wxString&,
                                            const wxString& caption, long value, long min,
                                            long max, wxWindow*)
{
    // The offered value and its bounds are kept in numbers as value, min, max; the answer is -1
    // when none is queued.
    RecordedInteraction call{"GetNumberFromUser", message, caption, 0, {}};
    call.numbers = {value, min, max};
    calls.push_back(call);
    long answer = -1;
    Take(numberAnswers, answer);
    return answer;
}

wxString ScriptedInteraction::FileSelector(const wxString& message, const wxString& defaultPath,
                                           const wxString& defaultFile, const wxString&,
                                           const wxString& wildcard, int flags, wxWindow*)
{
    // Recorded with the wildcard, the flags, the default path and the default file, and no
    // caption.
    calls.push_back({"FileSelector", message, wxString(), flags, {}, wildcard, 0, {}, defaultPath, defaultFile});
    wxString answer;
    Take(fileAnswers, answer);
    return answer;
}

wxArrayString ScriptedInteraction::MultipleFileSelector(const wxString& message,
                                                        const wxString&, const wxString& wildcard,
                                                        wxWindow*)
{
    calls.push_back({"MultipleFileSelector", message, wxString(), 0, {}, wildcard});
    wxArrayString answer;
    Take(multipleFileAnswers, answer);
    return answer;
}

wxString ScriptedInteraction::DirSelector(const wxString& message, const wxString&, wxWindow*)
{
    calls.push_back({"DirSelector", message, wxString(), 0, {}});
    wxString answer;
    Take(dirAnswers, answer);
    return answer;
}

void ScriptedInteraction::AboutBox(const wxAboutDialogInfo& info, wxWindow*)
{
    // Only the description and name are recorded; nothing is shown.
    calls.push_back({"AboutBox", info.GetDescription(), info.GetName(), 0, {}});
}

int ScriptedInteraction::ShowModal(wxDialog& dialog)
{
    calls.push_back({"ShowModal", dialog.GetTitle(), dialog.GetName(), 0, {}});
    std::function<int(wxDialog&)> answer;
    // A queued function decides the result and may act on the dialog, for example through RunModal
    // or PressButton; with none queued the dialog is cancelled without being shown.
    if (Take(modalAnswers, answer)) return answer(dialog);
    return wxID_CANCEL;
}

bool ScriptedInteraction::LaunchDefaultApplication(const wxString& document, int flags)
{
    // Nothing is opened; the launch always reports success.
    calls.push_back({"LaunchDefaultApplication", document, wxString(), flags, {}});
    return true;
}

void ScriptedInteraction::PopupMenu(wxWindow& window, wxMenu& menu, const wxPoint&)
{
    calls.push_back({"PopupMenu", menu.GetTitle(), wxString(), 0, {}});
    // Without a hook no item is chosen; a hook can pick one through ChooseItem.
    if (onPopupMenu) onPopupMenu(window, menu);
}

void ScriptedInteraction::ChooseItem(wxWindow& window, int id)
{
    // Sends the menu command to window as a chosen item would, with window as its source.
    wxCommandEvent chosen(wxEVT_MENU, id);
    chosen.SetEventObject(&window);
    window.HandleWindowEvent(chosen);
}

namespace {
// A real progress window that reports what is done to it.
class RecordingProgress : public wxProgressDialog
{
public:
    RecordingProgress(ScriptedInteraction& owner, const wxString& title, const wxString& message,
                      int maximum, int style)
        : wxProgressDialog(title, message, maximum, nullptr, style), owner(owner), style(style)
    {
    }
    // Records before the real update and calls the hook after it, so the hook sees the window
    // already updated; the base class's answer, whether to go on, is passed back.
    bool Update(int value, const wxString& message, bool* skip) override
    {
        Record("ProgressUpdate", value, message);
        const bool goOn = wxProgressDialog::Update(value, message, skip);
        if (owner.onProgressUpdate) owner.onProgressUpdate(*this);
        return goOn;
    }
    void SetRange(int maximum) override
    {
        Record("ProgressRange", maximum, wxString());
        wxProgressDialog::SetRange(maximum);
    }

private:
    void Record(const char* kind, int value, const wxString& message)
    {
        RecordedInteraction call{kind, message, GetTitle(), style, {}};
        call.value = value;
        owner.calls.push_back(call);
    }
    ScriptedInteraction& owner;
    const int style;
};
}

std::unique_ptr<wxProgressDialog> ScriptedInteraction::MakeProgressDialog(const wxString& title,
                                                                          const wxString& message,
                                                                          int maximum, int style)
{
    // The maximum is kept as the value; the returned window keeps a reference to this object and
    // records its updates and range changes there, so it must not outlive it.
    RecordedInteraction call{"Progress", message, title, style, {}};
    call.value = maximum;
    calls.push_back(call);
    return std::make_unique<RecordingProgress>(*this, title, message, maximum, style);
}

void ScriptedInteraction::ShowLogMessage(const wxString& message, const wxString& title,
                                         int style)
{
    calls.push_back({"LogMessage", message, title, style, {}});
    // Log dialogs fire onMessageBox with their title too.
    if (onMessageBox) onMessageBox(title);
}

void ScriptedInteraction::ShowLogMessages(const wxArrayString& messages, const wxArrayInt&,
                                          const wxString& title, int style,
                                          const std::function<void()>& showDialog)
{
    calls.push_back({"LogMessages", wxString(), title, style, messages});
    if (onMessageBox) onMessageBox(title);
    // The real log dialog is shown only when a test turned runLogDialogs on.
    if (runLogDialogs) showDialog();
}

// Every log text the program showed, single messages and each line of grouped ones, in the order
// shown, as UTF-8.
std::vector<std::string> ShownErrors()
{
    std::vector<std::string> errors;
    for (const RecordedInteraction& call : Scripted().calls) {
        if (call.kind == "LogMessage") errors.push_back(call.message.utf8_string());
        if (call.kind == "LogMessages")
            for (const wxString& message : call.messages) errors.push_back(message.utf8_string());
    }
    return errors;
}
