// The progress dialog, shown for real under the test display.
#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/arrstr.h>

#include <cstdlib>
#include <string>

#include "GuiTest.h"
#include "ArtTestSupport.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "controls/vltDialogProgress.h"
#include "controls/vltPanelImage.h"

namespace
{
// All bits set, the largest unsigned int; the table cases pass it as a range to check that
// UpdateProgress then keeps the gauge's range, which is raised only when the value goes past it.
const unsigned int keepRange = static_cast<unsigned int>(-1);

// Lets queued show, size and paint events be handled before a test measures the window, and lets
// destroyed windows go away in TearDown before the art providers are removed.
void Settle()
{
    ProcessEventsFor(200);
}

class ProgressDialogTest : public ::testing::Test
{
protected:
    // The art providers must be installed before the dialog is built, because the construction
    // test finds the "start" picture already on it; clearing mainFrame makes every test start
    // without a main frame.
    void SetUp() override
    {
        InstallArtProviders(BuildDir() + "/res/std.art#zip:");
        wxGetApp().mainFrame = nullptr;
        dialog = new vltDialogProgress(nullptr);
    }
    void TearDown() override
    {
        // Windows go through Destroy rather than delete, and a main frame created by a test is
        // cleared here so the next SetUp starts from null.
        dialog->Destroy();
        if (wxGetApp().mainFrame)
            wxGetApp().mainFrame->Destroy();
        wxGetApp().mainFrame = nullptr;
        Settle();
        RemoveArtProviders();
    }

    vltDialogProgress* dialog = nullptr;
};
} // namespace

TEST_F(ProgressDialogTest, IsBuiltAsABorderlessTopWindowWithTheStartPicture)
{
    EXPECT_EQ(dialog->GetName(), "dialog");
    EXPECT_TRUE(dialog->HasFlag(wxSTAY_ON_TOP));
    EXPECT_EQ(dialog->GetTitle(), wxTheApp->GetAppDisplayName());
    EXPECT_EQ(dialog->gauge->GetRange(), 100);
    EXPECT_EQ(dialog->gauge->GetName(), "gauge");
    // The label starts as two lines of one space each, not as an empty string.
    EXPECT_EQ(dialog->textLabel->GetLabel(), " \n ");
    EXPECT_EQ(dialog->textLabel->GetName(), "staticText");
    ASSERT_TRUE(dialog->image->bitmap.IsOk());
    const wxBitmap start = wxArtProvider::GetBitmap("start", wxART_OTHER);
    // SamePixels compares the pixels, not the bitmap handle, and the image control takes the
    // picture's own size.
    EXPECT_TRUE(SamePixels(dialog->image->bitmap, start));
    EXPECT_EQ(dialog->image->GetSize(), start.GetSize());
    EXPECT_FALSE(dialog->IsShown());
}

TEST_F(ProgressDialogTest, ShowProgressStartsFromBlankTextAndEmptyBar)
{
    // Puts the gauge at 7 of 10 first, so the reset done by ShowProgress can be seen.
    dialog->UpdateProgress(7, 10, "Loading showdeck ...");
    ASSERT_EQ(dialog->gauge->GetValue(), 7);

    EXPECT_TRUE(dialog->ShowProgress());
    EXPECT_TRUE(dialog->IsShown());
    // Showing resets the gauge to 0 of 1 and blanks the text, whatever was set before.
    EXPECT_EQ(dialog->gauge->GetRange(), 1);
    EXPECT_EQ(dialog->gauge->GetValue(), 0);
    EXPECT_EQ(dialog->textLabel->GetLabel(), " \n ");
    dialog->HideProgress();
    EXPECT_FALSE(dialog->IsShown());
}

TEST_F(ProgressDialogTest, UpdateTable)
{
    struct Case
    {
        const char* what;
        int startRange;
        const char* startText;
        unsigned int value;
        unsigned int range;
        const char* text;
        int range_after;
        int value_after;
        const char* text_after;
    };
    const Case cases[] = {
        {"range -1 and empty text keep both, the value raises the range", 3, "Loading", 5, keepRange, "", 5, 5,
         "Loading"},
        {"start-up phase title: empty bar, new text", 10, "old", 0, 0, "Initializing main window ...", 0, 0,
         "Initializing main window ..."},
        {"a plain step", 1, "old", 2, 4, "Saving", 4, 2, "Saving"},
        {"value above the new range raises it", 1, "old", 9, 4, "", 9, 9, "old"},
        {"range -1 with a value within it", 8, "old", 3, keepRange, "new", 8, 3, "new"},
        {"a name with a mnemonic sign is shown as it is", 1, "old", 1, 2, "Loading playlist \"Rock & Roll\"", 2, 1,
         "Loading playlist \"Rock & Roll\""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case first brings the dialog to a known state (value 0, startRange, startText);
        // e.g. row one starts at range 3, then value 5 with keepRange and "" gives range 5, value
        // 5, text "Loading".
        dialog->UpdateProgress(0, c.startRange, c.startText);
        dialog->UpdateProgress(c.value, c.range, c.text);
        EXPECT_EQ(dialog->gauge->GetRange(), c.range_after);
        EXPECT_EQ(dialog->gauge->GetValue(), c.value_after);
        // GetLabelText drops mnemonic markers, so the "Rock & Roll" row matches only if the
        // ampersand reaches the label escaped and is shown as it is.
        EXPECT_EQ(dialog->textLabel->GetLabelText(), c.text_after);
    }
}

TEST_F(ProgressDialogTest, LongTextIsWrappedAndTheDialogKeepsItsSize)
{
    ASSERT_TRUE(dialog->ShowProgress());
    Settle();
    const wxSize before = dialog->GetSize();
    // The wrap width the test expects: the client width less 20 px.
    const int limit = dialog->GetClientSize().GetWidth() - 20;

    wxString text;
    for (int i = 0; i < 12; ++i)
        text += wxString::Format("Loading button group %d of the showdeck ", i);
    // Drops the trailing space, so the label with its line breaks turned back into spaces can
    // equal the text exactly.
    text.Trim();
    dialog->UpdateProgress(1, 2, text);
    Settle();

    const wxString shown = dialog->textLabel->GetLabel();
    EXPECT_TRUE(shown.Contains("\n"));
    wxString joined = shown;
    joined.Replace("\n", " ");
    EXPECT_EQ(joined, text);
    // Each line fits the limit, and the next word would not have fitted.
    const wxArrayString lines = wxSplit(shown, '\n', '\0');
    for (size_t i = 0; i < lines.size(); ++i)
    {
        SCOPED_TRACE(lines[i].utf8_string());
        EXPECT_LE(dialog->textLabel->GetTextExtent(lines[i]).GetWidth(), limit);
        if (i + 1 < lines.size())
        {
            const wxString longer = lines[i] + " " + lines[i + 1].BeforeFirst(' ');
            // Adding the next line's first word must reach the limit, so each line holds as many
            // words as fit.
            EXPECT_GE(dialog->textLabel->GetTextExtent(longer).GetWidth(), limit);
        }
    }
    // Wrapping must not grow the dialog; the text has to fit inside the size it had before.
    EXPECT_EQ(dialog->GetSize(), before);
    dialog->HideProgress();
}

TEST_F(ProgressDialogTest, MainFrameIsDisabledWhileShownAndEnabledAfterwards)
{
    // TearDown destroys this frame.
    wxGetApp().mainFrame = new VeltamoWXframeMain(nullptr, "main frame");
    wxGetApp().mainFrame->Show();
    Settle();

    dialog->ShowProgress();
    EXPECT_FALSE(wxGetApp().mainFrame->IsEnabled());
    dialog->UpdateProgress(1, 3, "Saving");
    EXPECT_FALSE(wxGetApp().mainFrame->IsEnabled());
    dialog->HideProgress();
    EXPECT_TRUE(wxGetApp().mainFrame->IsEnabled());
    EXPECT_FALSE(dialog->IsShown());
}

TEST_F(ProgressDialogTest, WorksWithoutMainFrame)
{
    // Early start-up: nothing but the dialog itself changes.
    EXPECT_TRUE(dialog->ShowProgress());
    // Range 0 and value 0 are the start-up phase form, with an empty bar.
    dialog->UpdateProgress(0, 0, "Copying sample files ...");
    dialog->HideProgress();
    EXPECT_FALSE(dialog->IsShown());
}

TEST_F(ProgressDialogTest, Screenshot)
{
    dialog->ShowProgress();
    dialog->UpdateProgress(2, 5, "Initializing audio hardware ...");
    Settle();
    const wxRect rect = dialog->GetScreenRect();
    wxBitmap shot(rect.GetWidth(), rect.GetHeight());
    {
        wxScreenDC screen;
        wxMemoryDC memory(shot);
        // Copies what is on screen under the dialog, so the picture shows the window as actually
        // drawn.
        memory.Blit(0, 0, rect.GetWidth(), rect.GetHeight(), &screen, rect.GetX(), rect.GetY());
    }
    const char* artifacts = std::getenv("VELTAMO_TEST_ARTIFACTS");
    // The test fails without the artifacts directory.
    ASSERT_NE(artifacts, nullptr);
    EXPECT_TRUE(shot.SaveFile(wxString::FromUTF8(artifacts) + "/progress-dialog.png", wxBITMAP_TYPE_PNG));
    dialog->HideProgress();
}

// While boxes are up the dialog steps aside and comes back after the last,
// unless its owner hid it meanwhile; one shown meanwhile comes only then.
// Steps: S ShowProgress, H HideProgress, A a box comes, C it is answered.
TEST_F(ProgressDialogTest, StepsAsideWhileBoxesAreUp)
{
    // Example "ASC": a box comes before the show, so ShowProgress leaves the dialog hidden ('0')
    // and it appears only when the box is answered; in "SAACC" the first answer still leaves one
    // box up.
    const struct
    {
        const char* steps;
        const char* shown;  // after each step
    } cases[] = {
        {"SAC", "101"},
        {"SAHC", "1000"},
        {"ASC", "001"},
        {"SAACC", "10001"},
        {"AC", "00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        // Each case has a window of its own: the window manager's notice that
        // the last case's window was mapped may come after that case hid it,
        // and the toolkit then marks that window shown.
        dialog->Destroy();
        dialog = new vltDialogProgress(nullptr);
        std::string shown;
        for (const char* step = c.steps; *step; ++step) {
            switch (*step) {
            case 'S': dialog->ShowProgress(); break;
            case 'H': dialog->HideProgress(); break;
            case 'A': dialog->StepAside(); break;
            case 'C': dialog->ComeBack(); break;
            }
            shown += dialog->IsShown() ? '1' : '0';
        }
        EXPECT_EQ(shown, c.shown);
        // Hides the dialog before it is destroyed at the start of the next case.
        dialog->HideProgress();
    }
}
