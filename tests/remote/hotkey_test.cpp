// Hotkey texts, their display names and the application's hotkey list.
#include <gtest/gtest.h>

#include "GuiTest.h"
#include "app/VeltamoApp.h"
#include "remote/Hotkey.h"

TEST(Hotkey, TextsAndDisplayNames)
{
    struct Row {
        const char* text;
        int keyCode;
        unsigned char modifiers;
        const char* display;
        const char* written;
    };
    const Row rows[] = {
        {"65,1,0,0", 65, 1, "Ctrl-A", "65,1,0,0"},
        {"65,1,1,1", 65, 7, "Ctrl-Alt-Shift-A", "65,1,1,1"},
        {"340,0,0,1", 340, 2, "Shift-F1", "340,0,0,1"},
        {"351,0,1,0", 351, 4, "Alt-F12", "351,0,1,0"},
        {"352,0,0,0", 352, 0, "\u0160", "352,0,0,0"},
        {"324,0,0,0", 324, 0, "KP_0", "324,0,0,0"},
        {"333,0,0,0", 333, 0, "KP_9", "333,0,0,0"},
        {"397,0,0,0", 397, 0, "SPECIAL1", "397,0,0,0"},
        {"416,0,0,0", 416, 0, "SPECIAL20", "416,0,0,0"},
        {"13,0,0,0", 13, 0, "ENTER", "13,0,0,0"},
        {"27,0,0,0", 27, 0, "ESC", "27,0,0,0"},
        {"127,0,0,0", 127, 0, "DEL", "127,0,0,0"},
        {"367,0,0,0", 367, 0, "PGDN", "367,0,0,0"},
        {"381,0,0,0", 381, 0, "KP_NEXT", "381,0,0,0"},
        {"308,0,0,0", 308, 0, "COMMAND", "308,0,0,0"},
        {"49,0,0,0", 49, 0, "1", "49,0,0,0"},
        {"65,true,0,0", 65, 0, "A", "65,0,0,0"},
        {"65, 1,0,0", 65, 0, "A", "65,0,0,0"},
        {"65,01,0,0", 65, 0, "A", "65,0,0,0"},
        {"65", 65, 0, "A", "65,0,0,0"},
        {"65,0,0,1,1,1", 65, 2, "Shift-A", "65,0,0,1"},
        {"abc,1,0,0", 0, 1, "Ctrl-0", "0,1,0,0"},
        {"65\\,1,1,0,0", 65, 1, "Ctrl-A", "65,1,0,0"}, // the escaped "," stays in the code field
        // Codes that are no showable character show as numbers.
        {"1,0,0,0", 1, 0, "1", "1,0,0,0"},
        {"300,0,0,0", 300, 0, "\u012C", "300,0,0,0"},
        {"55296,0,0,0", 55296, 0, "55296", "55296,0,0,0"},
        {"1114112,0,0,0", 1114112, 0, "1114112", "1114112,0,0,0"},
        {"150,0,0,0", 150, 0, "150", "150,0,0,0"},
    };
    for (const Row& row : rows) {
        Hotkey key(row.text, "x", nullptr, nullptr);
        SCOPED_TRACE(row.text);
        EXPECT_EQ(key.keyCode, row.keyCode);
        EXPECT_EQ(key.modifiers, row.modifiers);
        EXPECT_EQ(key.GetKeyText(), wxString::FromUTF8(row.display));
        EXPECT_EQ(key.ToString(), row.written);
    }
    EXPECT_EQ(KeyCodeToName(65, kKeyAlt | kKeyCtrl | kKeyShift | kKeyWin), "Ctrl-Alt-Shift-Win-A");
    EXPECT_EQ(KeyCodeToName(-5, 0), "-5");

    Hotkey none("1", "x", nullptr, nullptr);
    none.SetKeyCode(-1);
    EXPECT_EQ(none.GetKeyText(), "");
}

TEST(Hotkey, ListOrder)
{
    VeltamoWXApp& app = wxGetApp();
    ASSERT_TRUE(app.hotkeys.empty());
    auto* first = new Hotkey("65,1,0,0", "a", nullptr, nullptr);
    auto* second = new Hotkey("65,1,0,0", "b", nullptr, nullptr);
    EXPECT_EQ(app.hotkeys, (std::list<Hotkey*>{first, second}));
    app.hotkeys.push_back(first); // listed twice: deleting removes both
    delete first;
    EXPECT_EQ(app.hotkeys, (std::list<Hotkey*>{second}));
    delete second;
    EXPECT_TRUE(app.hotkeys.empty());
}

// Two key codes name the same key when equal or the same letter in either
// case, in any script, whatever locale the program runs in; the toolkit's
// codes of keys without a character share numbers with letters of Latin
// Extended and are never taken for them.
TEST(Hotkey, SameKeyIsBlindToTheCaseOfLettersOnly)
{
    struct Row
    {
        const char* what;
        int a, b;
        bool same;
    };
    const Row rows[] = {
        {"Latin", 'a', 'A', true},
        {"Latin-1", 0xE4, 0xC4, true},
        {"Cyrillic", 0x439, 0x419, true},
        {"Greek", 0x3B1, 0x391, true},
        {"two letters", 'a', 'B', false},
        {"a digit and a letter", '1', 'A', false},
        {"F12 and F11 (s and S with cedilla)", WXK_F12, WXK_F11, false},
        {"the same F-key", WXK_F11, WXK_F11, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Hotkey::SameKey(row.a, row.b), row.same);
        EXPECT_EQ(Hotkey::SameKey(row.b, row.a), row.same);
    }
}
