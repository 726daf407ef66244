// Hotkey records, their stored text and their display names.
#include "remote/Hotkey.h"

#include <wx/event.h>
#include <wx/intl.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cwctype>
#include <locale.h>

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

struct KeyName
{
    int code;
    const char* name;
};

// Where a code has two names the first row wins; the second rows are kept so
// the table reads like the toolkit's own list of names.
const KeyName keyNames[] = {
    {127, "DEL"}, {127, "DELETE"}, {8, "BACK"}, {322, "INS"}, {322, "INSERT"},
    {13, "ENTER"}, {13, "RETURN"}, {366, "PGUP"}, {367, "PGDN"}, {314, "LEFT"},
    {316, "RIGHT"}, {315, "UP"}, {317, "DOWN"}, {313, "HOME"}, {312, "END"},
    {32, "SPACE"}, {9, "TAB"}, {27, nullptr /* "ESC" */}, {27, "ESCAPE"}, {303, "CANCEL"},
    {305, "CLEAR"}, {309, "MENU"}, {310, "PAUSE"}, {311, "CAPITAL"}, {318, "SELECT"},
    {319, "PRINT"}, {320, "EXECUTE"}, {321, "SNAPSHOT"}, {323, "HELP"}, {335, "ADD"},
    {336, "SEPARATOR"}, {337, "SUBTRACT"}, {338, "DECIMAL"}, {339, "DIVIDE"},
    {364, "NUM_LOCK"}, {365, "SCROLL_LOCK"}, {366, "PAGEUP"}, {367, "PAGEDOWN"},
    {368, "KP_SPACE"}, {369, "KP_TAB"}, {370, "KP_ENTER"}, {375, "KP_HOME"},
    {376, "KP_LEFT"}, {377, "KP_UP"}, {378, "KP_RIGHT"}, {379, "KP_DOWN"},
    {380, "KP_PRIOR"}, {380, "KP_PAGEUP"}, {381, "KP_NEXT"}, {381, "KP_PAGEDOWN"},
    {382, "KP_END"}, {383, "KP_BEGIN"}, {384, "KP_INSERT"}, {385, "KP_DELETE"},
    {386, "KP_EQUAL"}, {387, "KP_MULTIPLY"}, {388, "KP_ADD"}, {389, "KP_SEPARATOR"},
    {390, "KP_SUBTRACT"}, {391, "KP_DECIMAL"}, {392, "KP_DIVIDE"}, {393, "WINDOWS_LEFT"},
    {394, "WINDOWS_RIGHT"}, {395, "WINDOWS_MENU"}, {308, "COMMAND"},
};
static_assert(sizeof(keyNames) / sizeof(keyNames[0]) == 65, "one row per key name");

// A code that is a character a label can show: not a control code, not a
// surrogate, not beyond Unicode.
bool IsShowableCharacter(int code)
{
    if (code <= 32 || (code >= 0x7F && code <= 0x9F)) return false;
    if (code >= 0xD800 && code <= 0xDFFF) return false;
    return code <= 0x10FFFF;
}

} // namespace

wxString KeyCodeToName(int code, int flags)
{
    wxString text;
    if (flags & kKeyCtrl) text += _("Ctrl-");
    if (flags & kKeyAlt) text += _("Alt-");
    if (flags & kKeyShift) text += _("Shift-");
    if (flags & kKeyWin) text += _("Win-");
    if (code >= 340 && code <= 351) return text + _("F") + wxString::Format("%d", code - 339);
    if (code >= 324 && code <= 333) return text + _("KP_") + wxString::Format("%d", code - 324);
    if (code >= 397 && code <= 416)
        return text + _("SPECIAL") + wxString::Format("%d", code - 396);
    for (const KeyName& row : keyNames) {
        if (row.code != code) continue;
        if (!row.name) return text + wxGetTranslation("ESCAPE").Left(3);
        return text + wxGetTranslation(row.name);
    }
    // A code outside the table that is no showable character (a toolkit code
    // for a key we have no name for) shows as its number.
    if (!IsShowableCharacter(code)) return text + wxString::Format("%d", code);
    return text + wxString(wxUniChar(unsigned(code)));
}

Hotkey::Hotkey(const wxString& text, const wxString& name_, VeltamoModule* module_,
               vltButtonController* button_)
    : name(name_), module(module_), button(button_)
{
    Parse(text, keyCode, modifiers);
    wxGetApp().hotkeys.push_back(this);
}

int Hotkey::KeyOf(const wxKeyEvent& event)
{
    const wxChar character = event.GetUnicodeKey();
    return character != WXK_NONE ? int(character) : event.GetKeyCode();
}

unsigned char Hotkey::ModifiersOf(const wxKeyEvent& event)
{
    unsigned char mods = 0;
    if (event.ControlDown()) mods |= 1;
    if (event.ShiftDown()) mods |= 2;
    if (event.AltDown()) mods |= 4;
    if (event.MetaDown()) mods |= 8;
    return mods;
}

namespace {

// The upper case of a letter by Unicode's own table, whatever locale the
// program runs in (the C locale knows only ASCII letters).
int UpperCase(int code)
{
    // The toolkit's codes of keys without a character share their numbers
    // with letters of Latin Extended (F12 is 351, "s" with cedilla).
    if (code < 0 || code > 0x10FFFF || (code >= WXK_START && code <= WXK_LAUNCH_APP2)) return code;
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    return int(unicode ? towupper_l(wint_t(code), unicode) : std::towupper(wint_t(code)));
}

} // namespace

bool Hotkey::SameKey(int a, int b)
{
    return a == b || UpperCase(a) == UpperCase(b);
}

void Hotkey::Parse(const wxString& text, int& code, unsigned char& mods)
{
    const wxArrayString parts = SplitEscaped(text);
    // A field the locale cannot encode, or one without digits, gives 0.
    code = 0;
    mods = 0;
    if (!parts.empty()) {
        const wxCharBuffer field = parts[0].mb_str();
        if (field.data()) code = int(uint32_t(std::strtol(field.data(), nullptr, 10)));
    }
    if (parts.size() > 1 && parts[1] == "1") mods |= 1;
    if (parts.size() > 2 && parts[2] == "1") mods |= 4;
    if (parts.size() > 3 && parts[3] == "1") mods |= 2;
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
    int flags = 0;
    if (modifiers & 1) flags |= kKeyCtrl;
    if (modifiers & 2) flags |= kKeyShift;
    if (modifiers & 4) flags |= kKeyAlt;
    if (modifiers & 8) flags |= kKeyWin;
    return KeyCodeToName(keyCode, flags);
}
