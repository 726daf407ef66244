#include "remote/Hotkey.h"

#include <wx/accel.h>

#include <cstdlib>

#include "app/VeltamoApp.h"

namespace {

// Splits at "," where a backslash escapes the next character.
wxArrayString SplitEscaped(const wxString& text)
{
    wxArrayString parts;
    wxString current;
    for (size_t i = 0; i < text.length(); ++i) {
        const wxUniChar c = text[i];
        if (c == '\\' && i + 1 < text.length()) {
            current += text[++i];
        } else if (c == ',') {
            parts.Add(current);
            current.clear();
        } else {
            current += c;
        }
    }
    parts.Add(current);
    return parts;
}

} // namespace

Hotkey::Hotkey(const wxString& text, const wxString& name_, VeltamoModule* module_,
               vltButtonController* button_)
    : name(name_), module(module_), button(button_)
{
    const wxArrayString parts = SplitEscaped(text);
    if (!parts.empty() && !parts[0].empty())
        keyCode = int(std::strtol(parts[0].utf8_str().data(), nullptr, 10));
    if (parts.size() > 1 && parts[1] == "1") modifiers |= 1;
    if (parts.size() > 2 && parts[2] == "1") modifiers |= 4;
    if (parts.size() > 3 && parts[3] == "1") modifiers |= 2;
    wxGetApp().hotkeys.push_back(this);
}

Hotkey::~Hotkey()
{
    wxGetApp().hotkeys.remove(this);
}

wxString Hotkey::ToString() const
{
    return wxString::Format("%d,%d,%d,%d", keyCode, (modifiers & 1) ? 1 : 0,
                            (modifiers & 4) ? 1 : 0, (modifiers & 2) ? 1 : 0);
}

wxString Hotkey::GetKeyText() const
{
    if (keyCode < 0) return wxString();
    wxString text;
    if (modifiers & 1) text += "Ctrl-";
    if (modifiers & 4) text += "Alt-";
    if (modifiers & 2) text += "Shift-";
    if (modifiers & 8) text += "Win-";
    wxAcceleratorEntry entry(wxACCEL_NORMAL, keyCode);
    return text + entry.ToRawString();
}
