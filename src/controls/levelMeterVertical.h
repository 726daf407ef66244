// The vertical level meter of a channel side: a green-to-red bar up to the
// current level, a held peak line cleared every 2 s, and an overload lamp
// that turns red while the held peak is in the top 10 pixels.
//
// GUI thread only. The mixer feeds every meter every 100 ms, so a level that
// moves by less than a pixel costs no repaint, a repaint covers only the rows
// that change, and a paint fills a few rectangles on those rows.
// The peak is cleared by the clock when the next level is set, not by a
// timer of each meter: a mixer of many meters would otherwise wake the
// program many times a second for nothing to see. Only the level's setter
// clears it, as it repaints what the clear changes.
#pragma once

#include <wx/graphics.h>
#include <wx/window.h>

#include <chrono>
#include <functional>

class wxDC;

class levelMeterVertical : public wxWindow
{
public:
    levelMeterVertical(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                       const wxSize& size = wxDefaultSize);
    ~levelMeterVertical() override;

    // The level in percent of full scale; raises the held peak. Repaints
    // the rows whose picture changes, nothing when none does.
    void SetValue(int percent);
    int GetValue() const { return value; }
    // The held peak; -1 once its hold is over, though it shows until the
    // next level is set.
    int GetPeak() const;

    // The clock the peak hold runs on (the steady clock unless given); the
    // hold starts anew from the clock's now.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    void SetClock(Clock now);

    // What a paint of the rows from top to below bottom does: draws them
    // and takes what it drew as shown.
    void PaintRows(wxGraphicsContext& gc, const wxSize& size, int top, int bottom);
    // Draws the meter as its paint does, for a client area of size.
    void Render(wxDC& dc, const wxSize& size);
    // The same on the rows from top to below bottom only.
    void Draw(wxGraphicsContext& gc, const wxSize& size, int top, int bottom);

private:
    void OnPaint(wxPaintEvent& event);
    // Clears the held peak once each 2 s from the meter's start have passed.
    void ClearPeakWhenDue();

    int value = -1;
    int peak = -1;
    Clock clock = [] { return std::chrono::steady_clock::now(); };
    std::chrono::steady_clock::time_point nextPeakClear;
    // The lit bar's gradient, made once per height.
    wxGraphicsBrush gradient;
    int gradientHeight = -1;
    // Rows of the level and the peak line, and the height, of the last
    // paint; -1: nothing painted yet.
    int paintedValueY = -1, paintedPeakY = -1, paintedHeight = -1;
};
