// The waveform display on a real player and a generated file: the levels on
// the cached bitmap, the lines and their dragging by mouse, the zoom bounds,
// and resizing and destroying while the analysis and the drawing run.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/image.h>
#include <wx/sizer.h>

#include <cmath>

#include "controls/audioDisplay.h"
#include "player_support.h"

using namespace playertest;

namespace {

// 4 s of stereo: loud for the first half, quiet for the second.
std::string LoudThenQuiet()
{
    const int rate = 44100;
    const long frames = 4L * rate;
    std::vector<float> v(size_t(frames) * 2);
    for (long n = 0; n < frames; ++n) {
        const float amp = n < frames / 2 ? 0.9f : 0.05f;
        v[size_t(n) * 2] = v[size_t(n) * 2 + 1] = amp * float(std::sin(2 * M_PI * 441.0 * double(n) / rate));
    }
    return fixtures::write("loudquiet", fixtures::Format::Wav16, v, 2, rate);
}

class WaveformDisplay : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { InitAudioSystem(); }

    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "waveform", wxPoint(40, 40), wxSize(440, 140));
        outer = new audioDisplay(frame, wxID_ANY);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(outer, 1, wxEXPAND);
        frame->SetSizer(sizer);
        frame->Show();
        ProcessEventsFor(200);
        display = outer->GetDisplay();
    }
    void TearDown() override
    {
        if (frame) {
            outer->SetPlayer(nullptr);
            frame->Destroy();
        }
        ProcessEvents();
        delete player;
        owner->Destroy();
        ProcessEvents();
    }

    bassplayer& Load(const std::string& file)
    {
        player = new bassplayer(owner, out.output);
        EXPECT_TRUE(player->LoadFile(file, "w", false, false, true, 0, 0));
        return *player;
    }
    bool DrawnToTheEnd()
    {
        return RunUntil([&] { return !player->IsAnalysing() && display->GetNextSlot() == -1; });
    }

    void Mouse(wxEventType type, int x, int y)
    {
        wxMouseEvent e(type);
        e.m_x = x;
        e.m_y = y;
        e.SetEventObject(display);
        display->GetEventHandler()->ProcessEvent(e);
    }
    int Width() const { return display->GetClientSize().GetWidth(); }
    int Height() const { return display->GetClientSize().GetHeight(); }

    Owner* owner = new Owner;
    Output out;
    bassplayer* player = nullptr;
    wxFrame* frame = nullptr;
    audioDisplay* outer = nullptr;
    audioDisplayDisplay* display = nullptr;
};

// Rows of column x whose colour differs from the background fill.
int Drawn(const wxImage& image, int x)
{
    const wxColour& fill = audioDisplayDisplay::colourBackground;
    int n = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
        n += image.GetRed(x, y) != fill.Red() || image.GetGreen(x, y) != fill.Green() ||
             image.GetBlue(x, y) != fill.Blue();
    return n;
}

}  // namespace

TEST_F(WaveformDisplay, BitmapShowsLoudAndQuietParts)
{
    // Nothing to show yet: no lines, the plain fill.
    EXPECT_EQ(display->GetPositionX(), -1);
    EXPECT_EQ(display->GetStartX(), -1);
    EXPECT_EQ(display->GetEndX(), -1);
    EXPECT_EQ(display->XToPosition(50), -1);

    outer->SetMargin(10);
    outer->SetPlayer(&Load(LoudThenQuiet()));
    ASSERT_TRUE(DrawnToTheEnd());
    const wxImage image = display->GetBackground().ConvertToImage();
    ASSERT_EQ(image.GetWidth(), Width());
    const int w = image.GetWidth(), h = image.GetHeight();
    ASSERT_GT(h, 40);
    // The margins stay empty; the loud half reaches near both edges, the
    // quiet half hugs the centre line.
    EXPECT_EQ(Drawn(image, 3), 0);
    EXPECT_EQ(Drawn(image, w - 3), 0);
    // (200 entries over about 420 pixels: a line every other column)
    int loud = 0, quiet = 0;
    for (int x = 20; x < w / 2 - 10; ++x) loud = std::max(loud, Drawn(image, x));
    for (int x = w / 2 + 10; x < w - 20; ++x) quiet = std::max(quiet, Drawn(image, x));
    EXPECT_GT(loud, h * 8 / 10);
    EXPECT_GT(quiet, 0);
    EXPECT_LT(quiet, h / 10);

    // The position line follows the player at the next tick.
    const auto [position, length] = player->GetPosition();
    EXPECT_EQ(position, 0u);
    EXPECT_TRUE(RunUntil([&] { return display->GetPositionX() == 10; }));
    player->SetPosition(length / 2);
    EXPECT_TRUE(RunUntil([&] { return display->GetPositionX() == (Width() - 20) / 2 + 10; }));
}

TEST_F(WaveformDisplay, MouseOnTheLines)
{
    outer->SetMargin(10);
    outer->SetShowRange(true);
    bassplayer& p = Load(LoudThenQuiet());
    outer->SetPlayer(&p);
    ASSERT_TRUE(DrawnToTheEnd());
    const int64_t length = int64_t(p.GetPosition().second);
    const int64_t perPixel = length / (Width() - 20);
    const int w = Width(), h = Height();
    ASSERT_EQ(display->GetStartX(), 10);
    ASSERT_EQ(display->GetEndX(), w - 10);

    struct Case
    {
        const char* what;
        int grabX, grabY;       // where the button goes down
        int dragX;              // where it moves to and is let go
        bool leave;             // the pointer leaves before the release
        int64_t start, end;     // the player's points after the release
    };
    const int64_t fullEnd = int64_t(p.GetEndPosition());
    const Case cases[] = {
        {"start line dragged right", 11, 5, 100, false, perPixel * 90, fullEnd},
        {"start line not left of the margin", 100, 5, 2, false, 0, fullEnd},
        {"end line dragged left", w - 9, 5, 200, false, 0, perPixel * 190},
        {"end line not right of width - margin", 200, 5, w + 50, false, 0, perPixel * (w - 20)},
        {"end line stops 10 px right of the start", w - 10, 5, 5, false, 0, perPixel * 10},
        {"leaving during a drag changes nothing", 20, 5, 150, true, 0, perPixel * 10},
        {"nothing grabbed 2 px beside a line", 22, 5, 150, false, 0, perPixel * 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mouse(wxEVT_MOTION, c.grabX, c.grabY);
        Mouse(wxEVT_LEFT_DOWN, c.grabX, c.grabY);
        Mouse(wxEVT_MOTION, c.dragX, c.grabY);
        if (c.leave) Mouse(wxEVT_LEAVE_WINDOW, c.dragX, c.grabY);
        Mouse(wxEVT_LEFT_UP, c.dragX, c.grabY);
        EXPECT_FALSE(display->IsDragging());
        EXPECT_EQ(int64_t(p.GetStartPosition()), c.start);
        EXPECT_EQ(int64_t(p.GetEndPosition()), c.end);
        // A rebuild puts the lines where the player's points are.
        display->RebuildBackground();
        EXPECT_EQ(display->GetStartX(), display->PositionToX(c.start, length));
        Mouse(wxEVT_LEAVE_WINDOW, 0, 0);
    }

    // A release redraws the waveform from its first entry.
    p.SetEndPosition(uint64_t(fullEnd));
    display->RebuildBackground();
    ASSERT_TRUE(DrawnToTheEnd());
    Mouse(wxEVT_MOTION, display->GetStartX(), 5);
    Mouse(wxEVT_LEFT_DOWN, display->GetStartX(), 5);
    Mouse(wxEVT_MOTION, 60, 5);
    Mouse(wxEVT_LEFT_UP, 60, 5);
    EXPECT_EQ(display->GetNextSlot(), 0);
    EXPECT_EQ(int64_t(p.GetStartPosition()) % perPixel, 0);
    ASSERT_TRUE(DrawnToTheEnd());

    // The position line: only in the lower quarter; every motion seeks.
    p.SetPosition(uint64_t(perPixel * 150));
    ASSERT_TRUE(RunUntil([&] { return display->GetPositionX() >= 158; }));
    const int px = display->GetPositionX();
    Mouse(wxEVT_MOTION, px, h / 2);
    EXPECT_FALSE(display->IsHovering());
    Mouse(wxEVT_MOTION, px + 1, h - 2);
    EXPECT_TRUE(display->IsHovering());
    Mouse(wxEVT_LEFT_DOWN, px + 1, h - 2);
    for (int x : {120, 80, 150}) {
        Mouse(wxEVT_MOTION, x, h - 2);
        EXPECT_NEAR(double(p.GetPosition().first), double(perPixel * (x - 10)), double(perPixel)) << x;
    }
    Mouse(wxEVT_LEFT_UP, 150, h - 2);
    EXPECT_FALSE(display->IsDragging());
}

TEST_F(WaveformDisplay, NoRoomToDraw)
{
    // A margin of half the width: no usable pixels. No lines, no seeks, no
    // columns, and dragging changes no point.
    bassplayer& p = Load(LoudThenQuiet());
    outer->SetShowRange(true);
    outer->SetMargin(Width() / 2);
    ASSERT_LE(Width(), 2 * display->GetMargin());
    outer->SetPlayer(&p);
    ASSERT_TRUE(DrawnToTheEnd());
    EXPECT_EQ(display->GetStartX(), -1);
    EXPECT_EQ(display->GetEndX(), -1);
    EXPECT_EQ(display->GetPositionX(), -1);
    EXPECT_EQ(display->XToPosition(Width() / 2), -1);
    const wxImage image = display->GetBackground().ConvertToImage();
    for (int x = 0; x < image.GetWidth(); ++x) ASSERT_EQ(Drawn(image, x), 0) << x;
    const uint64_t start = p.GetStartPosition(), end = p.GetEndPosition();
    Mouse(wxEVT_MOTION, Width() / 2, 5);
    Mouse(wxEVT_LEFT_DOWN, Width() / 2, 5);
    Mouse(wxEVT_MOTION, 3, 5);
    Mouse(wxEVT_LEFT_UP, 3, 5);
    EXPECT_EQ(p.GetStartPosition(), start);
    EXPECT_EQ(p.GetEndPosition(), end);
}

TEST_F(WaveformDisplay, ZoomIsBounded)
{
    const int visible = outer->GetClientSize().GetWidth();
    outer->Zoom(-1.0);
    EXPECT_EQ(outer->GetZoom(), 1.0);
    EXPECT_EQ(display->GetSize().GetWidth(), visible);
    outer->Zoom(1.0);
    EXPECT_EQ(outer->GetZoom(), 2.0);
    ProcessEvents();
    EXPECT_EQ(display->GetSize().GetWidth(), outer->GetClientSize().GetWidth() * 2);
    outer->Zoom(std::nan(""));
    EXPECT_EQ(outer->GetZoom(), 2.0);
    outer->Zoom(1e12);
    ProcessEvents();
    EXPECT_LE(display->GetSize().GetWidth(), waveform::kMaxWidth);
    EXPECT_GT(display->GetSize().GetWidth(), waveform::kMaxWidth - outer->GetClientSize().GetWidth());
    EXPECT_TRUE(display->GetBackground().IsOk());
    EXPECT_EQ(display->GetBackground().GetWidth(), display->GetClientSize().GetWidth());
    outer->Zoom(-1e12);
    EXPECT_EQ(outer->GetZoom(), 1.0);
}

TEST_F(WaveformDisplay, ResizeAndDestroyWhileDrawing)
{
    // A longer file, so that the analysis still fills the list while the
    // strip is resized and zoomed under it.
    bassplayer& p = Load(Tone("long", 0.7f, 60.0, 2, 44100, fixtures::Format::Wav16));
    outer->SetPlayer(&p);
    int sawDrawing = 0;
    for (int i = 0; i < 40; ++i) {
        frame->SetSize(wxSize(300 + (i * 37) % 300, 100 + (i * 13) % 80));
        if (i % 5 == 0) outer->Zoom(i % 10 == 0 ? 3.0 : -2.0);
        sawDrawing += display->IsDrawing();
        ProcessEventsFor(30);
        sawDrawing += display->IsDrawing();
        EXPECT_EQ(display->GetBackground().GetWidth(), display->GetClientSize().GetWidth());
    }
    // Settled: the picture of the final size is drawn to the end.
    ASSERT_TRUE(DrawnToTheEnd());
    const wxImage image = display->GetBackground().ConvertToImage();
    EXPECT_EQ(image.GetWidth(), display->GetClientSize().GetWidth());
    EXPECT_GT(Drawn(image, image.GetWidth() / 2), image.GetHeight() / 2);

    // A new player restarts the drawing; the frame goes while it runs.
    outer->SetPlayer(&p);
    EXPECT_EQ(display->GetNextSlot(), 0);
    RunUntil([&] { return display->IsDrawing(); });
    frame->Destroy();
    frame = nullptr;
    ProcessEventsFor(300);
    RecordProperty("drawing_seen", sawDrawing);
}
