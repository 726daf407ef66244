// Box or information bar: the one place that decides how a message reaches
// the operator.
//
// A message may be a modal box only while it answers what the operator just
// did in this window with the mouse or the keyboard: a menu command, a
// button, a key, a click, a drop, a dialog's OK. Whatever runs by itself
// says its message in the information bar and the log, never in a box: a
// remote command (OSC, MIDI, a hotkey and the actions it runs), a timer, a
// stream, a device, the audio layer, a worker's result, a broadcast's
// reconnect, a recording the program ended, anything queued for later. A box
// holds every control of the show, "Stop all players" included, until
// someone answers it; on air nobody may be looking.
//
// Whether what runs now answers the operator is read off what the program
// is handling, never told by the caller: the application hands every event
// handler call to Handling, queued events, idle work and other threads' log
// lines run as Unasked, the remote command dispatchers open Unasked, and a
// modal run (ModalRun, opened by the interaction object) starts afresh, so
// the OK of a dialog answers again.
//
// Every message box of the program passes Tell (vltMessageBox is Tell), the
// GUI log target asks TellLogged for each error and warning, and a report of
// something that happened by itself goes to Report. The interaction object's
// boxes are private to this class and the log target; no other code shows a
// box (a test of the sources keeps it so).
#pragma once

#include <wx/string.h>

#include <functional>

class wxEvent;
class wxEvtHandler;
class wxWindow;

class OperatorMessages
{
public:
    // The message as a box with the caller's caption and style (wxOK,
    // wxYES_NO, wxCANCEL and an icon, as wxMessageBox) when it answers the
    // operator; otherwise a line in the information bar and the log, and
    // wxOK is returned, as for a box answered at once. A question (yes/no or
    // cancel) is always a box: its caller needs the answer. GUI thread.
    static int Tell(const wxString& message, const wxString& caption, long style, wxWindow* parent);

    // What happened by itself (a device, a stream, a broadcast, a recording,
    // the audio layer): a line in the information bar and the log, never a
    // box, even while the operator's own command runs. The log gets logLine
    // when one is given (a line that names what the operator need not read),
    // else the message; type as Log (1 error, 2 warning, else status). Any
    // thread.
    static void Report(const wxString& message, int type, const wxString& logLine = wxString());

    // For the GUI log target, an error or warning it was handed (the log
    // file has it already): true when it answers the operator and the
    // target may show it in its box; otherwise it is shown in the
    // information bar here. GUI thread.
    static bool TellLogged(const wxString& message);

    // Whether what runs now answers the operator's own input in this window.
    static bool Asked();

    // As handler.CallAfter, for the rest of the operator's own input that
    // cannot run inside the toolkit's handling of it (a drop): it answers
    // the operator as what runs now does. GUI thread.
    static void Later(wxEvtHandler& handler, std::function<void()> rest);

    // Forgets the lines the bar held back: the clock they were held by was
    // replaced (SetLogRepeatClock).
    static void ForgetSaidLines();

    // An event handed to its handler: the operator's input when it is a
    // click, a key, a menu command or a control's command, a close or a
    // drop; any other event (a timer, a worker's or the program's own
    // event, a paint, idle) runs by itself. The application opens it
    // around every handler call. GUI thread.
    class Handling
    {
    public:
        explicit Handling(const wxEvent& event);
        ~Handling();
        Handling(const Handling&) = delete;
        Handling& operator=(const Handling&) = delete;
    };

    // Work that runs by itself, also where it comes inside the handling of
    // the operator's input: queued events, idle work, other threads' log
    // lines, remote commands. GUI thread.
    class Unasked
    {
    public:
        Unasked();
        ~Unasked();
        Unasked(const Unasked&) = delete;
        Unasked& operator=(const Unasked&) = delete;
    };

    // A modal run (a box, a dialog, a file selector): the operator's input
    // in it answers anew, whatever the run was started from. GUI thread.
    class ModalRun
    {
    public:
        ModalRun();
        ~ModalRun();
        ModalRun(const ModalRun&) = delete;
        ModalRun& operator=(const ModalRun&) = delete;
    };
};
