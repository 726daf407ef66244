// The colour and font texts of the showdeck's button rows: what is written,
// what is read back, and what old or broken rows turn into.
#include <gtest/gtest.h>

#include <wx/settings.h>

#include "modules/buttons/ButtonData.h"
#include "modules/buttons/ButtonTexts.h"

namespace {

// The system's default GUI font; a font text read without a usable size or face takes that part
// from this font.
wxFont DefaultGuiFont()
{
    return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
}

// The weight is set as a number after construction, so in-between weights such as 600 reach
// FontToString as given.
wxFont MakeFont(int size, int weight, wxFontStyle style, const wxString& face)
{
    wxFont font(wxFontInfo(size).FaceName(face).Style(style));
    font.SetNumericWeight(weight);
    return font;
}

// Each colour must write exactly its text and read back to the same RGBA; the fallback red matches
// no case, so a failed read cannot pass.
TEST(ButtonTexts, ColoursRoundTrip)
{
    struct Case { wxColour colour; const char* text; };
    // An alpha of 128 is written as a fraction of 255: 128 / 255 = 0.50196, shown to three places
    // as 0.502.
    const Case cases[] = {
        {wxColour(192, 192, 192), "light grey"},
        {wxColour(0, 0, 0), "black"},
        {wxColour(1, 2, 3), "rgb(1, 2, 3)"},
        {wxColour(255, 128, 0, 128), "rgba(255, 128, 0, 0.502)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ColourToString(c.colour), c.text);
        const wxColour back = ColourFromString(c.text, *wxRED);
        EXPECT_EQ(back.GetRGBA(), c.colour.GetRGBA());
    }
    // A default-constructed, unset colour writes an empty text.
    EXPECT_EQ(ColourToString(wxColour()), "");
}

TEST(ButtonTexts, ColourReading)
{
    // This fallback matches no readable case, so only a rejected text can return it.
    const wxColour fallback(7, 8, 9);
    struct Case { const char* text; wxColour expected; };
    const Case cases[] = {
        {"#0A141E", wxColour(10, 20, 30)},
        {"rgb(10, 20, 30)", wxColour(10, 20, 30)},
        {"white", wxColour(255, 255, 255)},
        // Unreadable rows keep the colour in use.
        {"", fallback},
        {"rgb(10, 20", fallback},
        {"#12", fallback},
        {"no such colour", fallback},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ColourFromString(c.text, fallback).GetRGBA(), c.expected.GetRGBA());
    }
}

TEST(ButtonTexts, FontsRoundTrip)
{
    struct Case { int size; int weight; wxFontStyle style; const char* face; const char* text; };
    // The second field holds bold as 1 and italic as 2, added together: bold italic gives 3. A ";"
    // inside the face is escaped with a backslash so the face stays one field.
    const Case cases[] = {
        {10, 700, wxFONTSTYLE_ITALIC, "Sans", "#vltFont;10;3;Sans"},
        {12, 700, wxFONTSTYLE_NORMAL, "Serif", "#vltFont;12;1;Serif"},
        {9, 400, wxFONTSTYLE_ITALIC, "Monospace", "#vltFont;9;2;Monospace"},
        // Only a weight of exactly 700 is bold.
        {11, 600, wxFONTSTYLE_NORMAL, "Sans", "#vltFont;11;0;Sans"},
        // Faces with the field separator, backslashes, or not installed here.
        {14, 400, wxFONTSTYLE_NORMAL, "Odd;Face", "#vltFont;14;0;Odd\\;Face"},
        {14, 400, wxFONTSTYLE_NORMAL, "A\\;B;", "#vltFont;14;0;A\\\\;B\\;"},
        {8, 400, wxFONTSTYLE_NORMAL, "C:\\Fonts", "#vltFont;8;0;C:\\Fonts"},
        {16, 400, wxFONTSTYLE_NORMAL, "No Such Face Here", "#vltFont;16;0;No Such Face Here"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const wxFont font = MakeFont(c.size, c.weight, c.style, c.face);
        // The expected texts assume the face survives construction unchanged; stopping here keeps
        // a toolkit substitution from showing up as a false mismatch.
        ASSERT_EQ(font.GetFaceName(), c.face) << "the toolkit changed the fixture's face";
        EXPECT_EQ(FontToString(font), c.text);
        const wxFont back = FontFromString(c.text);
        ASSERT_TRUE(back.IsOk());
        EXPECT_EQ(back.GetPointSize(), c.size);
        // The text keeps only a bold flag, so a weight of 600 is written as 0 and reads back as
        // 400.
        EXPECT_EQ(back.GetNumericWeight(), c.weight == 700 ? 700 : 400);
        EXPECT_EQ(back.GetStyle(), c.style);
        EXPECT_EQ(back.GetFaceName(), c.face);
        // Writing the read font again must give the same text, so repeated load and save cycles
        // keep it stable.
        EXPECT_EQ(FontToString(back), c.text);
    }
    EXPECT_EQ(FontToString(wxFont()), "");
}

// Each unreadable part falls back on its own: a size that is not a positive number takes the GUI
// size, and flags outside 0 to 3, or not a number, give neither bold nor italic.
TEST(ButtonTexts, FontReadingFillsUnsetParts)
{
    const wxFont gui = DefaultGuiFont();
    const int defSize = gui.GetPointSize();
    const wxString defFace = gui.GetFaceName();
    struct Case { const char* text; int size; bool bold; bool italic; wxString face; };
    const Case cases[] = {
        {"#vltFont", defSize, false, false, defFace},
        {"#vltFont;10", 10, false, false, defFace},
        {"#vltFont;10;3", 10, true, true, defFace},
        {"#vltFont;10;1;", 10, true, false, defFace},
        {"#vltFont;x;2;Serif", defSize, false, true, "Serif"},
        {"#vltFont;-4;0;Serif", defSize, false, false, "Serif"},
        {"#vltFont;0;0;Serif", defSize, false, false, "Serif"},
        {"#vltFont;10;7;Serif", 10, false, false, "Serif"},
        {"#vltFont;10;bold;Serif", 10, false, false, "Serif"},
        // Older rows wrote a ";" in the face unescaped.
        {"#vltFont;10;0;Odd;Face", 10, false, false, "Odd;Face"},
        // Anything else is a native font description.
        {"Sans Bold 10", 10, true, false, "Sans"},
        {"Serif Italic", defSize, false, true, "Serif"},
        {"12", 12, false, false, defFace},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const wxFont font = FontFromString(c.text);
        ASSERT_TRUE(font.IsOk());
        EXPECT_EQ(font.GetPointSize(), c.size);
        EXPECT_EQ(font.GetNumericWeight() == 700, c.bold);
        EXPECT_EQ(font.GetStyle() == wxFONTSTYLE_ITALIC, c.italic);
        EXPECT_EQ(font.GetFaceName(), c.face);
    }
    // Unlike the other broken rows, an empty text gives an invalid font rather than the default
    // one.
    EXPECT_FALSE(FontFromString("").IsOk());
}

// The storage writes a new record's look with these texts; a record that
// starts without a usable font or with other colours shows on every new button.
TEST(ButtonTexts, NewRecordLooksAsStored)
{
    // A default-constructed record, so these checks cover the record's own initial values.
    const ButtonData data;
    EXPECT_EQ(ColourToString(data.color), "light grey");
    EXPECT_EQ(ColourToString(data.colorlabel), "black");
    const wxFont gui = DefaultGuiFont();
    ASSERT_TRUE(data.font.IsOk());
    EXPECT_EQ(FontToString(data.font), FontToString(gui));
    // The default font must also survive a write and read back unchanged.
    EXPECT_EQ(FontToString(FontFromString(FontToString(data.font))), FontToString(gui));
}

// Each known trigger mode has a menu text; a mode outside the known ones, below or above, gives an
// empty text.
TEST(ButtonTexts, TriggerModeMenuTexts)
{
    struct Case { int mode; const char* text; };
    const Case cases[] = {
        {Normal, "Normal (play/stop)"},
        {Scratch, "Scratch (play/play from start)"},
        {Punch, "Punch (play while pressed)"},
        {-1, ""},
        {7, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TriggerModeMenuText(c.mode), c.text) << c.mode;
}

} // namespace
