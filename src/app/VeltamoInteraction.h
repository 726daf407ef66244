// Every modal interaction of the program goes through one object: message
// boxes and questions, text entry, file and folder selection, the about box,
// running a dialog modally, the desktop launcher and the error dialogs of the
// GUI log target. The default object calls the real toolkit; tests install a
// scripted one (tests/support) so that no test ever blocks on a modal loop.
//
// Code never calls wxMessageBox, wxGetTextFromUser, wxGetNumberFromUser,
// wxFileSelector, wxAboutBox, wxDialog::ShowModal or
// wxLaunchDefaultApplication directly, nor makes a wxProgressDialog itself;
// it calls the functions at the end of this header, or MakeProgressDialog,
// instead.
#pragma once

#include <wx/arrstr.h>
#include <wx/dynarray.h>
#include <wx/string.h>
#include <wx/defs.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>
#include <wx/filedlg.h>
#include <wx/progdlg.h>

#include <functional>
#include <memory>

class wxWindow;
class wxMenu;
class wxPoint;
class wxDialog;
class wxAboutDialogInfo;

// A window that stays on top of everything (the progress window of a load,
// save or close): while a box of the default interaction is up it steps
// aside, since the box would lie beneath it, out of sight and reach; once
// the box is answered it comes back, unless its owner let it go meanwhile.
// Boxes may nest: each StepAside has its ComeBack.
class StepsAsideForBoxes
{
public:
    virtual ~StepsAsideForBoxes() = default;
    virtual void StepAside() = 0;
    virtual void ComeBack() = 0;
};

class VeltamoInteraction
{
public:
    virtual ~VeltamoInteraction() = default;

    // As wxGetTextFromUser: the entered text, or an empty text when cancelled.
    virtual wxString GetTextFromUser(const wxString& message, const wxString& caption,
                                     const wxString& defaultValue, wxWindow* parent);

    // As wxGetNumberFromUser: the entered number within min..max, or -1 when
    // cancelled.
    virtual long GetNumberFromUser(const wxString& message, const wxString& prompt,
                                   const wxString& caption, long value, long min, long max,
                                   wxWindow* parent);

    // As wxFileSelector: one path, or an empty text when cancelled. flags are
    // wxFD_OPEN / wxFD_SAVE / wxFD_OVERWRITE_PROMPT / wxFD_FILE_MUST_EXIST.
    virtual wxString FileSelector(const wxString& message, const wxString& defaultPath,
                                  const wxString& defaultFile, const wxString& defaultExtension,
                                  const wxString& wildcard, int flags, wxWindow* parent);

    // An open dialog that allows several files; empty when cancelled.
    virtual wxArrayString MultipleFileSelector(const wxString& message,
                                               const wxString& defaultPath,
                                               const wxString& wildcard, wxWindow* parent);

    // As wxDirSelector: a folder, or an empty text when cancelled.
    virtual wxString DirSelector(const wxString& message, const wxString& defaultPath,
                                 wxWindow* parent);

    virtual void AboutBox(const wxAboutDialogInfo& info, wxWindow* parent);

    // Runs an already built dialog modally and returns its return code.
    virtual int ShowModal(wxDialog& dialog);

    // As wxLaunchDefaultApplication.
    virtual bool LaunchDefaultApplication(const wxString& document, int flags);

    // As wxWindow::PopupMenu: shows the menu at pos (client coordinates of
    // window) and returns when it closes; the chosen item reaches window as
    // a menu event.
    virtual void PopupMenu(wxWindow& window, wxMenu& menu, const wxPoint& pos);

    // As the wxProgressDialog constructor without a parent (style: wxPD_*
    // flags); the window is shown at once and belongs to the caller. Its
    // Update lets the toolkit handle input, which is how Cancel is seen. With
    // wxPD_APP_MODAL the window disables the windows shown at its making, and
    // hiding it enables them again: a window that is to keep the input later
    // is made then, not made early and hidden. Several such windows are
    // deleted in the reverse order of their making.
    virtual std::unique_ptr<wxProgressDialog> MakeProgressDialog(const wxString& title,
                                                                 const wxString& message,
                                                                 int maximum, int style);

    // The object in use; never null. Set() takes ownership and returns the
    // previous object (which the caller then owns); null restores the default.
    static VeltamoInteraction& Get();
    static VeltamoInteraction* Set(VeltamoInteraction* interaction);

private:
    // The boxes. Only OperatorMessages, which decides whether a message is
    // a box at all, and the GUI log target, which asks it first, show one;
    // everyone else calls vltMessageBox.
    friend class OperatorMessages;
    friend class VeltamoLogGui;

    // As wxMessageBox: style holds the buttons (wxOK, wxYES_NO, wxCANCEL)
    // and the icon; returns wxOK, wxYES, wxNO or wxCANCEL.
    virtual int MessageBox(const wxString& message, const wxString& caption, long style,
                           wxWindow* parent);

    // The GUI log target's presentation of collected errors and warnings.
    // One message: a message box through MessageBox (title and style as the
    // log target chose them). Several: showDialog runs the toolkit's own log
    // dialog; a scripted object records the messages instead.
    virtual void ShowLogMessage(const wxString& message, const wxString& title, int style);
    virtual void ShowLogMessages(const wxArrayString& messages, const wxArrayInt& severities,
                                 const wxString& title, int style,
                                 const std::function<void()>& showDialog);
};

// The GUI log target of the program: the toolkit's own, with its dialogs
// routed through the interaction object. An error or warning that does not
// answer the operator goes to the information bar instead
// (OperatorMessages::TellLogged).
class VeltamoLogGui : public wxLogGui
{
public:
    // Whether a flush shows the collected errors and warnings; when not, it
    // drops them (the log file has them). The main frame's close stops the
    // showing for the rest of the shut-down, a new main frame starts it.
    static void ShowMessages(bool show);
    void Flush() override;

protected:
    // Records logged for the file only pass by; so do errors and warnings
    // the information bar took.
    void DoLogRecord(wxLogLevel level, const wxString& message,
                     const wxLogRecordInfo& info) override;
    void DoShowSingleLogMessage(const wxString& message, const wxString& title,
                                int style) override;
    void DoShowMultipleLogMessages(const wxArrayString& messages,
                                   const wxArrayInt& severities, const wxArrayLong& times,
                                   const wxString& title, int style) override;
};

// The text of the box that shows several logged messages at once: each
// whole, oldest first, the first ten, then how many more the log file holds.
wxString LogBoxText(const wxArrayString& messages);

// Shorthands with the toolkit's defaults. vltMessageBox is
// OperatorMessages::Tell: a box only where the message answers the
// operator's own input, else a line in the information bar.
int vltMessageBox(const wxString& message, const wxString& caption = wxMessageBoxCaptionStr,
                  long style = wxOK | wxCENTRE, wxWindow* parent = nullptr);
wxString vltGetTextFromUser(const wxString& message, const wxString& caption = wxGetTextFromUserPromptStr,
                            const wxString& defaultValue = wxEmptyString,
                            wxWindow* parent = nullptr);
long vltGetNumberFromUser(const wxString& message, const wxString& prompt,
                          const wxString& caption, long value, long min, long max,
                          wxWindow* parent = nullptr);
wxString vltFileSelector(const wxString& message, const wxString& defaultPath = wxEmptyString,
                         const wxString& defaultFile = wxEmptyString,
                         const wxString& defaultExtension = wxEmptyString,
                         const wxString& wildcard = wxFileSelectorDefaultWildcardStr,
                         int flags = 0, wxWindow* parent = nullptr);
// While the dialog is up, its client area is kept at what its sizer needs
// at least: the first dialog shown otherwise loses its frame's size off it.
int vltShowModal(wxDialog& dialog);
bool vltLaunchDefaultApplication(const wxString& document, int flags = 0);
void vltAboutBox(const wxAboutDialogInfo& info, wxWindow* parent = nullptr);
