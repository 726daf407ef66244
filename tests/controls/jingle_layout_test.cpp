// The jingle layout panel on an editor page and in a dialog, and the font
// dialog behind its font button: lists, sample and results.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/clrpicker.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/stattext.h>

#include <functional>
#include <vector>

#include "GuiTest.h"
#include "controls/vltDialogFontSelect.h"
#include "controls/vltPanelJingleLayout.h"

namespace {

// Exact labels the panel's info line shows for an own layout and for the group default; every test
// compares them by equality, so the panel's wording and these strings must match character for
// character.
const wxString ownText = "The button uses its own layout defined here.";
const wxString defaultText =
    "The button uses the groups default layout until you change something here.";

// The face defaults to "Sans"; the fixture font, and every test that expects the font button to
// read "Sans", depend on that default.
wxFont MakeFont(int size, wxFontWeight weight, wxFontStyle style, const wxString& face = "Sans")
{
    return wxFont(wxFontInfo(size).FaceName(face).Weight(weight).Style(style));
}

// What the toolkit does when the user picks an item of a read-only list.
void Choose(wxComboBox* combo, const wxString& item)
{
    // The lookup is case-sensitive; a missing item fails the test through ASSERT_NE, which only
    // returns from Choose, so the calling test goes on running.
    const int index = combo->FindString(item, true);
    ASSERT_NE(index, wxNOT_FOUND) << item;
    // The selection is set before the event is sent, so a handler that reads the combo sees the
    // new item, not the old one.
    combo->SetSelection(index);
    // The event carries both index and text and goes to the combo itself, so handlers bound on the
    // combo or on a parent receive it, because command events propagate upwards.
    wxCommandEvent event(wxEVT_COMBOBOX, combo->GetId());
    event.SetEventObject(combo);
    event.SetInt(index);
    event.SetString(item);
    combo->ProcessWindowEvent(event);
}

// The colour is stored first, then the change event is sent with the same colour, so handlers that
// read either the event or the picker agree.
void Pick(wxColourPickerCtrl* picker, const wxColour& colour)
{
    picker->SetColour(colour);
    wxColourPickerEvent event(picker, picker->GetId(), colour);
    picker->ProcessWindowEvent(event);
}

// Copies the entries in list order, so one EXPECT_EQ checks both the contents and the order of a
// list.
std::vector<wxString> Items(const wxComboBox* combo)
{
    std::vector<wxString> items;
    for (unsigned int i = 0; i < combo->GetCount(); ++i) items.push_back(combo->GetString(i));
    return items;
}

class LayoutTest : public ::testing::Test
{
protected:
    // Clears scripted answers and recorded calls, then builds and shows a frame holding an empty
    // panel that the tests use as the editor page.
    void SetUp() override
    {
        Scripted().Reset();
        frame = new wxFrame(nullptr, wxID_ANY, "layout", wxPoint(40, 40), wxSize(600, 200));
        page = new wxPanel(frame);
        frame->Show();
        ProcessEvents();
    }
    // Destroy is deferred, so events are processed to delete the frame and every window parented
    // to it before the script is reset for the next test.
    void TearDown() override
    {
        frame->Destroy();
        ProcessEvents();
        Scripted().Reset();
    }

    // The font button's click with a scripted answer from the font dialog.
    void ClickFontButton(vltPanelJingleLayout* panel,
                         const std::function<int(vltDialogFontSelect&)>& answer)
    {
        // The answer is queued for the next modal run; if that run is not the font dialog, the
        // test fails and the run is cancelled without calling answer.
        Scripted().modalAnswers.push_back([answer](wxDialog& dialog) {
            auto* font = dynamic_cast<vltDialogFontSelect*>(&dialog);
            EXPECT_NE(font, nullptr);
            return font ? answer(*font) : wxID_CANCEL;
        });
        // ProcessWindowEvent runs the panel's handler before returning, so the dialog has opened,
        // consumed the queued answer and closed by the time the click returns.
        wxCommandEvent click(wxEVT_BUTTON, panel->fontButton->GetId());
        click.SetEventObject(panel->fontButton);
        panel->fontButton->ProcessWindowEvent(click);
    }

    wxFrame* frame = nullptr;
    wxPanel* page = nullptr;
    // Distinct button and label colours and a bold 14 point font, so each field of GetLayout can
    // be told apart from the others.
    const wxColour buttonColour{200, 40, 40};
    const wxColour labelColour{250, 250, 0};
    const wxFont font = MakeFont(14, wxFONTWEIGHT_BOLD, wxFONTSTYLE_NORMAL);
};

} // namespace

TEST_F(LayoutTest, GivesBackItsInputsOnAPageAndInADialog)
{
    auto* dialog = new wxDialog(frame, wxID_ANY, "default layout");
    struct Case
    {
        const char* what;
        wxWindow* parent;
        bool own;
        bool lineShown;
        wxString line;
    };
    // On the dialog the info line is hidden but still holds the default text; on the page it is
    // shown with the text matching the own flag.
    const Case cases[] = {
        {"editor page, group layout", page, false, true, defaultText},
        {"editor page, own layout", page, true, true, ownText},
        {"default-layout dialog", dialog, false, false, defaultText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Constructor order is button colour, font, label colour, own flag; GetLayout must return
        // the first three unchanged.
        auto* panel = new vltPanelJingleLayout(c.parent, buttonColour, font, labelColour, c.own);
        const ButtonLayout layout = panel->GetLayout();
        EXPECT_EQ(layout.font, font);
        EXPECT_EQ(layout.color, buttonColour);
        EXPECT_EQ(layout.labelcolor, labelColour);
        EXPECT_EQ(panel->ownLayout, c.own);
        EXPECT_EQ(panel->infoText->IsShown(), c.lineShown);
        EXPECT_EQ(panel->infoText->GetLabel(), c.line);
        // Both the label and the tooltip of the font button are the font's face name.
        EXPECT_EQ(panel->fontButton->GetLabel(), "Sans");
        EXPECT_EQ(panel->fontButton->GetToolTipText(), "Sans");
        // Each panel is destroyed before the next case, so only one panel at a time sits on a
        // parent.
        panel->Destroy();
    }
    dialog->Destroy();
}

TEST_F(LayoutTest, AColourPickMakesTheLayoutOwnButIsNotPreviewed)
{
    auto* panel = new vltPanelJingleLayout(page, buttonColour, font, labelColour, false);
    // The background is read before the pick; it must stay the same afterwards, so a colour pick
    // is not previewed on the button.
    const wxColour previewBackground = panel->fontButton->GetBackgroundColour();
    Pick(panel->colourPicker, wxColour(0, 0, 255));
    EXPECT_TRUE(panel->ownLayout);
    EXPECT_EQ(panel->infoText->GetLabel(), ownText);
    EXPECT_EQ(panel->GetLayout().color, wxColour(0, 0, 255));
    EXPECT_EQ(panel->fontButton->GetBackgroundColour(), previewBackground);
    // Only the button colour changes; the label colour keeps its constructor value.
    EXPECT_EQ(panel->GetLayout().labelcolor, labelColour);
}

TEST_F(LayoutTest, FontDialogOkAppliesAndCancelKeepsEverything)
{
    auto* panel = new vltPanelJingleLayout(page, buttonColour, font, labelColour, false);

    // The dialog opens with what the panel shows, on the button colour;
    // the user changes everything and then cancels.
    ClickFontButton(panel, [&](vltDialogFontSelect& dialog) {
        // The dialog is parented to the panel and starts from the panel's current font and label
        // colour, with its sample on the button colour.
        EXPECT_EQ(dialog.GetParent(), panel);
        EXPECT_EQ(dialog.GetSelectedFont(), font);
        EXPECT_EQ(dialog.GetSelectedColour(), labelColour);
        EXPECT_EQ(dialog.samplePanel->GetBackgroundColour(), buttonColour);
        // These changes are made inside the dialog and then cancelled; none of them may reach the
        // panel.
        Choose(dialog.sizeCombo, "20");
        Choose(dialog.styleCombo, "Italic");
        Pick(dialog.colourPicker, *wxGREEN);
        return wxID_CANCEL;
    });
    // After the cancel, the font, label colour, button label and group-default state are all as
    // before.
    EXPECT_EQ(panel->GetLayout().font, font);
    EXPECT_EQ(panel->GetLayout().labelcolor, labelColour);
    EXPECT_EQ(panel->fontButton->GetLabel(), "Sans");
    EXPECT_FALSE(panel->ownLayout);
    EXPECT_EQ(panel->infoText->GetLabel(), defaultText);

    ClickFontButton(panel, [&](vltDialogFontSelect& dialog) {
        Choose(dialog.sizeCombo, "20");
        Choose(dialog.styleCombo, "Italic");
        // Picks the last entry of the face list, whichever faces the machine provides.
        Choose(dialog.faceCombo, dialog.faceCombo->GetString(dialog.faceCombo->GetCount() - 1));
        Pick(dialog.colourPicker, *wxGREEN);
        return wxID_OK;
    });
    const ButtonLayout layout = panel->GetLayout();
    EXPECT_EQ(layout.font.GetPointSize(), 20);
    EXPECT_EQ(layout.font.GetStyle(), wxFONTSTYLE_ITALIC);
    // Weight 400, although the starting font was bold: choosing "Italic" sets weight and slant
    // together, and the weight becomes normal.
    EXPECT_EQ(layout.font.GetNumericWeight(), 400);
    EXPECT_EQ(layout.labelcolor, *wxGREEN);
    // The font dialog leaves the button colour untouched.
    EXPECT_EQ(layout.color, buttonColour);
    // The button label follows the face that was chosen.
    EXPECT_EQ(panel->fontButton->GetLabel(), layout.font.GetFaceName());
    // The tooltip keeps the face the panel was opened with.
    EXPECT_EQ(panel->fontButton->GetToolTipText(), "Sans");
    EXPECT_TRUE(panel->ownLayout);
    EXPECT_EQ(panel->infoText->GetLabel(), ownText);
}

TEST_F(LayoutTest, UnsetPartsFromAnOlderShowdeckShowTheDefaults)
{
    // The system's default GUI font supplies the expected size and face when the stored font is
    // unusable.
    const wxFont gui = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    // A stored face that is not installed leaves the toolkit's font invalid.
    wxFont missingFace = MakeFont(30, wxFONTWEIGHT_BOLD, wxFONTSTYLE_NORMAL);
    missingFace.SetFaceName("No Such Face 4711");
    // Both the null font and the font with the uninstalled face must fall back, each given with
    // null button and label colours.
    for (const wxFont& stored : {wxNullFont, missingFace}) {
        auto* panel = new vltPanelJingleLayout(page, wxNullColour, stored, wxNullColour, false);
        const ButtonLayout layout = panel->GetLayout();
        ASSERT_TRUE(layout.font.IsOk());
        EXPECT_EQ(layout.font.GetPointSize(), gui.GetPointSize());
        EXPECT_EQ(layout.font.GetFaceName(), gui.GetFaceName());
        // Null colours are replaced with some valid colour; the test does not fix which one.
        EXPECT_TRUE(layout.color.IsOk());
        EXPECT_TRUE(layout.labelcolor.IsOk());
        EXPECT_EQ(panel->fontButton->GetLabel(), gui.GetFaceName());
        panel->Destroy();

        // The dialog is checked on its own with the same inputs, outside any modal run.
        vltDialogFontSelect dialog(frame, stored, wxNullColour, wxNullColour);
        EXPECT_TRUE(dialog.GetSelectedFont().IsOk());
        EXPECT_EQ(dialog.sizeCombo->GetValue(), wxString::Format("%d", gui.GetPointSize()));
        EXPECT_EQ(dialog.faceCombo->GetValue(), gui.GetFaceName());
        EXPECT_EQ(dialog.styleCombo->GetValue(), "Normal");
        EXPECT_TRUE(dialog.GetSelectedColour().IsOk());
        EXPECT_TRUE(dialog.samplePanel->GetBackgroundColour().IsOk());
    }
}

TEST_F(LayoutTest, FontDialogSizeAndStyleTable)
{
    // The fixed sizes the dialog offers, in ascending order.
    const std::vector<wxString> sizes = {"6",  "8",  "10", "12", "14", "16", "18", "20",
                                         "22", "24", "26", "28", "32", "36", "40", "44",
                                         "48", "54", "60", "66", "72", "80", "88"};
    struct Case
    {
        const char* what;
        wxFont font;
        wxString size;
        bool sizeAdded;
        wxString style;
    };
    wxFont semiBold = MakeFont(12, wxFONTWEIGHT_NORMAL, wxFONTSTYLE_NORMAL);
    // Weight 600 is neither normal nor bold; the case below expects the style list to show it as
    // "Normal".
    semiBold.SetNumericWeight(600);
    // Unlisted sizes (9 and 100) are inserted before all the listed ones rather than in sorted
    // position; a listed size selects its existing entry.
    const Case cases[] = {
        {"bold italic", MakeFont(10, wxFONTWEIGHT_BOLD, wxFONTSTYLE_ITALIC), "10", false,
         "Bold Italic"},
        {"an unlisted size goes to the top", MakeFont(9, wxFONTWEIGHT_NORMAL, wxFONTSTYLE_NORMAL),
         "9", true, "Normal"},
        {"bold", MakeFont(88, wxFONTWEIGHT_BOLD, wxFONTSTYLE_NORMAL), "88", false, "Bold"},
        {"italic", MakeFont(6, wxFONTWEIGHT_NORMAL, wxFONTSTYLE_ITALIC), "6", false, "Italic"},
        {"semi-bold counts as normal", semiBold, "12", false, "Normal"},
        {"oblique counts as normal", MakeFont(100, wxFONTWEIGHT_NORMAL, wxFONTSTYLE_SLANT), "100",
         true, "Normal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vltDialogFontSelect dialog(frame, c.font, labelColour, buttonColour);
        std::vector<wxString> expected = sizes;
        if (c.sizeAdded) expected.insert(expected.begin(), c.size);
        EXPECT_EQ(Items(dialog.sizeCombo), expected);
        EXPECT_EQ(dialog.sizeCombo->GetValue(), c.size);
        EXPECT_EQ(dialog.styleCombo->GetValue(), c.style);
        EXPECT_EQ(dialog.faceCombo->GetValue(), c.font.GetFaceName());
        EXPECT_EQ(Items(dialog.styleCombo),
                  (std::vector<wxString>{"Normal", "Bold", "Italic", "Bold Italic"}));
        // The sample is at least 100 pixels tall for every font in the table, from 6 up to 100
        // points.
        EXPECT_GE(dialog.sampleText->GetSize().GetHeight(), 100);
    }
}

TEST_F(LayoutTest, FontDialogChoicesChangeOnlyTheSample)
{
    vltDialogFontSelect dialog(frame, MakeFont(10, wxFONTWEIGHT_NORMAL, wxFONTSTYLE_NORMAL),
                               labelColour, buttonColour);
    struct Case
    {
        wxString style;
        int weight;
        wxFontStyle fontStyle;
    };
    // Each pick changes the weight, the slant or both compared with the previous one, starting
    // from a normal 10 point font.
    const Case styles[] = {{"Bold Italic", 700, wxFONTSTYLE_ITALIC},
                           {"Normal", 400, wxFONTSTYLE_NORMAL},
                           {"Bold", 700, wxFONTSTYLE_NORMAL},
                           {"Italic", 400, wxFONTSTYLE_ITALIC}};
    for (const Case& c : styles) {
        Choose(dialog.styleCombo, c.style);
        EXPECT_EQ(dialog.GetSelectedFont().GetNumericWeight(), c.weight) << c.style;
        EXPECT_EQ(dialog.GetSelectedFont().GetStyle(), c.fontStyle) << c.style;
    }
    // A size change keeps the italic slant left by the last style pick.
    Choose(dialog.sizeCombo, "36");
    EXPECT_EQ(dialog.GetSelectedFont().GetPointSize(), 36);
    EXPECT_EQ(dialog.GetSelectedFont().GetStyle(), wxFONTSTYLE_ITALIC);

    // A face from the middle of the list, which is likely to differ from the starting face.
    const wxString face = dialog.faceCombo->GetString(dialog.faceCombo->GetCount() / 2);
    Choose(dialog.faceCombo, face);
    EXPECT_EQ(dialog.GetSelectedFont().GetFaceName(), face);

    // A colour pick recolours the sample text and the selected colour, but not the sample
    // background.
    Pick(dialog.colourPicker, *wxBLUE);
    EXPECT_EQ(dialog.sampleText->GetForegroundColour(), *wxBLUE);
    EXPECT_EQ(dialog.GetSelectedColour(), *wxBLUE);
    EXPECT_EQ(dialog.samplePanel->GetBackgroundColour(), buttonColour);
}

TEST_F(LayoutTest, FontDialogButtonsEndTheRealModalRun)
{
    // Each button is pressed inside a real modal loop, and the run's result must be that button's
    // id.
    for (int id : {wxID_OK, wxID_CANCEL}) {
        vltDialogFontSelect dialog(frame, font, labelColour, buttonColour);
        const int result = ScriptedInteraction::RunModal(
            dialog, [id](wxDialog& d) { ScriptedInteraction::PressButton(d, id); });
        EXPECT_EQ(result, id);
    }
}
