// The modal-interaction object the GUI tests run with: it records every call
// and answers from a script instead of opening a modal window.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/VeltamoInteraction.h"

struct RecordedInteraction
{
    // "MessageBox", "GetTextFromUser", "GetNumberFromUser", "FileSelector",
    // "MultipleFileSelector", "DirSelector", "AboutBox", "ShowModal",
    // "LaunchDefaultApplication", "PopupMenu", "LogMessage", "LogMessages"; of progress
    // windows "Progress" (made: caption the title, value the range),
    // "ProgressUpdate" (value and message) and "ProgressRange" (value), each
    // with the window's title as caption and its wxPD_* style
    std::string kind;
    wxString message;
    wxString caption;
    long style = 0;
    wxArrayString messages;
    wxString wildcard{};  // of the file selectors
    int value = 0;
    // GetNumberFromUser: the default value, the minimum and the maximum.
    std::vector<long> numbers = {};
    // FileSelector: the folder it starts in and the name it offers.
    wxString defaultPath{};
    wxString defaultFile{};
};

class ScriptedInteraction : public VeltamoInteraction
{
public:
    // Answers, taken in order; when a queue is empty the default applies:
    // MessageBox gives wxYES for a yes/no question, else wxOK; text and file
    // selectors give an empty text (cancelled); ShowModal gives wxID_CANCEL
    // without running the dialog; the launcher reports success.
    std::deque<int> messageBoxAnswers;
    std::deque<wxString> textAnswers;
    // GetNumberFromUser answers as the toolkit gives them (-1 = cancelled,
    // also the default).
    std::deque<long> numberAnswers;
    std::deque<wxString> fileAnswers;
    std::deque<wxArrayString> multipleFileAnswers;
    std::deque<wxString> dirAnswers;
    // Called with the dialog instead of its modal run; returns the modal
    // result. It may press buttons of the dialog (see PressButton).
    std::deque<std::function<int(wxDialog&)>> modalAnswers;
    // Progress windows are real toolkit windows; this is called after each
    // of their updates and may press their Cancel button (PressButton with
    // wxID_CANCEL), which the next update then reports.
    std::function<void(wxProgressDialog&)> onProgressUpdate;
    // Called instead of showing a popup menu (recorded as "PopupMenu" with
    // the menu's title as message); it may choose an item with ChooseItem.
    std::function<void(wxWindow&, wxMenu&)> onPopupMenu;
    // Called as each message box (also a box of logged messages) would come
    // up, before it is answered: what lies behind it can be looked at.
    std::function<void(const wxString& caption)> onMessageBox;
    // Whether a box of several logged messages is made and run through
    // ShowModal (answered by modalAnswers), as the program makes it; else it
    // is only recorded.
    bool runLogDialogs = false;

    std::vector<RecordedInteraction> calls;

    // Number of recorded calls of one kind.
    size_t Count(const std::string& kind) const;
    // Forgets the recorded calls and every unused answer.
    void Reset();

    // Sends a button click with that id to the dialog, as a user press would.
    static void PressButton(wxDialog& dialog, int id);

    // Sends the menu event of item id to window, as choosing it would.
    static void ChooseItem(wxWindow& window, int id);

    // Runs the dialog's real modal loop; act is called inside the loop once
    // the dialog is up (pressing buttons, typing). A dialog still open after
    // timeoutMs is ended with the result -2, so a test never hangs.
    static int RunModal(wxDialog& dialog, const std::function<void(wxDialog&)>& act,
                        int timeoutMs = 5000);

    int MessageBox(const wxString& message, const wxString& caption, long style,
                   wxWindow* parent) override;
    wxString GetTextFromUser(const wxString& message, const wxString& caption,
                             const wxString& defaultValue, wxWindow* parent) override;
    long GetNumberFromUser(const wxString& message, const wxString& prompt,
                           const wxString& caption, long value, long min, long max,
                           wxWindow* parent) override;
    wxString FileSelector(const wxString& message, const wxString& defaultPath,
                          const wxString& defaultFile, const wxString& defaultExtension,
                          const wxString& wildcard, int flags, wxWindow* parent) override;
    wxArrayString MultipleFileSelector(const wxString& message, const wxString& defaultPath,
                                       const wxString& wildcard, wxWindow* parent) override;
    wxString DirSelector(const wxString& message, const wxString& defaultPath,
                         wxWindow* parent) override;
    void AboutBox(const wxAboutDialogInfo& info, wxWindow* parent) override;
    int ShowModal(wxDialog& dialog) override;
    bool LaunchDefaultApplication(const wxString& document, int flags) override;
    void PopupMenu(wxWindow& window, wxMenu& menu, const wxPoint& pos) override;
    std::unique_ptr<wxProgressDialog> MakeProgressDialog(const wxString& title,
                                                         const wxString& message, int maximum,
                                                         int style) override;
    void ShowLogMessage(const wxString& message, const wxString& title, int style) override;
    void ShowLogMessages(const wxArrayString& messages, const wxArrayInt& severities,
                         const wxString& title, int style,
                         const std::function<void()>& showDialog) override;
};

// The scripted object installed by the GUI test main.
ScriptedInteraction& Scripted();

// The error texts the log showed in a box since the last reset, in UTF-8,
// one a message (a box that lists several gives each).
std::vector<std::string> ShownErrors();
