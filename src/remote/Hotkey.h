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
    // The modifier bits of a key event as hotkeys store them.
    static unsigned char ModifiersOf(const wxKeyEvent& event);
    // Whether two key codes of that form name the same key: equal, or the
    // same letter in either case, in any script. The toolkit reports a Latin
    // letter upper-case whatever Shift and Caps Lock say, a letter of another
    // script as the lock makes it (Caps Lock on a Russian layout gives Й for
    // й). The toolkit's codes of keys that give no character (F1, the
    // arrows) are never letters here.
    static bool SameKey(int a, int b);
    // Whether the key with these modifiers is this hotkey.
    bool Matches(int key, unsigned char mods) const
    {
        return keyCode != -1 && SameKey(keyCode, key) && modifiers == mods;
    }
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
