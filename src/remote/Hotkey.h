// A key that triggers a command of a module or a jingle button. The record
// lists itself in VeltamoWXApp::hotkeys while it exists.
#pragma once

#include <wx/string.h>

class VeltamoModule;
class vltButtonController;
class wxKeyEvent;

class Hotkey
{
public:
    // text is the stored form: key code, Ctrl, Alt and Shift flags joined by
    // ",". A flag is set only by exactly "1".
    Hotkey(const wxString& text, const wxString& name, VeltamoModule* module,
           vltButtonController* button);
    // The key code and modifiers of a stored text, without a record.
    static void Parse(const wxString& text, int& code, unsigned char& mods);
    // The key code of a key event as hotkeys store and match it: the
    // character the key gives, where it gives one, else the toolkit's code.
    // The dialog that takes a hotkey and the frame that fires it both read
    // keys this way, so that a key matches on any keyboard layout (the
    // toolkit's code is 0 for a letter outside Latin-1).
    static int KeyOf(const wxKeyEvent& event);
    ~Hotkey();

    Hotkey(const Hotkey&) = delete;
    Hotkey& operator=(const Hotkey&) = delete;

    void SetKeyCode(int code) { keyCode = code; }
    void SetModifiers(unsigned char mods) { modifiers = mods; }

    // The stored form: key code, Ctrl, Alt, Shift ("65,1,0,0" is Ctrl+A).
    wxString ToString() const;
    // The display form ("Ctrl-A"); empty while no key is set.
    wxString GetKeyText() const;

    wxString name;
    int keyCode = -1;
    // bit 0 Ctrl, bit 1 Shift, bit 2 Alt, bit 3 Meta
    unsigned char modifiers = 0;
    VeltamoModule* module;
    vltButtonController* button;
};

// Display flags of KeyCodeToName: the first three equal the toolkit's
// accelerator flags.
enum KeyDisplayFlag { kKeyAlt = 1, kKeyCtrl = 2, kKeyShift = 4, kKeyWin = 8 };

// The display text of a key code: modifier prefixes, then the key's name, or
// the character itself, or its number where the character would be a control
// code or no character at all.
wxString KeyCodeToName(int keyCode, int flags);
