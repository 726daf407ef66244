// The main frame's routing of remote triggers: OSC messages to modules, the
// held key that the key hook (VeltamoFrameKeys.cpp) fires once, and the
// keyboard focus kept inside the frame so that the key hook hears the keys.
// Remote commands wait for a showdeck that is loaded; OSC commands that come
// while it is saved or closed run once that is done.
#include <wx/eventfilter.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

#include "app/OperatorMessages.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "app/VeltamoLog.h"
#include "app/VeltamoModule.h"
#include "remote/wxOSCThreadEvent.h"

namespace {

// Text from the wire in the locale's encoding; where that cannot read it (a C
// locale, or a sender in another encoding), UTF-8, then Latin-1, so the text
// is never silently lost.
wxString FromWire(const std::string& bytes)
{
    if (bytes.empty()) return wxString();
    wxString text(bytes.c_str(), wxConvLibc);
    if (text.empty()) text = wxString::FromUTF8(bytes.c_str());
    if (text.empty()) text = wxString(bytes.c_str(), wxConvISO8859_1);
    return text;
}

// A 64-bit integer past the 32-bit range is held at its end: cut to its low
// bits, 2^32 + 1 would read as 1, a press.
void SetInteger(RemoteCommand& command, int64_t value)
{
    command.intValue = int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    command.number = double(value);
}

// A double past the float range becomes an infinity of its sign, as the
// conversion itself would leave undefined.
void SetReal(RemoteCommand& command, double value)
{
    const double largest = std::numeric_limits<float>::max();
    if (value > largest)
        command.floatValue = std::numeric_limits<float>::infinity();
    else if (value < -largest)
        command.floatValue = -std::numeric_limits<float>::infinity();
    else
        command.floatValue = float(value);
    command.number = value;
}

} // namespace

bool VeltamoWXframeMain::AcceptsRemoteCommands() const
{
    return showdeckLoaded && showdeckBusy == 0;
}

bool VeltamoWXframeMain::HoldRemoteCommand(HeldRemoteCommand command)
{
    // A save's progress window runs the event loop: what comes meanwhile
    // waits for the save, and what comes before the held ones have run
    // waits behind them.
    if (!showdeckLoaded || (showdeckBusy == 0 && heldRemoteCommands.empty())) return false;
    if (!command.isMidi) {
        // Read from a copy: reading marks an argument's error in the message.
        OSCMessage copy = command.osc;
        VeltamoModule* module = nullptr;
        RemoteCommand read;
        if (!ReadRemoteCommand(copy, module, read)) return true;
        command.valueTarget = module->ValueTarget(read);
        if (!command.valueTarget.empty()) {
            // Only the latest value for a thing waits, behind everything
            // that came before it: a fader pulled through a long save ends
            // where the surface shows it. There are no more of them than
            // the show has things to set.
            command.valueModule = module;
            heldRemoteCommands.erase(std::remove_if(heldRemoteCommands.begin(), heldRemoteCommands.end(),
                                                    [&](const HeldRemoteCommand& held) {
                                                        return held.valueModule == module &&
                                                               held.valueTarget == command.valueTarget;
                                                    }),
                                     heldRemoteCommands.end());
            heldRemoteCommands.push_back(std::move(command));
            return true;
        }
    }
    // Every press counts, in its order, up to a bound that a surface
    // sending through a long save reaches; later ones are dropped, and said
    // so in a line that counts them.
    const auto presses = std::count_if(heldRemoteCommands.begin(), heldRemoteCommands.end(),
                                       [](const HeldRemoteCommand& held) { return held.valueTarget.empty(); });
    if (size_t(presses) < kMostHeldPresses)
        heldRemoteCommands.push_back(std::move(command));
    else if (command.isMidi)
        LogRepeatingToFileOnly(
            "app: MIDI message '" + command.midi.ToString() + "' dropped: too many commands wait for the showdeck", 0);
    else
        LogRepeatingToFileOnly(
            "app: OSC command '" + FromWire(command.osc.address) + "' dropped: too many commands wait for the showdeck",
            0);
    return true;
}

void VeltamoWXframeMain::OnRemoteCommandEvent(wxOSCThreadEvent& event)
{
    HeldRemoteCommand command;
    command.osc = event.GetMessage();
    if (HoldRemoteCommand(command)) return;
    RunRemoteCommand(std::move(command.osc));
}

void VeltamoWXframeMain::RunHeldRemoteCommands()
{
    // One at a time from the front: a command may start another save,
    // which holds the rest again, and one that comes while a held one runs
    // waits behind those still held.
    while (!heldRemoteCommands.empty()) {
        if (!showdeckLoaded) {
            heldRemoteCommands.clear();
            return;
        }
        if (showdeckBusy > 0) return;
        HeldRemoteCommand command = std::move(heldRemoteCommands.front());
        heldRemoteCommands.erase(heldRemoteCommands.begin());
        if (command.isMidi)
            wxGetApp().RunMidiTriggers(command.midi);
        else
            RunRemoteCommand(std::move(command.osc));
    }
}

void VeltamoWXframeMain::RunRemoteCommand(OSCMessage message)
{
    if (!AcceptsRemoteCommands()) return;
    // Nobody at this window asked: also where a held command runs after a
    // save the operator chose.
    const OperatorMessages::Unasked remote;
    VeltamoModule* module = nullptr;
    RemoteCommand command;
    if (ReadRemoteCommand(message, module, command)) module->OnRemoteCommand(command);
}

bool VeltamoWXframeMain::ReadRemoteCommand(OSCMessage& message, VeltamoModule*& module, RemoteCommand& command)
{
    const wxString address = FromWire(message.address);

    const int slash = address.Find('/');
    const wxString path = slash == wxNOT_FOUND ? wxString() : address.Mid(size_t(slash) + 1);
    const wxString segment = path.BeforeFirst('/');
    const wxString type = segment.BeforeFirst('_');
    const wxString numberText = segment.Find('_') == wxNOT_FOUND ? wxString() : segment.AfterFirst('_');
    long number = 0;
    {
        const wxCharBuffer narrow = numberText.mb_str();
        if (narrow.data()) number = std::strtol(narrow.data(), nullptr, 10);
    }
    module = number >= 1 && number <= INT32_MAX ? wxGetApp().GetModule(type, int(number - 1)) : nullptr;
    if (!module) {
        // A surface may send one unknown address many times a second: the
        // log counts the repeats.
        LogRepeatingToFileOnly("app: ould not execute OSC command '" + address +
                                   "' because no suitable module found",
                               0);
        return false;
    }

    // Reading stops at the first error, also one the message came with.
    for (size_t k = 0; k < message.typeTags.size() && message.error == kOscOk; ++k) {
        command.argumentsGiven = true;
        switch (message.typeTags[k]) {
        case 'T':
        case 'F':
            if (message.GetBool(k, command.flag)) command.flagGiven = true;
            break;
        case 'i': {
            int32_t value = 0;
            if (message.GetInt(k, value)) SetInteger(command, value);
            break;
        }
        case 'h': {
            int64_t value = 0;
            if (message.GetInt64(k, value)) SetInteger(command, value);
            break;
        }
        case 'f': {
            float value = 0;
            if (message.GetFloat(k, value)) SetReal(command, value);
            break;
        }
        case 'd': {
            double value = 0;
            if (message.GetDouble(k, value)) SetReal(command, value);
            break;
        }
        case 's': {
            std::string text;
            if (message.GetString(k, text)) command.stringValue = FromWire(text);
            break;
        }
        default: break; // b: no field for it
        }
    }
    command.command = path.Find('/') == wxNOT_FOUND ? wxString() : path.AfterFirst('/');
    return true;
}

bool VeltamoWXframeMain::IsRepeat(const wxKeyEvent& event)
{
    // The key's hardware code: the same for the key whatever the modifiers
    // make of it.
    // A key event made inside the program carries no time and no hardware
    // code of the window system: never a repeat.
    if (event.GetTimestamp() == 0) return false;
    const bool repeat = int(event.GetRawKeyFlags()) == heldKey;
    HoldKey(event);
    return repeat;
}

void VeltamoWXframeMain::HoldKey(const wxKeyEvent& event)
{
    heldKey = int(event.GetRawKeyFlags());
    heldKeyCode = event.GetKeyCode();
}

void VeltamoWXframeMain::ForgetHeldKeyIfUp()
{
    if (heldKey == -1) return;
    // A key the toolkit has no code for cannot be asked for, nor can a lock
    // key (the answer is whether its lock is on): it is pressed anew the
    // next time it goes down.
    const bool known = heldKeyCode > 0 && heldKeyCode != WXK_LBUTTON && heldKeyCode != WXK_RBUTTON &&
                       heldKeyCode != WXK_MBUTTON && heldKeyCode != WXK_NUMLOCK && heldKeyCode != WXK_CAPITAL &&
                       heldKeyCode != WXK_SCROLL;
    if (!known || !wxGetKeyState(wxKeyCode(heldKeyCode))) heldKey = -1;
}

namespace {

// Follows the keyboard focus as the window system moves it: a window gets
// the focus event only once it really has the focus, and loses it when the
// focus leaves, also when it is hidden.
class FocusWatch : public wxEventFilter
{
public:
    explicit FocusWatch(VeltamoWXframeMain& frame) : frame(frame) {}

    int FilterEvent(wxEvent& event) override
    {
        const wxEventType type = event.GetEventType();
        // Once the operator acts, the frame is where the window manager
        // keeps it.
        if (type == wxEVT_KEY_DOWN || type == wxEVT_LEFT_DOWN || type == wxEVT_RIGHT_DOWN ||
            type == wxEVT_MIDDLE_DOWN)
            frame.EndStartPlacing();
        // A key held down fires once until it comes up, whatever comes
        // between: a click, another window of the program taking the focus,
        // a dialog that took the key itself and closed on it (its repeats
        // then reach the frame). Every window's key-down counts: the
        // frame's own was looked at by its key hook before.
        if (type == wxEVT_KEY_UP) {
            const auto& key = static_cast<const wxKeyEvent&>(event);
            if (key.GetTimestamp() != 0 && int(key.GetRawKeyFlags()) == frame.heldKey) frame.heldKey = -1;
        } else if (type == wxEVT_KEY_DOWN) {
            const auto& key = static_cast<const wxKeyEvent&>(event);
            if (key.GetTimestamp() != 0) frame.HoldKey(key);
        } else if (((type == wxEVT_ACTIVATE || type == wxEVT_ACTIVATE_APP) &&
                    static_cast<const wxActivateEvent&>(event).GetActive()) ||
                   type == wxEVT_MENU_CLOSE) {
            // The release may have gone where the program does not see it:
            // to another program, a menu, or a window that closed on the
            // key-down. The key is asked for as it is now.
            frame.ForgetHeldKeyIfUp();
        }
        if (type != wxEVT_SET_FOCUS && type != wxEVT_KILL_FOCUS) return Event_Skip;
        wxWindow* window = wxDynamicCast(event.GetEventObject(), wxWindow);
        if (type == wxEVT_KILL_FOCUS) {
            if (window == frame.focusHolder.get()) frame.focusHolder = nullptr;
        } else if (window && wxGetTopLevelParent(window) == &frame) {
            frame.focusHolder = window;
            frame.lastFocus = window;
        } else {
            frame.focusHolder = nullptr;
        }
        return Event_Skip;
    }

private:
    VeltamoWXframeMain& frame;
};

} // namespace

void VeltamoWXframeMain::StartFocusWatch()
{
    // Idle events reach only the windows that ask for them.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_PROCESS_IDLE);
    focusWatch = new FocusWatch(*this);
    wxEvtHandler::AddFilter(focusWatch);
}

void VeltamoWXframeMain::StopFocusWatch()
{
    if (!focusWatch) return;
    wxEvtHandler::RemoveFilter(focusWatch);
    delete focusWatch;
    focusWatch = nullptr;
}

void VeltamoWXframeMain::OnIdle(wxIdleEvent& event)
{
    event.Skip();
    RunHeldRemoteCommands();
    // While the frame is active, a key reaches the key hook only through a
    // window of the frame that has the focus. That window can go while the
    // frame stays active: destroyed with a show that is closed or a module
    // that is removed, hidden, or left without the focus by a modal window
    // (an application-modal progress window disables the frame, and a window
    // that asks for the focus then never gets it). Nothing would take the
    // focus then, and every hotkey would be dead: the focus goes back to
    // where it was, or else to the hotkey receiver, where a key does nothing
    // but reach the hook.
    if (focusHolder || !IsActive() || !IsShown() || IsBeingDeleted() || showdeckBusy > 0) return;
    wxWindow* target = lastFocus.get();
    if (!target || wxGetTopLevelParent(target) != this || !target->IsShownOnScreen() || !target->IsEnabled() ||
        !target->AcceptsFocus())
        target = hotkeyReceiver;
    if (target) target->SetFocus();
}
