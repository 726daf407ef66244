// The level meter's level, held peak and overload lamp, checked on the
// picture its paint draws (also run under a dark desktop theme, whose
// colours must not hide the peak line or the lamp), and the fader's ranges.
#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/tooltip.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdlib>
#include <vector>

#include "GuiTest.h"
#include "controls/levelMeterVertical.h"
#include "controls/vltFader.h"

namespace {

class Controls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "meters", wxPoint(30, 30), wxSize(300, 300));
        frame->Show();
        ProcessEvents();
    }
    void TearDown() override
    {
        frame->Destroy();
        ProcessEvents();
    }
    wxFrame* frame = nullptr;
};

wxImage Picture(levelMeterVertical& meter, const wxSize& size)
{
    wxBitmap bitmap(size);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);  // anything the meter leaves shows
        dc.Clear();
        meter.Render(dc, size);
    }
    return bitmap.ConvertToImage();
}

struct Colour
{
    int r, g, b;
};
Colour At(const wxImage& image, int x, int y)
{
    return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
}
bool IsBlack(Colour c)
{
    return c.r == 0 && c.g == 0 && c.b == 0;
}
bool IsRed(Colour c)
{
    return c.r > 200 && c.g < 40 && c.b < 40;
}
bool IsGrey(Colour c)
{
    return c.r == c.g && c.g == c.b && c.r > 64 && c.r < 200;
}
bool IsGradient(Colour c)
{
    return c.b == 0 && c.r + c.g > 200;
}

}  // namespace

TEST_F(Controls, MeterLevelPeakAndLamp)
{
    if (std::getenv("VLT_EXPECT_DARK")) {
        ASSERT_TRUE(wxSystemSettings::GetAppearance().IsDark());
    }
    struct Case
    {
        const char* what;
        std::vector<int> values;  // SetValue in this order
        int value, peak;
        int valueY, peakY;        // on a 20 x 100 meter; peakY -1: no line
        bool lampRed;
    };
    const Case cases[] = {
        {"no level yet", {}, -1, -1, 101, -1, false},
        {"silence: all black", {0}, 0, 0, 100, -1, false},
        {"half with its peak", {50}, 50, 50, 50, 50, false},
        {"falling level keeps the peak", {30, 70, 40, 20}, 20, 70, 80, 30, false},
        {"peak just below the lamp", {89}, 89, 89, 11, 11, false},
        {"peak in the top 10 pixels lights the lamp", {20, 90, 10}, 10, 90, 90, -1, true},
        {"over full scale", {130}, 130, 130, 0, -1, true},
    };
    const wxSize size(20, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* meter = new levelMeterVertical(frame, wxID_ANY, wxDefaultPosition, size);
        for (int v : c.values) meter->SetValue(v);
        EXPECT_EQ(meter->GetValue(), c.value);
        EXPECT_EQ(meter->GetPeak(), c.peak);
        const wxImage image = Picture(*meter, size);

        // Column 1 lies outside the bar, the lines and the lamp: black from
        // top to bottom whatever the level.
        for (int y = 0; y < 100; ++y) ASSERT_TRUE(IsBlack(At(image, 1, y))) << y;
        // Column 10 on rows between segment lines (h - 3 - 4k are lines).
        for (int y = 14; y < 98; ++y) {
            if ((100 - 3 - y) % 4 == 0) {
                EXPECT_TRUE(IsGrey(At(image, 10, y)) || IsRed(At(image, 10, y))) << "segment line " << y;
                continue;
            }
            if (c.peakY >= 0 && (y == c.peakY || y == c.peakY + 1)) {
                EXPECT_TRUE(IsRed(At(image, 10, y))) << "peak line " << y;
                EXPECT_TRUE(IsRed(At(image, 2, y)) && IsRed(At(image, 17, y))) << "peak line ends " << y;
                EXPECT_FALSE(IsRed(At(image, 19, y))) << y;
            } else if (y < c.valueY) {
                EXPECT_TRUE(IsBlack(At(image, 10, y))) << "above the level " << y;
            } else {
                EXPECT_TRUE(IsGradient(At(image, 10, y))) << "lit " << y;
            }
        }
        // The gradient: green at the bottom, red towards the top.
        if (c.valueY < 20) {
            EXPECT_GT(At(image, 10, 96).g, At(image, 10, 96).r);
            EXPECT_GT(At(image, 10, 14).r, At(image, 10, 14).g);
        }
        // The lamp at (2, 2) 16 x 10.
        const Colour lamp = At(image, 10, 6);
        EXPECT_EQ(IsRed(lamp), c.lampRed);
        EXPECT_EQ(IsGrey(lamp), !c.lampRed);
        EXPECT_TRUE(IsRed(At(image, 2, 2)) == c.lampRed && IsRed(At(image, 17, 11)) == c.lampRed);
        EXPECT_TRUE(IsBlack(At(image, 18, 6)));
        meter->Destroy();
    }
}

TEST_F(Controls, MeterScalesAndResets)
{
    // Levels are rounded half to even on the pixel scale: on a 50 pixel
    // meter 25 % is 12.5 pixels (12) and 15 % is 7.5 (8).
    auto* meter = new levelMeterVertical(frame, wxID_ANY, wxDefaultPosition, wxSize(12, 50));
    for (const auto& [percent, firstLit] : std::vector<std::pair<int, int>>{{25, 38}, {15, 42}}) {
        meter->SetValue(percent);
        const wxImage image = Picture(*meter, wxSize(12, 50));
        EXPECT_TRUE(IsBlack(At(image, 5, firstLit - 1))) << percent;
        // (the two rows from 38 down hold the peak line of 25 %)
        EXPECT_TRUE(IsGradient(At(image, 5, firstLit + 2))) << percent;
    }
    // Small and empty meters paint without trouble.
    for (const wxSize& s : {wxSize(12, 11), wxSize(4, 4), wxSize(1, 1)}) Picture(*meter, s);

    // The held peak is cleared within 2 s, without a repaint; the next
    // level raises it again.
    meter->SetValue(80);
    meter->SetValue(10);
    EXPECT_EQ(meter->GetPeak(), 80);
    ASSERT_TRUE(RunUntil([&] { return meter->GetPeak() == -1; }));
    meter->SetValue(10);
    EXPECT_EQ(meter->GetPeak(), 10);
}

// The mixer feeds every meter ten times a second: a level that stays on its
// pixel row must cost no repaint, and one that moves a row repaints only a
// few rows around it.
TEST_F(Controls, MeterRepaintsOnlyWhenItsPictureChanges)
{
    struct Case
    {
        const char* what;
        int start;                // painted before the ticks
        std::vector<int> ticks;   // SetValue once per tick
        bool repaints;
    };
    // On a 50 pixel meter a percent is half a row (halves to even): 51 and
    // 52 % lie on row 24, 50 % on row 25, 49 % on row 26.
    const Case cases[] = {
        {"same level at rest", 50, {50, 50, 50, 50, 50}, false},
        {"level and peak stay on their row", 51, {52, 52, 51, 52}, false},
        {"silence stays silent", 0, {0, 0, 0}, false},
        {"one row up", 50, {52}, true},
        {"one row down under the held peak", 50, {49}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // (in a panel: the frame would stretch its only child)
        auto* panel = new wxPanel(frame);
        auto* meter = new levelMeterVertical(panel, wxID_ANY, wxPoint(10, 10), wxSize(12, 50));
        int paints = 0, tallest = 0;
        meter->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
            ++paints;
            tallest = std::max(tallest, meter->GetUpdateRegion().GetBox().GetHeight());
            event.Skip();
        });
        // The window system draws what a window asked for no later than what
        // one asked for after it: once a marker refreshed last is painted,
        // every repaint the meter asked for before has come.
        auto* marker = new wxPanel(panel, wxID_ANY, wxPoint(30, 10), wxSize(12, 12));
        int markerPaints = 0;
        marker->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
            ++markerPaints;
            event.Skip();
        });
        auto drawn = [&] {
            const int before = markerPaints;
            marker->Refresh();
            ASSERT_TRUE(RunUntil([&] { return markerPaints > before; }));
        };
        meter->SetValue(c.start);
        ASSERT_TRUE(RunUntil([&] { return paints > 0; }));
        drawn();
        paints = tallest = 0;
        for (int v : c.ticks) {
            meter->SetValue(v);
            ProcessEventsFor(30);
        }
        drawn();
        if (c.repaints) {
            EXPECT_GT(paints, 0);
            EXPECT_LE(tallest, 6) << "a row's move repaints a few rows, not the bar";
        } else {
            EXPECT_EQ(paints, 0);
        }
        panel->Destroy();
        ProcessEvents();
    }
}

// A meter off the screen: what it asks to have repainted is kept, and its
// picture is what its paints of those rows, and of rows the test exposes,
// leave on a bitmap that stands for the screen.
class OffScreenMeter : public levelMeterVertical
{
public:
    explicit OffScreenMeter(wxWindow* parent, const wxSize& size)
        : levelMeterVertical(parent, wxID_ANY, wxDefaultPosition, size), screen(size)
    {
        Hide();
        wxMemoryDC dc(screen);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
    }
    void Refresh(bool, const wxRect* rect) override
    {
        const wxRect all(GetClientSize());
        dirty = rect ? dirty.Union(*rect) : all;
    }
    // A paint of the rows from top to below bottom.
    void Paint(int top, int bottom)
    {
        wxMemoryDC dc(screen);
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
        PaintRows(*gc, screen.GetSize(), top, bottom);
    }
    // The paint of what was asked for.
    void PaintAsked()
    {
        if (dirty.IsEmpty()) return;
        Paint(dirty.GetTop(), dirty.GetBottom() + 1);
        dirty = wxRect();
    }
    wxImage Picture() const { return screen.ConvertToImage(); }

    wxBitmap screen;
    wxRect dirty;
};

// The held peak is cleared when its hold is over, whatever paints first: a
// paint of a few rows then must not leave the old peak line or the lamp red
// on the screen once the level is low.
TEST_F(Controls, MeterClearsThePeakItShowsWhateverPaintsFirst)
{
    struct Case
    {
        const char* what;
        int exposedTop, exposedBottom;  // rows painted after the hold; none when equal
    };
    const Case cases[] = {
        {"the next level first", 0, 0},
        {"a few rows below the lamp first", 60, 71},
        {"the whole meter first", 0, 100},
    };
    const wxSize size(20, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* meter = new OffScreenMeter(frame, size);
        std::chrono::steady_clock::time_point now{};
        meter->SetClock([&now] { return now; });
        meter->SetValue(95);  // in the lamp's rows
        meter->PaintAsked();
        ASSERT_TRUE(IsRed(At(meter->Picture(), 10, 6)));
        now += std::chrono::milliseconds(2100);
        if (c.exposedTop != c.exposedBottom) meter->Paint(c.exposedTop, c.exposedBottom);
        meter->SetValue(10);
        meter->PaintAsked();
        const wxImage image = meter->Picture();
        EXPECT_TRUE(IsGrey(At(image, 10, 6))) << "the lamp";
        for (int y = 0; y < 90; ++y) EXPECT_FALSE(IsRed(At(image, 10, y))) << "red above the level, row " << y;
        EXPECT_TRUE(IsGradient(At(image, 10, 95)));
        meter->Destroy();
    }
}

TEST_F(Controls, FaderRanges)
{
    struct Case
    {
        const char* what;
        int value, min, max;
    };
    const Case cases[] = {
        {"fader module", 50, 0, 100},
        {"mixer strip", 70, 0, 100},
        {"button editor volume", 0, 0, 100},
        {"button editor gain", 0, -50, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* fader = new vltFader(frame, wxID_ANY, c.value, c.min, c.max);
        EXPECT_EQ(fader->GetMin(), c.min);
        EXPECT_EQ(fader->GetMax(), c.max);
        EXPECT_EQ(fader->GetValue(), c.value);
        EXPECT_TRUE(fader->HasFlag(wxSL_VERTICAL));
        EXPECT_TRUE(fader->HasFlag(wxSL_INVERSE));
        EXPECT_TRUE(fader->HasFlag(wxSL_VALUE_LABEL));
        EXPECT_EQ(fader->GetName(), "slider");
        ASSERT_NE(fader->GetToolTip(), nullptr);
        EXPECT_EQ(fader->GetToolTip()->GetTip(), "Change the volume of the channel");

        int events = 0;
        fader->Bind(wxEVT_SLIDER, [&](wxCommandEvent&) { ++events; });
        fader->SetValue(c.value);
        EXPECT_EQ(fader->GetValue(), c.value);
        fader->SetValue(c.min);
        EXPECT_EQ(fader->GetValue(), c.min);
        fader->SetValue(c.max);
        EXPECT_EQ(fader->GetValue(), c.max);
        ProcessEvents();
        EXPECT_EQ(events, 0);  // only the user's moves are reported
        fader->Destroy();
    }
}
