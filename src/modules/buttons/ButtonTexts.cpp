// Colour and font texts of the showdeck's button rows.
#include "modules/buttons/ButtonTexts.h"

#include <wx/arrstr.h>
#include <wx/gdicmn.h>
#include <wx/fontutil.h>
#include <wx/settings.h>

#include <algorithm>
#include <climits>

#include "controls/vltDialogFontSelect.h"

namespace
{
const wxString kFontTag = "#vltFont";

// A whole decimal number filling the field, within int.
bool ParseInt(const wxString& text, int& value)
{
    long v = 0;
    if (text.empty() || !text.ToCLong(&v) || v < INT_MIN || v > INT_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

// The face goes in through the native description: the toolkit's own setter
// drops the whole font when the face is not installed here.
wxFont WithFace(const wxFont& font, const wxString& face)
{
    const wxNativeFontInfo* native = font.GetNativeFontInfo();
    if (face.empty() || native == nullptr)
        return font;
    wxNativeFontInfo info(*native);
    if (!info.SetFaceName(face))
        return font;
    wxFont result(info);
    return result.IsOk() ? result : font;
}

// Parts a stored font left unset take the default GUI font's; a size is
// kept to those the font dialog offers.
wxFont FillUnset(wxFont font)
{
    const wxFont defaults = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    if (font.GetPointSize() <= 0)
        font.SetPointSize(defaults.GetPointSize());
    else if (font.GetPointSize() < kFontDialogMinPoints || font.GetPointSize() > kFontDialogMaxPoints)
        font.SetPointSize(std::clamp(font.GetPointSize(), kFontDialogMinPoints, kFontDialogMaxPoints));
    if (font.GetFaceName().empty())
        font = WithFace(font, defaults.GetFaceName());
    return font;
}

wxFont FromTagged(const wxString& text)
{
    // Older texts wrote the face unescaped: the fields after the style are
    // all the face.
    const wxArrayString fields = wxSplit(text, ';', '\\');
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetWeight(wxFONTWEIGHT_NORMAL);
    font.SetStyle(wxFONTSTYLE_NORMAL);
    int size = 0;
    // A size far beyond any font would overflow the toolkit's own units.
    if (fields.size() > 1 && ParseInt(fields[1], size) && size > 0)
        font.SetPointSize(std::clamp(size, kFontDialogMinPoints, kFontDialogMaxPoints));
    int style = 0;
    if (fields.size() > 2 && ParseInt(fields[2], style))
    {
        if (style == 1 || style == 3)
            font.SetNumericWeight(700);
        if (style == 2 || style == 3)
            font.SetStyle(wxFONTSTYLE_ITALIC);
    }
    wxString face;
    for (size_t i = 3; i < fields.size(); ++i)
        face += (i > 3 ? ";" : "") + fields[i];
    return FillUnset(WithFace(font, face));
}
} // namespace

wxString ColourToString(const wxColour& colour)
{
    if (!colour.IsOk())
        return wxString();
    return colour.GetAsString(wxC2S_NAME | wxC2S_CSS_SYNTAX);
}

wxColour ColourFromString(const wxString& text, const wxColour& fallback)
{
    if (text.empty())
        return fallback;
    // Names are looked up in the same list the writer took them from: the
    // toolkit's own parser knows other values for some of them (its "light
    // grey" is 211, 211, 211), and a stored colour must read back unchanged.
    const wxColour named = wxTheColourDatabase->Find(text);
    if (named.IsOk())
        return named;
    wxColour colour;
    if (!colour.Set(text) || !colour.IsOk())
        return fallback;
    return colour;
}

wxString FontToString(const wxFont& font)
{
    if (!font.IsOk())
        return wxString();
    const bool bold = font.GetNumericWeight() == 700;
    const bool italic = font.GetStyle() == wxFONTSTYLE_ITALIC;
    const int style = (bold ? 1 : 0) + (italic ? 2 : 0);
    wxString face = font.GetFaceName();
    face.Replace(";", "\\;");
    return wxString::Format("%s;%d;%d;%s", kFontTag, font.GetPointSize(), style, face);
}

wxFont FontFromString(const wxString& text)
{
    if (text.empty())
        return wxFont();
    if (text.StartsWith(kFontTag))
        return FromTagged(text);
    wxFont font;
    if (!font.SetNativeFontInfo(text) || !font.IsOk())
        return FillUnset(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    return FillUnset(font);
}
