// Text wrapping, the image panel and the self-sizing label.
#include <gtest/gtest.h>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <functional>

#include "GuiTest.h"
#include "controls/WrapText.h"
#include "controls/vltPanelImage.h"

namespace
{
// Gives the toolkit time to deliver pending show, size, paint and destroy events, so that window
// state read afterwards is settled. Set-up, tear-down and every refresh in these tests wait
// through it.
void Settle()
{
    ProcessEventsFor(200);
}

// Each test gets its own shown 600 x 400 frame. The frame is the parent of the widgets under test
// and the window whose font measures the text widths.
class FrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "test", wxPoint(50, 50), wxSize(600, 400));
        frame->Show();
        Settle();
    }
    void TearDown() override
    {
        // Destroy only schedules the deletion of a top-level window. The Settle that follows lets
        // the deletion happen before the next test makes its own frame.
        frame->Destroy();
        Settle();
    }
    // Widths are measured in the frame's font, and the same frame is handed to WrapText. The case
    // widths below are therefore in the same pixels that WrapText works in.
    int Width(const wxString& text) const { return frame->GetTextExtent(text).GetWidth(); }

    wxFrame* frame = nullptr;
};
} // namespace

using WrapTextTest = FrameTest;

TEST_F(WrapTextTest, Table)
{
    struct Case
    {
        const char* what;
        wxString text;
        std::function<int()> width;
        wxString expected;
    };
    // Each width sits between what must fit and what must not. For example, halfway between
    // "Hello" and "Hello world", "Hello" fits but the whole text does not, so the break falls at
    // the space. "one two" plus 2 pixels holds "one two" but not "one two three". A lone word
    // wider than the width is never split.
    const Case cases[] = {
        {"two words, room for the first only", "Hello world",
         [&] { return (Width("Hello") + Width("Hello world")) / 2; }, "Hello\nworld"},
        {"room for both", "Hello world", [&] { return Width("Hello world") + 10; }, "Hello world"},
        {"break at the last space that fits", "one two three",
         [&] { return Width("one two") + 2; }, "one two\nthree"},
        {"existing line feeds stay", "a\nb\n\nc", [&] { return 1000; }, "a\nb\n\nc"},
        {"empty text", "", [&] { return 100; }, ""},
        {"negative width wraps nothing", "Hello world again", [&] { return -1; }, "Hello world again"},
        {"a word wider than the width keeps its line", "Supercalifragilistic",
         [&] { return Width("Super"); }, "Supercalifragilistic"},
        {"every word on its own line", "aa bb cc", [&] { return Width("aa") + 1; }, "aa\nbb\ncc"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The width lambda runs only here, on a frame that SetUp has already made and shown.
        EXPECT_EQ(gui::WrapText(frame, c.text, c.width()), c.expected);
    }
}

using PanelImageTest = FrameTest;

TEST_F(PanelImageTest, StartsAtThePictureSizeAndNeverScalesIt)
{
    // The inner block ends the memory DC's life, so the red bitmap is no longer selected into a DC
    // when the panel receives it.
    wxBitmap red(20, 20);
    {
        wxMemoryDC dc(red);
        dc.SetBackground(*wxRED_BRUSH);
        dc.Clear();
    }
    vltPanelImage* panel = new vltPanelImage(frame, red);
    // Before any sizer acts, the panel takes its size from the bitmap.
    EXPECT_EQ(panel->GetSize(), wxSize(20, 20));
    EXPECT_EQ(panel->GetName(), "panel");

    // A sizer stretches the panel; the picture stays 20 x 20 at the top left.
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(panel, 1, wxEXPAND);
    frame->SetSizer(sizer);
    frame->Layout();
    panel->Refresh();
    Settle();
    // The check at (30, 30) below only reads the panel's background if the panel is wider than 40.
    // A smaller panel stops the test here instead of giving a misleading pixel result.
    ASSERT_GT(panel->GetSize().GetWidth(), 40);
    // Stretching the panel leaves the stored bitmap at its own size.
    EXPECT_EQ(panel->bitmap.GetSize(), wxSize(20, 20));

    // Copies the 40 x 40 screen area at the panel's top left. Pixel (10, 10) lies inside the 20 x
    // 20 picture, and (30, 30) lies outside it but still on the panel. This works only because the
    // Refresh and Settle above have painted the panel.
    const wxPoint origin = panel->GetScreenPosition();
    wxBitmap shot(40, 40);
    {
        wxScreenDC screen;
        wxMemoryDC memory(shot);
        memory.Blit(0, 0, 40, 40, &screen, origin.x, origin.y);
    }
    const wxImage image = shot.ConvertToImage();
    EXPECT_EQ(wxColour(image.GetRed(10, 10), image.GetGreen(10, 10), image.GetBlue(10, 10)), *wxRED);
    EXPECT_NE(wxColour(image.GetRed(30, 30), image.GetGreen(30, 30), image.GetBlue(30, 30)), *wxRED);
}

TEST_F(PanelImageTest, InvalidPictureIsHarmless)
{
    // A null bitmap gives the panel no size of its own, so it is sized by hand. It is then painted
    // to check that painting with no picture goes through.
    vltPanelImage* panel = new vltPanelImage(frame, wxNullBitmap);
    panel->SetSize(30, 30);
    panel->Refresh();
    Settle();
    EXPECT_FALSE(panel->bitmap.IsOk());
}

// The labels sit on a panel: as the frame's only child a label would be
// stretched over the whole frame, and every refit would start from a huge
// point size.
class SpecialStaticTextTest : public FrameTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first because the panel below needs the frame as its parent.
        FrameTest::SetUp();
        parent = new wxPanel(frame);
    }
    wxPanel* parent = nullptr;
};

namespace
{
// Resizes the label and delivers the size event at once.
int FitTo(specialStaticText* label, wxSize size)
{
    label->SetSize(size);
    // A size event built by hand runs the label's refit before the font is read, instead of
    // waiting for the event loop.
    wxSizeEvent event(size, label->GetId());
    event.SetEventObject(label);
    label->GetEventHandler()->ProcessEvent(event);
    // The point size that the refit chose is the result every test checks.
    return label->GetFont().GetPointSize();
}

// Measures the text at a given point size in the window's own font face. This lets a test compare
// a chosen size, and the next one up, against the room available.
wxSize Extent(wxWindow* window, const wxString& text, int points)
{
    wxClientDC dc(window);
    wxFont font = window->GetFont();
    font.SetPointSize(points);
    dc.SetFont(font);
    return dc.GetTextExtent(text);
}
} // namespace

TEST_F(SpecialStaticTextTest, LowControlsKeepTheStartingSize)
{
    specialStaticText* label = new specialStaticText(parent, wxID_ANY, "19:00:00", wxDefaultPosition,
                                                     wxSize(-1, 20), wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    // The label's window name is "staticText".
    EXPECT_EQ(label->GetName(), "staticText");
    struct Case
    {
        int height;
        int points;
    };
    // height - 7, at least 1; the search never moves below 6.
    for (const Case& c : {Case{12, 5}, Case{10, 3}, Case{5, 1}, Case{1, 1}})
    {
        SCOPED_TRACE(c.height);
        // A width of 300 is ample for "19:00:00", so only the height limits these sizes. For
        // example, a height of 5 gives 5 - 7 = -2, which is raised to 1.
        EXPECT_EQ(FitTo(label, wxSize(300, c.height)), c.points);
    }
}

TEST_F(SpecialStaticTextTest, FontIsTheLargestThatFitsBothWays)
{
    specialStaticText* label = new specialStaticText(parent, wxID_ANY, "19:00:00", wxDefaultPosition,
                                                     wxSize(-1, 20), wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    struct Case
    {
        const char* what;
        wxSize size;
    };
    const Case cases[] = {
        {"square: the height decides", wxSize(400, 60)},
        {"wide but low", wxSize(580, 40)},
        {"narrow: the width pass shrinks further", wxSize(90, 80)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const int n = FitTo(label, c.size);
        // The label keeps 7 pixels of margin each way, the same 7 that the low-height cases
        // subtract.
        const wxSize room(c.size.x - 7, c.size.y - 7);
        const wxSize fits = Extent(label, "19:00:00", n);
        EXPECT_LE(fits.y, room.y);
        EXPECT_LE(fits.x, room.x);
        const wxSize bigger = Extent(label, "19:00:00", n + 1);
        // A point size above room.y is past the height cap that the low-height cases show, so
        // nothing bigger is compared there.
        if (n + 1 <= room.y)
        {
            EXPECT_TRUE(bigger.x > room.x || bigger.y > room.y) << "point size " << n << " is not the largest";
        }
    }
}

TEST_F(SpecialStaticTextTest, TextThatNeverFitsEndsAtFivePoints)
{
    specialStaticText* label = new specialStaticText(parent, wxID_ANY, wxString('W', 400), wxDefaultPosition,
                                                     wxSize(-1, 20), wxST_NO_AUTORESIZE);
    // A height of 50 would allow up to 43 points, so the 5 here comes from the width alone: 400
    // W's never fit in 93 pixels.
    EXPECT_EQ(FitTo(label, wxSize(100, 50)), 5);
}

TEST_F(SpecialStaticTextTest, ChangingTheLabelDoesNotRefit)
{
    specialStaticText* label = new specialStaticText(parent, wxID_ANY, "12:00", wxDefaultPosition,
                                                     wxSize(-1, 20), wxST_NO_AUTORESIZE);
    const int n = FitTo(label, wxSize(200, 60));
    // The font is picked only on a size event. A label of 200 W's would otherwise force a much
    // smaller size.
    label->SetLabel(wxString('W', 200));
    EXPECT_EQ(label->GetFont().GetPointSize(), n);
}
