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

void levelMeterVertical::SetValue(int percent)
{
    value = percent;
    if (percent > peak) peak = percent;
    if (value != paintedValue || peak != paintedPeak) Refresh(false);
}

void levelMeterVertical::OnTimer(wxTimerEvent& event)
{
    // The next SetValue raises the peak again from its level.
    if (event.GetId() == peakTimer.GetId()) peak = -1;
}

void levelMeterVertical::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    Render(dc, GetClientSize());
    paintedValue = value;
    paintedPeak = peak;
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
    const double scale = h / 100.0;
    // Halves to even, as the mixer's percentages are whole numbers.
    const int valueY = h - int(std::nearbyint(value * scale));
    const int peakY = h - int(std::nearbyint(peak * scale));

    // Black above the level, the lit bar from the level down.
    const int split = std::clamp(valueY, 0, h);
    wxMemoryDC source;
    if (split > 0) {
        source.SelectObjectAsSource(dark);
        dc.Blit(0, 0, w, split, &source, 0, 0);
    }
    if (split < h) {
        source.SelectObjectAsSource(lit);
        dc.Blit(0, split, w, h - split, &source, 0, split);
    }
    source.SelectObject(wxNullBitmap);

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
