// The editor's "Actions" page: the text field of the action lines and the
// help on their format with one example per kind of action.
#include "modules/buttons/samplerEditorActions.h"

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

// Edits live only in actionsText; the record passed in by value is read once for the field's
// starting text and is not kept.
samplerEditorActions::samplerEditorActions(wxWindow* parent, ButtonData data)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel")
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    actionsText = new wxTextCtrl(this, wxID_ANY, data.actions, wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE,
                                 wxDefaultValidator, "text");
    // The text field gets proportion 1, so extra height goes to it, while the help below keeps its
    // natural height.
    sizer->Add(actionsText, 1, wxEXPAND | wxALL, 10);
    sizer->Add(new wxStaticText(this, wxID_ANY, HelpText()), 0, wxEXPAND | wxALL, 10);
}

samplerEditorActions::~samplerEditorActions() = default;

wxString samplerEditorActions::HelpText()
{
    struct Example
    {
        const char* line;
        const char* explanation;
    };
    // Static, so this table is built once and shared by every call to HelpText.
    static const Example examples[] = {
        {"1;0;0;SendKey;MyOtherApp;A", "send a keystroke \"A\" to other app with window title \"MyOtherApp\"."},
        {"1;0;0;ForwardHotKey;MyOtherApp", "forward the hotkey to other app with window title \"MyOtherApp\"."},
        {"1;0;0;UserMessage;Your are great!", "says \"You are great!\" to the user."},
        {"1;0;0;MidiOut;note_on;1;A#1;120",
         "send out midi message note on on channel 1 with note A#1 and velocity 120"},
        {"1;0;0;MidiOut;note_off;2;84;0",
         "send out midi message note off on channel 2 with midi note number 84 (C5) and velocity 0"},
        {"1;0;0;HttpRequest;http://:tulipframe@localhost:8080/requests/status.json?command=pl_pause",
         "send http request (VLC play/stop)"},
        {"1;0;0;InternalOSC;/pplayer_1/next", "send internal osc command to play next song in playlist player"},
    };

    // Only this opening sentence goes through the translation lookup; the parameter lines and the
    // examples are added as written.
    wxString help = _("You can define one action per line.") + "\n";
    // The first three fields are 1-or-0 flags for when a line acts (start click, stop click, track
    // end); the fourth names the command.
    for (const char* line :
         {"First parameter: 1 = act on button click to start sound or every click on button without audio, "
          "0 = don't do so.",
          "Second parameter: 1 = act on button click to stop sound, 0 = don't do so.",
          "Third parameter: 1 = act automatically on tracks end, 0 = don't do so.",
          "Fourth parameter: is the command.", "Other parameters: command specific."})
        help += wxString(line) + "\n";
    // Each example becomes one line of the form "<line>": <explanation>, e.g.
    // "1;0;0;InternalOSC;/pplayer_1/next": send internal osc command to play next song in playlist
    // player.
    for (const Example& example : examples)
        help += "\"" + wxString(example.line) + "\": " + wxString(example.explanation) + "\n";
    return help;
}
