// The default layout dialog: what it shows, that a real modal run ends with
// OK or Cancel, and that the layout and the two reaches come back apart.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/clrpicker.h>
#include <wx/frame.h>
#include <wx/radiobox.h>
#include <wx/stattext.h>

#include <vector>

#include "GuiTest.h"
#include "controls/vltPanelJingleLayout.h"
#include "modules/buttons/vltModuleJinglePlayerDialogDefaultLayout.h"

namespace {

// A fixed layout whose font, colour and label colour all differ from the defaults, so each
// comparison can tell a handed-back layout from a default one; every test builds its dialog from
// it.
ButtonLayout GroupLayout()
{
    return {wxFont(wxFontInfo(16).FaceName("Sans").Bold()), wxColour(40, 80, 120), wxColour(250, 240, 10)};
}

// Only the two colours and the font's face name, point size and weight are compared, so a change
// in another font attribute, such as the style, would pass unnoticed.
void ExpectSameLayout(const ButtonLayout& got, const ButtonLayout& want)
{
    EXPECT_EQ(got.color, want.color);
    EXPECT_EQ(got.labelcolor, want.labelcolor);
    EXPECT_EQ(got.font.GetFaceName(), want.font.GetFaceName());
    EXPECT_EQ(got.font.GetPointSize(), want.font.GetPointSize());
    EXPECT_EQ(got.font.GetWeight(), want.font.GetWeight());
}

// SetSelection alone sends no event in wxWidgets, so the wxEVT_RADIOBOX that a click sends is
// built and processed on the box itself; otherwise the dialog's handlers would never run.
void SelectRadio(wxRadioBox* box, int index)
{
    box->SetSelection(index);
    wxCommandEvent event(wxEVT_RADIOBOX, box->GetId());
    event.SetEventObject(box);
    event.SetInt(index);
    box->ProcessWindowEvent(event);
}

class DefaultLayoutDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clears the scripted answers and call counts left by earlier tests, so counts seen here
        // belong to this test alone.
        Scripted().Reset();
        frame = new wxFrame(nullptr, wxID_ANY, "group", wxPoint(40, 40), wxSize(400, 300));
        frame->Show();
        ProcessEvents();
    }
    void TearDown() override
    {
        // Destroy only schedules the deletion; the ProcessEvents after it lets the frame really go
        // before the next test builds its own.
        frame->Destroy();
        ProcessEvents();
    }
    wxFrame* frame = nullptr;
};

}  // namespace

TEST_F(DefaultLayoutDialogTest, ShowsTheLayoutAndBothReachesFromTheNarrowest)
{
    vltModuleJinglePlayerDialogDefaultLayout dialog(frame, GroupLayout());
    EXPECT_EQ(dialog.GetTitle(), "Default jingle button layout");
    EXPECT_FALSE(dialog.layoutPanel->infoText->IsShown()) << "no own-layout line in this dialog";
    EXPECT_FALSE(dialog.layoutPanel->ownLayout);

    struct Box
    {
        wxRadioBox* box;
        wxString label;
        std::vector<wxString> items;
    };
    // The expected label and the item texts in order for each reach box; index 0 is the narrowest
    // reach and must be selected when the dialog opens.
    const Box boxes[] = {
        {dialog.groupsRadioBox,
         "Apply on which jinglegroups?",
         {"Only the actually selected group",
          "The actually selected group, future groups and all existing which not have an own custom layout",
          "All existing and future groups"}},
        {dialog.buttonsRadioBox,
         "Apply on which jingles?",
         {"Only future buttons", "Future buttons and buttons which was not changed manually",
          "All existing and future buttons"}},
    };
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.label);
        EXPECT_EQ(b.box->GetLabel(), b.label);
        // ASSERT rather than EXPECT, so the item loop below never indexes past the expected items
        // when the counts differ.
        ASSERT_EQ(b.box->GetCount(), b.items.size());
        for (unsigned int i = 0; i < b.box->GetCount(); ++i) EXPECT_EQ(b.box->GetString(i), b.items[i]);
        EXPECT_EQ(b.box->GetSelection(), 0);
    }
}

TEST_F(DefaultLayoutDialogTest, OkWithoutChangesGivesTheLayoutBackAtNarrowestReach)
{
    vltModuleJinglePlayerDialogDefaultLayout dialog(frame, GroupLayout());
    dialog.CentreOnParent();
    // RunModal runs the dialog's real modal loop and calls the lambda inside it; its result is
    // what the loop returned, here wxID_OK from the pressed button.
    const int result = ScriptedInteraction::RunModal(
        dialog, [](wxDialog& d) { ScriptedInteraction::PressButton(d, wxID_OK); });
    ASSERT_EQ(result, wxID_OK);
    ExpectSameLayout(dialog.GetLayout(), GroupLayout());
    EXPECT_EQ(dialog.groupsRadioBox->GetSelection(), 0);
    EXPECT_EQ(dialog.buttonsRadioBox->GetSelection(), 0);
}

TEST_F(DefaultLayoutDialogTest, CancelAndCloseEndTheRunAsCancelled)
{
    vltModuleJinglePlayerDialogDefaultLayout dialog(frame, GroupLayout());
    EXPECT_EQ(ScriptedInteraction::RunModal(
                  dialog, [](wxDialog& d) { ScriptedInteraction::PressButton(d, wxID_CANCEL); }),
              wxID_CANCEL);
    // The same dialog is run a second time. Closing a wxDialog without a close handler of its own
    // ends the run as if Cancel were pressed, so it also yields wxID_CANCEL.
    EXPECT_EQ(ScriptedInteraction::RunModal(dialog, [](wxDialog& d) { d.Close(); }), wxID_CANCEL);
}

TEST_F(DefaultLayoutDialogTest, ReachAndLayoutChangeIndependently)
{
    vltModuleJinglePlayerDialogDefaultLayout dialog(frame, GroupLayout());
    // The radio boxes change only the reach.
    SelectRadio(dialog.groupsRadioBox, 2);
    SelectRadio(dialog.buttonsRadioBox, 1);
    ExpectSameLayout(dialog.GetLayout(), GroupLayout());
    EXPECT_EQ(dialog.groupsRadioBox->GetSelection(), 2);
    EXPECT_EQ(dialog.buttonsRadioBox->GetSelection(), 1);

    // The layout panel changes only the layout.
    wxColourPickerCtrl* picker = dialog.layoutPanel->colourPicker;
    // SetColour changes the control but sends no event, so the wxColourPickerEvent is processed by
    // hand to reach the layout panel's handler.
    picker->SetColour(wxColour(7, 8, 9));
    wxColourPickerEvent picked(picker, picker->GetId(), wxColour(7, 8, 9));
    picker->ProcessWindowEvent(picked);
    // Expected: the group layout with only the button colour changed; the label colour and the
    // font stay as given.
    ButtonLayout want = GroupLayout();
    want.color = wxColour(7, 8, 9);
    ExpectSameLayout(dialog.GetLayout(), want);
    EXPECT_EQ(dialog.groupsRadioBox->GetSelection(), 2);
    EXPECT_EQ(dialog.buttonsRadioBox->GetSelection(), 1);
}
