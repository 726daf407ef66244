#include "app/VeltamoInteraction.h"

#include <wx/aboutdlg.h>
#include <wx/app.h>
#include <wx/intl.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/numdlg.h>
#include <wx/sizer.h>
#include <wx/textdlg.h>
#include <wx/utils.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/OperatorMessages.h"
#include "app/VeltamoLog.h"

namespace {
// While a box is up, the windows that stay on top of everything step
// aside; an operator who sees no question to answer may kill the program it
// was to keep a show for. The box is a modal run of its own: what the
// operator does in it answers anew.
class OnTopWindowsAside
{
public:
    OnTopWindowsAside()
    {
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* aside = dynamic_cast<StepsAsideForBoxes*>(window)) {
                aside->StepAside();
                windows.emplace_back(window);
            }
    }
    ~OnTopWindowsAside()
    {
        for (wxWeakRef<wxWindow>& window : windows)
            if (window) dynamic_cast<StepsAsideForBoxes*>(window.get())->ComeBack();
    }
    OnTopWindowsAside(const OnTopWindowsAside&) = delete;
    OnTopWindowsAside& operator=(const OnTopWindowsAside&) = delete;

private:
    const OperatorMessages::ModalRun run;
    std::vector<wxWeakRef<wxWindow>> windows;
};

std::unique_ptr<VeltamoInteraction>& Current()
{
    static std::unique_ptr<VeltamoInteraction> current;
    return current;
}
}

VeltamoInteraction& VeltamoInteraction::Get()
{
    auto& current = Current();
    if (!current) current.reset(new VeltamoInteraction);
    return *current;
}

VeltamoInteraction* VeltamoInteraction::Set(VeltamoInteraction* interaction)
{
    auto& current = Current();
    VeltamoInteraction* previous = current.release();
    current.reset(interaction);
    return previous;
}

int VeltamoInteraction::MessageBox(const wxString& message, const wxString& caption, long style,
                                   wxWindow* parent)
{
    const OnTopWindowsAside aside;
    return wxMessageBox(message, caption, style, parent);
}

wxString VeltamoInteraction::GetTextFromUser(const wxString& message, const wxString& caption,
                                             const wxString& defaultValue, wxWindow* parent)
{
    const OnTopWindowsAside aside;
    return wxGetTextFromUser(message, caption, defaultValue, parent);
}

long VeltamoInteraction::GetNumberFromUser(const wxString& message, const wxString& prompt,
                                           const wxString& caption, long value, long min,
                                           long max, wxWindow* parent)
{
    const OnTopWindowsAside aside;
    return wxGetNumberFromUser(message, prompt, caption, value, min, max, parent);
}

wxString VeltamoInteraction::FileSelector(const wxString& message, const wxString& defaultPath,
                                          const wxString& defaultFile,
                                          const wxString& defaultExtension,
                                          const wxString& wildcard, int flags, wxWindow* parent)
{
    const OnTopWindowsAside aside;
    return wxFileSelector(message, defaultPath, defaultFile, defaultExtension, wildcard, flags,
                          parent);
}

wxArrayString VeltamoInteraction::MultipleFileSelector(const wxString& message,
                                                       const wxString& defaultPath,
                                                       const wxString& wildcard, wxWindow* parent)
{
    wxArrayString paths;
    wxFileDialog dialog(parent, message, defaultPath, wxEmptyString, wildcard,
                        wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
    const OnTopWindowsAside aside;
    if (dialog.ShowModal() == wxID_OK) dialog.GetPaths(paths);
    return paths;
}

wxString VeltamoInteraction::DirSelector(const wxString& message, const wxString& defaultPath,
                                         wxWindow* parent)
{
    const OnTopWindowsAside aside;
    return wxDirSelector(message, defaultPath, wxDD_DEFAULT_STYLE, wxDefaultPosition, parent);
}

void VeltamoInteraction::AboutBox(const wxAboutDialogInfo& info, wxWindow* parent)
{
    const OnTopWindowsAside aside;
    wxAboutBox(info, parent);
}

int VeltamoInteraction::ShowModal(wxDialog& dialog)
{
    const OnTopWindowsAside aside;
    return dialog.ShowModal();
}

bool VeltamoInteraction::LaunchDefaultApplication(const wxString& document, int flags)
{
    return wxLaunchDefaultApplication(document, flags);
}

void VeltamoInteraction::PopupMenu(wxWindow& window, wxMenu& menu, const wxPoint& pos)
{
    window.PopupMenu(&menu, pos);
}

std::unique_ptr<wxProgressDialog> VeltamoInteraction::MakeProgressDialog(const wxString& title,
                                                                        const wxString& message,
                                                                        int maximum, int style)
{
    return std::make_unique<wxProgressDialog>(title, message, maximum, nullptr, style);
}

void VeltamoInteraction::ShowLogMessage(const wxString& message, const wxString& title, int style)
{
    MessageBox(message, title, wxOK | style, nullptr);
}

void VeltamoInteraction::ShowLogMessages(const wxArrayString&, const wxArrayInt&, const wxString&,
                                         int, const std::function<void()>& showDialog)
{
    const OnTopWindowsAside aside;
    showDialog();
}

namespace {
bool showLogMessages = true;
}

void VeltamoLogGui::ShowMessages(bool show)
{
    showLogMessages = show;
}

void VeltamoLogGui::Flush()
{
    if (showLogMessages) {
        wxLogGui::Flush();
        return;
    }
    wxLog::Flush();
    Clear();
}

void VeltamoLogGui::DoLogRecord(wxLogLevel level, const wxString& message,
                                const wxLogRecordInfo& info)
{
    if (IsFileOnlyRecord(info)) return;
    // What the toolkit would show in a box: only where it answers the
    // operator.
    if (level <= wxLOG_Message && !OperatorMessages::TellLogged(message)) return;
    wxLogGui::DoLogRecord(level, message, info);
}

void VeltamoLogGui::DoShowSingleLogMessage(const wxString& message, const wxString& title,
                                           int style)
{
    VeltamoInteraction::Get().ShowLogMessage(message, title, style);
}

void VeltamoLogGui::DoShowMultipleLogMessages(const wxArrayString& messages,
                                              const wxArrayInt& severities,
                                              const wxArrayLong&, const wxString& title,
                                              int style)
{
    VeltamoInteraction::Get().ShowLogMessages(messages, severities, title, style, [&]() {
        // One box with every message whole: the toolkit's own shows only the
        // last one, cut to a line, and the others cut in a list that is
        // folded away, where the cause of a failure often is.
        wxMessageDialog box(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, LogBoxText(messages), title,
                            wxOK | wxCENTRE | (style & wxICON_MASK));
        vltShowModal(box);
    });
}

wxString LogBoxText(const wxArrayString& messages)
{
    constexpr size_t kShown = 10;
    wxString text;
    for (size_t i = 0; i < messages.size() && i < kShown; ++i) text += (i ? "\n\n" : "") + messages[i];
    if (messages.size() > kShown)
        text += "\n\n" + wxString::Format(_("... and %zu more, listed in the log file."), messages.size() - kShown);
    return text;
}

int vltMessageBox(const wxString& message, const wxString& caption, long style, wxWindow* parent)
{
    return OperatorMessages::Tell(message, caption, style, parent);
}

wxString vltGetTextFromUser(const wxString& message, const wxString& caption,
                            const wxString& defaultValue, wxWindow* parent)
{
    return VeltamoInteraction::Get().GetTextFromUser(message, caption, defaultValue, parent);
}

long vltGetNumberFromUser(const wxString& message, const wxString& prompt,
                          const wxString& caption, long value, long min, long max,
                          wxWindow* parent)
{
    return VeltamoInteraction::Get().GetNumberFromUser(message, prompt, caption, value, min, max,
                                                       parent);
}

wxString vltFileSelector(const wxString& message, const wxString& defaultPath,
                         const wxString& defaultFile, const wxString& defaultExtension,
                         const wxString& wildcard, int flags, wxWindow* parent)
{
    return VeltamoInteraction::Get().FileSelector(message, defaultPath, defaultFile,
                                                  defaultExtension, wildcard, flags, parent);
}

namespace {

// The toolkit learns the size of a dialog's frame only when the first
// dialog is shown, and then takes that frame off the client area the dialog
// was fitted to: its last row, mostly its buttons, came up squashed to
// unlabelled slivers. While the dialog is up, a client area found short of
// what its controls need grows back to it, a few times at most, so a window
// manager that will not have it is not asked for ever.
class LeastClientSize : public wxEvtHandler
{
public:
    explicit LeastClientSize(wxDialog& dialog) : dialog(&dialog)
    {
        dialog.Bind(wxEVT_SIZE, &LeastClientSize::OnSize, this);
    }
    ~LeastClientSize() override
    {
        if (dialog) dialog->Unbind(wxEVT_SIZE, &LeastClientSize::OnSize, this);
    }
    LeastClientSize(const LeastClientSize&) = delete;
    LeastClientSize& operator=(const LeastClientSize&) = delete;

private:
    void OnSize(wxSizeEvent& event)
    {
        event.Skip();
        wxSizer* sizer = dialog ? dialog->GetSizer() : nullptr;
        if (!sizer || grown >= kMostGrowths) return;
        const wxSize least = sizer->GetMinSize();
        const wxSize client = dialog->GetClientSize();
        if (client.x >= least.x && client.y >= least.y) return;
        ++grown;
        dialog->SetClientSize(std::max(client.x, least.x), std::max(client.y, least.y));
    }

    static constexpr int kMostGrowths = 3;
    wxWeakRef<wxDialog> dialog;
    int grown = 0;
};

}  // namespace

int vltShowModal(wxDialog& dialog)
{
    // Whatever opened it, the dialog's OK is the operator's own answer.
    const OperatorMessages::ModalRun run;
    const LeastClientSize keeper(dialog);
    return VeltamoInteraction::Get().ShowModal(dialog);
}

bool vltLaunchDefaultApplication(const wxString& document, int flags)
{
    return VeltamoInteraction::Get().LaunchDefaultApplication(document, flags);
}

void vltAboutBox(const wxAboutDialogInfo& info, wxWindow* parent)
{
    VeltamoInteraction::Get().AboutBox(info, parent);
}
