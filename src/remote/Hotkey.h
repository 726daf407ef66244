// A key that triggers a command of a module or a jingle button. The record
// lists itself in VeltamoWXApp::hotkeys while it exists.
#pragma once

#include <wx/string.h>

class VeltamoModule;
class vltButtonController;

class Hotkey
{
public:
    // text is the stored form: key code, Ctrl, Alt and Shift flags joined by
    // ",". A flag is set only by exactly "1".
    Hotkey(const wxString& text, const wxString& name, VeltamoModule* module,
           vltButtonController* button);
    ~Hotkey();

    Hotkey(const Hotkey&) = delete;
    Hotkey& operator=(const Hotkey&) = delete;

    void SetKeyCode(int code) { keyCode = code; }
    void SetModifiers(unsigned char mods) { modifiers = mods; }

    wxString ToString() const;
    wxString GetKeyText() const;

    wxString name;
    int keyCode = -1;
    // bit 0 Ctrl, bit 1 Shift, bit 2 Alt, bit 3 Meta
    unsigned char modifiers = 0;
    VeltamoModule* module;
    vltButtonController* button;
};
