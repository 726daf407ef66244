// The action lines of a jingle button: how the text is cut into lines and
// fields, how the lines selected for a press or a track end run, and what the
// commands do in the application. Free of the button class.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>
#include <wx/weakref.h>
#include <wx/window.h>

class MidiInterface;

namespace ButtonActions {

// When lines run: the first three fields of a line say "1" or "0" for each.
enum Event : int
{
    StartClick = 0,
    StopClick = 1,
    TrackEnd = 2
};

// Cuts text at every separator. A backslash right before a separator is
// dropped and keeps the separator in the piece; any other backslash stays.
// Empty pieces stay (a separator at the end gives an empty last piece); an
// empty text gives none.
wxArrayString Split(const wxString& text, wxUniChar separator);

// The longest leading decimal number of text (white space and a sign may come
// first), read the same in every locale and narrowed to a finite float; 0
// when the text does not start with one.
float LeadingFloat(const wxString& text);

// Why a MidiOut trigger text cannot be sent: empty when it is a note on or
// note off with a channel of 1..16 and a note and velocity of 0..127. The
// fields are read without the wrap-around of 32-bit truncation, so a huge
// channel never passes as a small one.
wxString MidiTextProblem(const wxString& triggerText);

// What running the commands does outside the line. The button provides the
// real one; tests record.
class Sink
{
public:
    virtual ~Sink() = default;
    // A modal box with the caption "Message"; returns once it is closed.
    virtual void ShowMessage(const wxString& text) = 0;
    virtual void StartHttpRequest(const wxString& url) = 0;
    // address starts with "/".
    virtual void SendInternalOSC(const wxString& address, float value) = 0;
    // triggerText passed MidiTextProblem.
    virtual void SendMidiOut(const wxString& triggerText) = 0;
    // False once the owner of the lines is gone (a modal box lets the toolkit
    // run, which can close the show): no further line runs then.
    virtual bool Alive() const { return true; }
};

// Runs the lines of actions that are selected for event, in order. Each
// failing line appends one entry ending in "\n" to errors and the lines after
// it still run. True when no line failed, also for an empty text. A line
// break at the end of the text ends the last line and is no line of its own.
bool Execute(wxString actions, int event, Sink& sink, wxString& errors);

// The action text of the button a new show's empty player makes for the
// operator: one line that greets whoever presses it.
wxString GreetingActions();
// actions without the greeting's line, in English or in the language of the
// moment; every other line stays as it was. The greeting belongs to the
// empty button: a button given a file no longer greets.
wxString WithoutGreeting(const wxString& actions);

// The real commands, on the GUI thread.

// The modal box of SendKey, ForwardHotKey, UserMessage and the MidiOut
// parameter count, centred, with an OK button, through the interaction seam.
void ShowMessage(const wxString& text, wxWindow* parent);

// Queues one OSC message (address, time tag 1, one float) on the grandparent
// of button, from where it climbs to the main frame and is routed like a
// received one, without network and without the sender check. False when the
// message was not queued: no grandparent, or an address the message refuses.
bool QueueInternalOSC(wxWindow* button, const wxString& address, float value);

// Sends the trigger text's message when MIDI is on; the port object reports
// its own failures. Nothing happens while MIDI is off or without a port.
void SendMidiOut(MidiInterface* midi, const wxString& triggerText);

// Starts the background GET; a request that cannot start leaves a status line
// in the log with the URL stripped of any user and password.
void StartHttpRequest(const wxString& url);

// The real sink of a button window: boxes over it, OSC into its window tree,
// MIDI out of the given port (the application's in the program). Alive
// follows the window.
class WindowSink : public Sink
{
public:
    WindowSink(wxWindow* button, MidiInterface* midi) : button(button), midi(midi) {}

    void ShowMessage(const wxString& text) override;
    void StartHttpRequest(const wxString& url) override;
    void SendInternalOSC(const wxString& address, float value) override;
    void SendMidiOut(const wxString& triggerText) override;
    bool Alive() const override;

private:
    wxWeakRef<wxWindow> button;
    MidiInterface* midi;
};

} // namespace ButtonActions
