// The vertical level meter: cached bar pictures, peak hold and the lamp.
#include "controls/levelMeterVertical.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>

#include <algorithm>
#include <cmath>

levelMeterVertical::levelMeterVertical(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, id, pos, size, wxBORDER_NONE, "panel"), peakTimer(this, wxWindow::NewControlId())
{
    SetDoubleBuffered(true);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &levelMeterVertical::OnPaint, this);
    Bind(wxEVT_TIMER, &levelMeterVertical::OnTimer, this);
    peakTimer.Start(2000);
}

levelMeterVertical::~levelMeterVertical()
{
    peakTimer.Stop();
}

namespace {

// Row of a level on a meter h pixels high; halves to even.
int LevelY(int percent, int h)
{
    return h - int(std::nearbyint(percent * (h / 100.0)));
}

}  // namespace

void levelMeterVertical::SetValue(int percent)
{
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
    // then moves a few rows, not the whole bar, ten times a second.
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

void levelMeterVertical::OnTimer(wxTimerEvent& event)
{
    // The next SetValue raises the peak again from its level.
    if (event.GetId() == peakTimer.GetId()) peak = -1;
}

void levelMeterVertical::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    Render(dc, size);
    paintedHeight = size.GetHeight();
    paintedValueY = LevelY(value, paintedHeight);
    paintedPeakY = LevelY(peak, paintedHeight);
}

void levelMeterVertical::MakeBars(const wxSize& size)
{
    const int w = std::max(1, size.GetWidth()), h = std::max(1, size.GetHeight());
    lit = wxBitmap(w, h);
    dark = wxBitmap(w, h);
    for (wxBitmap* bar : {&lit, &dark}) {
        wxMemoryDC dc(*bar);
        dc.SetPen(*wxBLACK_PEN);
        dc.SetBrush(*wxBLACK_BRUSH);
        dc.DrawRectangle(0, 0, w, h);
        if (bar == &lit)
            dc.GradientFillLinear(wxRect(2, 10, w - 4, h - 12), wxColour(0, 255, 0), wxColour(255, 0, 0), wxUP);
        // Segments every 4 pixels, over the lit and the dark part alike.
        dc.SetPen(*wxGREY_PEN);
        for (int y = h - 3; y > 10; y -= 4) dc.DrawLine(2, y, w - 2, y);
    }
    barSize = size;
}

void levelMeterVertical::Render(wxDC& dc, const wxSize& size)
{
    const int w = size.GetWidth(), h = size.GetHeight();
    if (w <= 0 || h <= 0) return;
    if (size != barSize || !lit.IsOk()) MakeBars(size);
    const int valueY = LevelY(value, h);
    const int peakY = LevelY(peak, h);

    // Black above the level, the lit bar from the level down.
    // (drawn through a clip rather than blitted from a memory device, which
    // would cost a drawing context of its own on every paint)
    const int split = std::clamp(valueY, 0, h);
    if (split > 0) {
        wxDCClipper clip(dc, 0, 0, w, split);
        dc.DrawBitmap(dark, 0, 0, false);
    }
    if (split < h) {
        wxDCClipper clip(dc, 0, split, w, h - split);
        dc.DrawBitmap(lit, 0, 0, false);
    }

    if (peakY > 10) {
        dc.SetPen(*wxRED_PEN);
        dc.DrawLine(2, peakY, w - 2, peakY);
        dc.DrawLine(2, peakY + 1, w - 2, peakY + 1);
        dc.SetPen(*wxGREY_PEN);
        dc.SetBrush(*wxGREY_BRUSH);
    } else {
        dc.SetPen(*wxRED_PEN);
        dc.SetBrush(*wxRED_BRUSH);
    }
    dc.DrawRectangle(2, 2, w - 4, 10);
}
