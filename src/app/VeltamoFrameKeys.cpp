// The main frame's key hook: every key typed in the frame or in one of its
// floating panes comes here before any window sees it, and here alone it is
// decided what the key does: the operator's hotkeys, a menu's command, or
// the focused control's own use of it; one of them, once for one press.
// A key passed on reaches the focused control and then the toolkit's own
// handling of the menus' keys, so a key that acted here is never passed on.
#include <wx/aui/floatpane.h>
#include <wx/spinctrl.h>
#include <wx/textentry.h>

#include <algorithm>

#include "app/OperatorMessages.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "app/VeltamoModule.h"
#include "remote/Hotkey.h"
#include "remote/RemoteServices.h"
#include "remote/SnapshotWalk.h"

namespace {

wxString ClassOf(const wxWindow* window)
{
    return window ? wxString(window->GetClassInfo()->GetClassName()) : wxString();
}

const wxWindow* Up(const wxWindow* window, int levels)
{
    while (window && levels-- > 0) window = window->GetParent();
    return window;
}

// The web-browser module's page takes every key typed into it.
bool InWebBrowser(const wxWindow* window)
{
    return ClassOf(Up(window, 3)) == "VeltamoModuleWebbrowser";
}

// The notepad's field keeps its keys for its own editing and formatting
// (Ctrl+B, Ctrl+C...): no hotkey fires from it, while the menus' keys work
// there as anywhere in the frame.
bool InRichText(const wxWindow* window)
{
    return ClassOf(window) == "wxRichTextCtrl";
}

// A field the operator types text into now. A read-only one (the hotkey
// receiver, where the focus rests) takes no text.
bool TakesText(const wxWindow* window)
{
    if (const auto* entry = dynamic_cast<const wxTextEntryBase*>(window)) return entry->IsEditable();
    return dynamic_cast<const wxSpinCtrl*>(window) || dynamic_cast<const wxSpinCtrlDouble*>(window);
}

// A floating pane is a window of its own: its keys never reach the frame's
// menus, which therefore come first there.
bool InFloatingPane(const wxWindow* window)
{
    return window && dynamic_cast<wxAuiFloatingFrame*>(wxGetTopLevelParent(const_cast<wxWindow*>(window)));
}

// A key that types into a text field or moves or deletes in it: a
// character, Return, Tab, Backspace, Delete, the arrows and the page keys,
// each alone or with Shift. Typing a note or a name never fires a jingle,
// even where a letter or Space is a hotkey.
bool TypesText(const wxKeyEvent& event)
{
    if (event.ControlDown() || event.AltDown() || event.MetaDown()) return false;
    const wxChar character = event.GetUnicodeKey();
    if (character != WXK_NONE && character >= WXK_SPACE) return true;
    switch (event.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
    case WXK_TAB:
    case WXK_BACK:
    case WXK_DELETE:
    case WXK_NUMPAD_DELETE:
    case WXK_INSERT:
    case WXK_LEFT:
    case WXK_RIGHT:
    case WXK_UP:
    case WXK_DOWN:
    case WXK_HOME:
    case WXK_END:
    case WXK_PAGEUP:
    case WXK_PAGEDOWN:
    case WXK_NUMPAD_LEFT:
    case WXK_NUMPAD_RIGHT:
    case WXK_NUMPAD_UP:
    case WXK_NUMPAD_DOWN:
    case WXK_NUMPAD_HOME:
    case WXK_NUMPAD_END:
    case WXK_NUMPAD_PAGEUP:
    case WXK_NUMPAD_PAGEDOWN: return true;
    default: return false;
    }
}

bool AnyHotkey(int key, unsigned char modifiers)
{
    const std::list<Hotkey*>& hotkeys = wxGetApp().hotkeys;
    return std::any_of(hotkeys.begin(), hotkeys.end(), [&](const Hotkey* hotkey) {
        return (hotkey->button || hotkey->module) && hotkey->Matches(key, modifiers);
    });
}

} // namespace

void VeltamoWXframeMain::OnCharHook(wxKeyEvent& event)
{
    const auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
    // Asked of every key that goes down, whatever it does: the window
    // system repeats only the last key pressed.
    const bool repeat = IsRepeat(event);
    if (InWebBrowser(window) || (TakesText(window) && TypesText(event))) {
        event.Skip();
        return;
    }

    const int key = Hotkey::KeyOf(event);
    const unsigned char modifiers = Hotkey::ModifiersOf(event);
    const int menuCommand = MenuCommandOfKey(key, modifiers);
    const bool hotkey = AcceptsRemoteCommands() && !InRichText(window) && AnyHotkey(key, modifiers);
    // The operator's hotkey wins over a menu's key, but in a floating pane.
    const bool runMenu = menuCommand != wxID_NONE && (!hotkey || InFloatingPane(window));
    if (!runMenu && !hotkey) {
        event.Skip();
        return;
    }
    // The key is the command's alone, held down it does it once: the
    // focused control does not take it as well (Space would click a focused
    // button) and the toolkit's own handling of the menus' keys never sees
    // it.
    if (repeat) return;
    if (runMenu) {
        wxCommandEvent menuEvent(wxEVT_MENU, menuCommand);
        menuEvent.SetEventObject(this);
        OnMenu(menuEvent);
        return;
    }
    // A hotkey stands for a remote command: what it runs tells nobody at
    // this window in a box.
    const OperatorMessages::Unasked remote;
    WalkSnapshot(wxGetApp().hotkeys, [&](Hotkey* entry) {
        // A press may close the showdeck: nothing fires after that.
        if (!AcceptsRemoteCommands()) return false;
        if (!entry->Matches(key, modifiers)) return true;
        if (entry->button) {
            RemoteServices::pressButton(entry->button, false);
            return true;
        }
        if (!entry->module) return true;
        RemoteCommand command;
        command.command = entry->name;
        command.intValue = 1;
        entry->module->OnRemoteCommand(command);
        return false;
    });
}
