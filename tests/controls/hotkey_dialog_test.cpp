// The hotkey dialog under a real X server: which keys end it and with what
// result, and the hotkey text it gives.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/panel.h>

#include "DialogKeys.h"
#include "GuiTest.h"
#include "controls/vltDialogHotkeySelect.h"
#include "remote/Hotkey.h"

namespace {

class HotkeyDialogTest : public ::testing::Test
{
protected:
    // The opener is a panel inside a page inside the frame, so its grandparent is the frame, which
    // the dialog then takes as its parent.
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "hotkey", wxPoint(40, 40), wxSize(400, 300));
        auto* page = new wxPanel(frame);
        opener = new wxPanel(page);
        frame->Show();
        ProcessEvents();
    }
    void TearDown() override
    {
        frame->Destroy();
        ProcessEvents();
    }

    wxFrame* frame = nullptr;
    wxWindow* opener = nullptr;
};

} // namespace

TEST_F(HotkeyDialogTest, KeyTable)
{
    using Keys = std::function<void(wxUIActionSimulator&)>;
    struct Case
    {
        const char* what;
        Keys keys;
        int result;
        wxString text;
    };
    // The text holds the key code, then flags for Ctrl, Alt and Shift; a letter is stored as its
    // upper-case code, so 'a' gives 65.
    const Case cases[] = {
        {"Ctrl held, then A", [](wxUIActionSimulator& k) { k.Char('a', wxMOD_CONTROL); }, wxID_OK,
         "65,1,0,0"},
        {"Shift and Alt held, then F5",
         [](wxUIActionSimulator& k) { k.Char(WXK_F5, wxMOD_SHIFT | wxMOD_ALT); }, wxID_OK,
         "344,0,1,1"},
        {"a plain key", [](wxUIActionSimulator& k) { k.Char(WXK_F12); }, wxID_OK, "351,0,0,0"},
        {"bare modifiers and Return wait for a key",
         [](wxUIActionSimulator& k) {
             // Modifiers pressed and released on their own, and Return, do not end the dialog; the
             // following 'x' (88) does.
             for (int modifier : {WXK_SHIFT, WXK_ALT, WXK_CONTROL}) {
                 k.KeyDown(modifier);
                 k.KeyUp(modifier);
             }
             k.Char(WXK_RETURN);
             k.Char('x');
         },
         wxID_OK, "88,0,0,0"},
        {"only the first key counts",
         [](wxUIActionSimulator& k) {
             // The dialog ends on 'q', so the result keeps 81 and the 'w' has no effect on it.
             k.Char('q');
             k.Char('w');
         },
         wxID_OK, "81,0,0,0"},
        {"Backspace removes, whatever is held",
         [](wxUIActionSimulator& k) { k.Char(WXK_BACK, wxMOD_CONTROL | wxMOD_SHIFT); }, wxID_OK,
         ""},
        {"Escape cancels", [](wxUIActionSimulator& k) { k.Char(WXK_ESCAPE); }, wxID_CANCEL, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new dialog for each case, so the key and modifiers recorded by one case cannot carry
        // into the next.
        vltDialogHotkeySelect dialog(opener);
        EXPECT_EQ(dialog.GetParent(), frame);
        const int result = TypeIntoModal(dialog, dialog.text, c.keys);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(dialog.GetHotkeyText(), c.text);
        // The key hook takes every key, so nothing reaches the text field.
        EXPECT_EQ(dialog.text->GetValue(), "") << "keys must not be typed into the field";
    }
}

TEST_F(HotkeyDialogTest, CloseBoxCancels)
{
    vltDialogHotkeySelect dialog(opener);
    // Closing the dialog without a key press gives a cancel and an empty hotkey text.
    const int result = ScriptedInteraction::RunModal(dialog, [](wxDialog& d) { d.Close(); });
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_EQ(dialog.GetHotkeyText(), "");
}

TEST_F(HotkeyDialogTest, ParentIsTheOpenersGrandparent)
{
    // The frame has no grandparent, so a dialog opened from it gets no parent.
    vltDialogHotkeySelect fromFrame(frame);
    EXPECT_EQ(fromFrame.GetParent(), nullptr);
    vltDialogHotkeySelect fromNothing(nullptr);
    EXPECT_EQ(fromNothing.GetParent(), nullptr);
    EXPECT_EQ(fromNothing.GetTitle(), "Select a hotkey");
}

TEST_F(HotkeyDialogTest, TextTable)
{
    struct Case
    {
        int keyCode;
        unsigned char modifiers; // bit 0 Ctrl, 1 Shift, 2 Alt, 3 Meta
        wxString text;
        wxString display;
    };
    const Case cases[] = {
        {65, 1, "65,1,0,0", "Ctrl-A"},
        {WXK_F5, 2 | 4, "344,0,1,1", "Alt-Shift-F5"},
        {66, 8, "66,0,0,0", "B"}, // Meta is not written
        {32, 15, "32,1,1,1", "Ctrl-Alt-Shift-SPACE"},
        {WXK_F1, 4, "340,0,1,0", "Alt-F1"},
        {-1, 7, "", ""},
    };
    // One dialog is reused; its fields are set directly instead of typed.
    vltDialogHotkeySelect dialog(opener);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        dialog.keyCode = c.keyCode;
        dialog.modifiers = c.modifiers;
        EXPECT_EQ(dialog.GetHotkeyText(), c.text);
        // A key code of -1 gives no text, so nothing is registered for it.
        if (c.text.empty()) continue;
        // What a caller registers reads back as the same key.
        const Hotkey registered(dialog.GetHotkeyText(), "x", nullptr, nullptr);
        EXPECT_EQ(registered.keyCode, c.keyCode);
        // Meta (bit 3) is not written into the text, so it is masked off here: 15 reads back as 7.
        EXPECT_EQ(registered.modifiers, c.modifiers & 7);
        EXPECT_EQ(registered.GetKeyText(), c.display);
    }
}
