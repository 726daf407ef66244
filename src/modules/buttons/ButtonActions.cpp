// Action lines of jingle buttons: the line format, the run of the selected
// lines, and the commands' effects in the application.
#include "modules/buttons/ButtonActions.h"

#include <wx/event.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include <locale.h>

#include <cfloat>
#include <climits>
#include <cstdlib>
#include <string>

#include "app/VeltamoInteraction.h"
#include "app/VeltamoLog.h"
#include "remote/HttpRequest.h"
#include "remote/MidiInterface.h"
#include "remote/MidiMessage.h"
#include "remote/OSCMessage.h"
#include "remote/wxOSCThreadEvent.h"

namespace ButtonActions {

namespace {

bool IsFlag(const wxString& field)
{
    return field == "1" || field == "0";
}

bool Selected(const wxArrayString& fields, int event)
{
    return (event == StartClick && fields[0] == "1") || (event == StopClick && fields[1] == "1") ||
           (event == TrackEnd && fields[2] == "1");
}

// A parameter the line does not have reads as empty text.
wxString Field(const wxArrayString& fields, size_t number)
{
    return number <= fields.size() ? fields[number - 1] : wxString();
}

bool IsSpace(wxUniChar c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(wxUniChar c)
{
    return c >= '0' && c <= '9';
}

// A field read like strtol in base 10 (white space and a sign first, up to
// the first non-digit, 0 without digits), but saturating instead of wrapping.
long long WideInt(const wxString& field)
{
    const wxCharBuffer narrow = field.mb_str();
    if (!narrow.data()) return 0;
    return std::strtoll(narrow.data(), nullptr, 10);
}

// A note field as the trigger texts read it (a decimal number, or a name such
// as C#3 or D-1), without wrapping. LLONG_MIN when it is neither.
long long WideNote(const wxString& text)
{
    const long long value = WideInt(text);
    if (wxString::Format("%lld", value) == text) return value;
    static const char* const names[] = {"C#", "D#", "F#", "G#", "A#", "C", "D", "E", "F", "G", "A", "B"};
    static const int semitones[] = {1, 3, 6, 8, 10, 0, 2, 4, 5, 7, 9, 11};
    for (size_t i = 0; i < 12; ++i) {
        const wxString name = names[i];
        if (!text.StartsWith(name)) continue;
        long long octave = WideInt(text.Mid(name.length()));
        // Far outside any note already; keeps the product finite.
        if (octave > 1000000) octave = 1000000;
        if (octave < -1000000) octave = -1000000;
        return 12 * octave + 24 + semitones[i];
    }
    return LLONG_MIN;
}

// The address in the locale's narrow encoding, as the routing reads it back;
// UTF-8 where the locale cannot hold the text.
std::string NarrowAddress(const wxString& address)
{
    if (address.empty()) return std::string();
    const wxCharBuffer narrow = address.mb_str();
    if (narrow.data() && narrow.length() > 0) return std::string(narrow.data(), narrow.length());
    return std::string(address.utf8_str());
}

void Fail(wxString& errors, const wxString& what, const wxString& line)
{
    errors += what + ": " + line + "\n";
}

// One line; false when it failed.
bool RunLine(const wxString& line, int event, Sink& sink, wxString& errors)
{
    const wxArrayString fields = Split(line, ';');
    if (fields.size() < 4 || !IsFlag(fields[0]) || !IsFlag(fields[1]) || !IsFlag(fields[2])) {
        Fail(errors, _("Format error on executing action"), line);
        return false;
    }
    if (!Selected(fields, event)) return true;

    const wxString& command = fields[3];
    if (command == "SendKey") {
        sink.ShowMessage(_("Action \"SendKey\" not supported on systems other than MSWindows."));
    } else if (command == "ForwardHotKey") {
        sink.ShowMessage(
            _("Action \"ForwardHotKey\" not supported on systems other than MSWindows."));
    } else if (command == "UserMessage") {
        sink.ShowMessage(Field(fields, 5));
    } else if (command == "HttpRequest") {
        sink.StartHttpRequest(Field(fields, 5));
    } else if (command == "InternalOSC") {
        const wxString address = Field(fields, 5);
        if (!address.StartsWith("/")) {
            Fail(errors, _("Bad OSC address (must start with \"/\") on executing action"), line);
            return false;
        }
        const float value = fields.size() < 6 ? 1.0f : LeadingFloat(fields[5]);
        sink.SendInternalOSC(address, value);
    } else if (command == "MidiOut") {
        if (fields.size() < 7) {
            sink.ShowMessage(wxString::Format("Parameters: %zu", fields.size()));
            errors += _("Not enough parameters for MidiOut action") + "\n";
            return false;
        }
        wxString text = fields[4] + ";" + fields[5] + ";" + fields[6];
        if (fields.size() >= 8) text += ";" + fields[7];
        const wxString problem = MidiTextProblem(text);
        if (!problem.empty()) {
            Fail(errors, wxString::Format(_("MIDI message refused (%s) on executing action"), problem),
                 line);
            return false;
        }
        sink.SendMidiOut(text);
    } else {
        Fail(errors, _("Unknown command (parameter 4) on executing action"), line);
        return false;
    }
    return true;
}

} // namespace

wxArrayString Split(const wxString& text, wxUniChar separator)
{
    wxArrayString pieces;
    if (text.empty()) return pieces;
    wxString piece;
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        const wxUniChar c = *it;
        if (c == '\\') {
            wxString::const_iterator next = it;
            ++next;
            if (next != text.end() && *next == separator) {
                piece += separator;
                it = next;
                continue;
            }
            piece += c;
        } else if (c == separator) {
            pieces.Add(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    pieces.Add(piece);
    return pieces;
}

float LeadingFloat(const wxString& text)
{
    // Only the plain decimal form is taken (no hexadecimal, no infinity or
    // NaN), so no value from a line can make a module's level unusable.
    std::string number;
    wxString::const_iterator it = text.begin();
    while (it != text.end() && IsSpace(*it)) ++it;
    if (it != text.end() && (*it == '+' || *it == '-')) {
        if (*it == '-') number += '-';
        ++it;
    }
    bool digits = false;
    while (it != text.end() && IsDigit(*it)) {
        number += char((*it).GetValue());
        digits = true;
        ++it;
    }
    if (it != text.end() && *it == '.') {
        number += '.';
        ++it;
        while (it != text.end() && IsDigit(*it)) {
            number += char((*it).GetValue());
            digits = true;
            ++it;
        }
    }
    if (!digits) return 0.0f;
    if (it != text.end() && (*it == 'e' || *it == 'E')) {
        std::string exponent = "e";
        wxString::const_iterator e = it;
        ++e;
        if (e != text.end() && (*e == '+' || *e == '-')) {
            exponent += char((*e).GetValue());
            ++e;
        }
        if (e != text.end() && IsDigit(*e)) {
            while (e != text.end() && IsDigit(*e)) {
                exponent += char((*e).GetValue());
                ++e;
            }
            number += exponent;
        }
    }
    // The C locale's decimal point, whatever the program's locale is.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const double value = cLocale ? strtod_l(number.c_str(), nullptr, cLocale)
                                 : std::strtod(number.c_str(), nullptr);
    if (value > FLT_MAX) return FLT_MAX;
    if (value < -FLT_MAX) return -FLT_MAX;
    return float(value);
}

wxString MidiTextProblem(const wxString& triggerText)
{
    // Cut as the message reader cuts it, so both see the same fields.
    const wxArrayString fields = wxSplit(triggerText, ';', '\\');
    if (fields.size() < 3 || (fields[0] != "note_on" && fields[0] != "note_off"))
        return _("Not a note on or note off MIDI message");
    const long long channel = WideInt(fields[1]);
    const long long note = WideNote(fields[2]);
    const long long velocity = fields.size() >= 4 ? WideInt(fields[3]) : 127;
    if (channel < 1 || channel > 16) return _("MIDI channel outside 1..16");
    if (note < 0 || note > 127) return _("MIDI note outside 0..127");
    if (velocity < 0 || velocity > 127) return _("MIDI velocity outside 0..127");
    return wxString();
}

bool Execute(wxString actions, int event, Sink& sink, wxString& errors)
{
    // Editors end the last line with a line break; that is no empty line. A
    // break kept by a backslash belongs to the line.
    const size_t length = actions.length();
    if (length > 0 && actions[length - 1] == '\n' && !(length > 1 && actions[length - 2] == '\\'))
        actions.RemoveLast();
    if (actions.empty()) return true;
    const wxArrayString lines = Split(actions, '\n');
    bool ok = true;
    for (const wxString& line : lines) {
        if (!RunLine(line, event, sink, errors)) ok = false;
        if (!sink.Alive()) break;
    }
    return ok;
}

wxString GreetingActions()
{
    return "1;0;0;UserMessage;" + wxString(_("Hello user! Thanks for pushing the button! :)"));
}

wxString WithoutGreeting(const wxString& actions)
{
    const wxString english = "1;0;0;UserMessage;" + wxString("Hello user! Thanks for pushing the button! :)");
    const wxString translated = GreetingActions();
    if (!actions.Contains(english) && !actions.Contains(translated)) return actions;
    // The lines are cut by hand: a break kept by a backslash stays as it
    // was written, which a split and a join would lose.
    wxString kept;
    bool first = true;
    size_t from = 0;
    while (from <= actions.length()) {
        size_t to = from;
        while (to < actions.length() && !(actions[to] == '\n' && !(to > from && actions[to - 1] == '\\'))) ++to;
        const wxString line = actions.Mid(from, to - from);
        if (line != english && line != translated) {
            if (!first) kept += '\n';
            kept += line;
            first = false;
        }
        if (to >= actions.length()) break;
        from = to + 1;
    }
    return kept;
}

void ShowMessage(const wxString& text, wxWindow* parent)
{
    vltMessageBox(text, _("Message"), wxOK | wxCENTRE, parent);
}

bool QueueInternalOSC(wxWindow* button, const wxString& address, float value)
{
    wxWindow* page = button ? button->GetParent() : nullptr;
    wxWindow* target = page ? page->GetParent() : nullptr;
    if (!target) return false;
    OSCMessage message;
    message.Init(NarrowAddress(address), 1);
    if (message.error != kOscOk) return false;
    message.PushFloat(value);
    auto* event = new wxOSCThreadEvent(vltEVT_OSC_MESSAGE, wxID_ANY);
    event->SetMessage(message);
    wxQueueEvent(target->GetEventHandler(), event);
    return true;
}

void SendMidiOut(MidiInterface* midi, const wxString& triggerText)
{
    if (!midi || midi->GetStatus() <= 0) return;
    MidiMessage message;
    message.FromString(triggerText);
    midi->SendMessage(message);
}

void StartHttpRequest(const wxString& url)
{
    const std::string text(url.utf8_str());
    if (HttpRequests::Start(text)) return;
    Log(wxString::Format("Error on starting vltHttpRequestThread for request '%s'",
                         wxString::FromUTF8(HttpRequests::Redacted(text))),
        0);
}

void WindowSink::ShowMessage(const wxString& text)
{
    ButtonActions::ShowMessage(text, button.get());
}

void WindowSink::StartHttpRequest(const wxString& url)
{
    ButtonActions::StartHttpRequest(url);
}

void WindowSink::SendInternalOSC(const wxString& address, float value)
{
    QueueInternalOSC(button.get(), address, value);
}

void WindowSink::SendMidiOut(const wxString& triggerText)
{
    ButtonActions::SendMidiOut(midi, triggerText);
}

bool WindowSink::Alive() const
{
    return button.get() != nullptr;
}

} // namespace ButtonActions
