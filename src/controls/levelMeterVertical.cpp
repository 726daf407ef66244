// The vertical level meter: cached bar pictures, peak hold and the lamp.
#include "controls/levelMeterVertical.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>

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

void levelMeterVertical::ClearPeakWhenDue() const
{
    const auto now = std::chrono::steady_clock::now();
    if (now < nextPeakClear) return;
    // The next SetValue raises the peak again from its level.
    peak = -1;
    nextPeakClear += kPeakHold * ((now - nextPeakClear) / kPeakHold + 1);
}

int levelMeterVertical::GetPeak() const
{
    ClearPeakWhenDue();
    return peak;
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
    ClearPeakWhenDue();
    const wxSize size = GetClientSize();
    Render(dc, size);
    paintedHeight = size.GetHeight();
    paintedValueY = LevelY(value, paintedHeight);
    paintedPeakY = LevelY(peak, paintedHeight);
}

void levelMeterVertical::MakeBars(wxGraphicsContext& gc, const wxSize& size)
{
    const int w = std::max(1, size.GetWidth()), h = std::max(1, size.GetHeight());
    wxBitmap bars[2] = {wxBitmap(w, h), wxBitmap(w, h)};
    for (wxBitmap& bar : bars) {
        wxMemoryDC dc(bar);
        dc.SetPen(*wxBLACK_PEN);
        dc.SetBrush(*wxBLACK_BRUSH);
        dc.DrawRectangle(0, 0, w, h);
        if (&bar == &bars[0])
            dc.GradientFillLinear(wxRect(2, 10, w - 4, h - 12), wxColour(0, 255, 0), wxColour(255, 0, 0), wxUP);
        // Segments every 4 pixels, over the lit and the dark part alike.
        dc.SetPen(*wxGREY_PEN);
        for (int y = h - 3; y > 10; y -= 4) dc.DrawLine(2, y, w - 2, y);
    }
    lit = gc.CreateBitmap(bars[0]);
    dark = gc.CreateBitmap(bars[1]);
    barSize = size;
}

void levelMeterVertical::Render(wxDC& dc, const wxSize& size)
{
    const int w = size.GetWidth(), h = size.GetHeight();
    if (w <= 0 || h <= 0) return;
    // Straight on the drawing context under the device context: its clip
    // and fill cost no pen, brush or font objects of the device context.
    std::unique_ptr<wxGraphicsContext> own;
    wxGraphicsContext* gc = dc.GetGraphicsContext();
    if (!gc) {
        own.reset(wxGraphicsContext::CreateFromUnknownDC(dc));
        gc = own.get();
    }
    if (!gc) return;
    gc->PushState();
    gc->SetAntialiasMode(wxANTIALIAS_NONE);
    if (size != barSize || lit.IsNull()) MakeBars(*gc, size);
    const int valueY = LevelY(value, h);
    const int peakY = LevelY(peak, h);

    // Black above the level, the lit bar from the level down.
    const int split = std::clamp(valueY, 0, h);
    for (const auto& [bar, from, to] : {std::tuple(&dark, 0, split), std::tuple(&lit, split, h)}) {
        if (from >= to) continue;
        gc->PushState();
        gc->Clip(0, from, w, to - from);
        gc->DrawBitmap(*bar, 0, 0, w, h);
        gc->PopState();
    }

    gc->SetPen(wxNullGraphicsPen);
    if (peakY > 10) {
        gc->SetBrush(*wxRED_BRUSH);
        gc->DrawRectangle(2, peakY, w - 4, 2);  // the peak line, 2 rows
        gc->SetBrush(*wxGREY_BRUSH);
    } else {
        gc->SetBrush(*wxRED_BRUSH);
    }
    gc->DrawRectangle(2, 2, w - 4, 10);  // the lamp
    gc->PopState();
}
