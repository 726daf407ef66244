// The vertical level meter: cached bar pictures, peak hold and the lamp.
#include "controls/levelMeterVertical.h"

#include <wx/dcbuffer.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr std::chrono::milliseconds kPeakHold{2000};

}  // namespace

levelMeterVertical::levelMeterVertical(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, id, pos, size, wxBORDER_NONE, "panel"),
      nextPeakClear(std::chrono::steady_clock::now() + kPeakHold)
{
    SetDoubleBuffered(true);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // A paint's drawing context takes the window's font and colours; without
    // our own, each of the many paints a second asks the desktop theme.
    SetOwnFont(*wxNORMAL_FONT);
    SetOwnForegroundColour(*wxWHITE);
    SetOwnBackgroundColour(*wxBLACK);
    Bind(wxEVT_PAINT, &levelMeterVertical::OnPaint, this);
}

levelMeterVertical::~levelMeterVertical() = default;

namespace {

// Row of a level on a meter h pixels high; halves to even.
int LevelY(int percent, int h)
{
    return h - int(std::nearbyint(percent * (h / 100.0)));
}

}  // namespace

void levelMeterVertical::SetClock(Clock now)
{
    clock = std::move(now);
    nextPeakClear = clock() + kPeakHold;
}

void levelMeterVertical::ClearPeakWhenDue()
{
    const auto now = clock();
    if (now < nextPeakClear) return;
    // Raised again from the level being set.
    peak = -1;
    nextPeakClear += kPeakHold * ((now - nextPeakClear) / kPeakHold + 1);
}

int levelMeterVertical::GetPeak() const
{
    return clock() < nextPeakClear ? peak : -1;
}

void levelMeterVertical::SetValue(int percent)
{
    ClearPeakWhenDue();
    value = percent;
    if (percent > peak) peak = percent;
    const wxSize size = GetClientSize();
    const int h = size.GetHeight();
    if (h != paintedHeight) {
        Refresh(false);
        return;
    }
    // Only the rows between what is shown and what is to be shown change
    // (levels on the rows already shown change nothing): the window system
    // then redraws a few rows, not the whole bar, ten times a second.
    const int valueY = LevelY(value, h), peakY = LevelY(peak, h);
    int top = h, bottom = -1;
    auto add = [&](int from, int to) {
        top = std::min(top, from);
        bottom = std::max(bottom, to);
    };
    if (valueY != paintedValueY) add(std::min(valueY, paintedValueY) - 1, std::max(valueY, paintedValueY) + 1);
    if (peakY != paintedPeakY) {
        add(std::min(peakY, paintedPeakY) - 1, std::max(peakY, paintedPeakY) + 2);
        if ((peakY > 10) != (paintedPeakY > 10)) add(0, 12);  // the lamp
    }
    top = std::max(top, 0);
    bottom = std::min(bottom, h - 1);
    if (top <= bottom) RefreshRect(wxRect(0, top, size.GetWidth(), bottom - top + 1), false);
}

void levelMeterVertical::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    const wxRect rows = GetUpdateRegion().GetBox();
    std::unique_ptr<wxGraphicsContext> own;
    wxGraphicsContext* gc = dc.GetGraphicsContext();
    if (!gc) {
        own.reset(wxGraphicsContext::CreateFromUnknownDC(dc));
        gc = own.get();
    }
    if (gc) PaintRows(*gc, size, rows.GetTop(), rows.GetBottom() + 1);
}

void levelMeterVertical::PaintRows(wxGraphicsContext& gc, const wxSize& size, int top, int bottom)
{
    // No clear of the peak here: a paint of some rows would leave the old
    // peak line and a red lamp on the others, taken as gone.
    Draw(gc, size, top, bottom);
    paintedHeight = size.GetHeight();
    paintedValueY = LevelY(value, paintedHeight);
    paintedPeakY = LevelY(peak, paintedHeight);
}

void levelMeterVertical::Render(wxDC& dc, const wxSize& size)
{
    std::unique_ptr<wxGraphicsContext> own;
    wxGraphicsContext* gc = dc.GetGraphicsContext();
    if (!gc) {
        own.reset(wxGraphicsContext::CreateFromUnknownDC(dc));
        gc = own.get();
    }
    if (gc) Draw(*gc, size, 0, size.GetHeight());
}

void levelMeterVertical::Draw(wxGraphicsContext& gc, const wxSize& size, int top, int bottom)
{
    const int w = size.GetWidth(), h = size.GetHeight();
    top = std::max(top, 0);
    bottom = std::min(bottom, h);
    if (w <= 0 || h <= 0 || top >= bottom) return;
    // Only filled rectangles, and only on the rows asked for: the window
    // system fills them itself, where pictures would be sent to it anew on
    // every paint.
    gc.PushState();
    gc.SetAntialiasMode(wxANTIALIAS_NONE);
    gc.SetPen(wxNullGraphicsPen);
    const int valueY = LevelY(value, h);
    const int peakY = LevelY(peak, h);
    auto fill = [&](int x, int y, int width, int height) {
        const int from = std::max(y, top), to = std::min(y + height, bottom);
        if (width > 0 && from < to) gc.DrawRectangle(x, from, width, to - from);
    };

    gc.SetBrush(*wxBLACK_BRUSH);
    fill(0, 0, w, h);
    // The lit bar from the level down: green at the bottom, red at the top.
    const int litTop = std::max(valueY, 10);
    if (litTop < h - 2 && w > 4) {
        if (gradientHeight != h || gradient.IsNull()) {
            gradient = gc.CreateLinearGradientBrush(2, h - 2, 2, 10, wxColour(0, 255, 0), wxColour(255, 0, 0));
            gradientHeight = h;
        }
        gc.SetBrush(gradient);
        fill(2, litTop, w - 4, h - 2 - litTop);
    }
    // Segments every 4 pixels, over the lit and the dark part alike.
    gc.SetBrush(*wxGREY_BRUSH);
    for (int y = h - 3; y > 10 && y >= top; y -= 4)
        if (y < bottom) fill(2, y, w - 4, 1);

    if (peakY > 10) {
        gc.SetBrush(*wxRED_BRUSH);
        fill(2, peakY, w - 4, 2);  // the peak line, 2 rows
        gc.SetBrush(*wxGREY_BRUSH);
    } else {
        gc.SetBrush(*wxRED_BRUSH);
    }
    fill(2, 2, w - 4, 10);  // the lamp
    gc.PopState();
}
