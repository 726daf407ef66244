// The vertical level meter of a channel side: a green-to-red bar up to the
// current level, a held peak line cleared every 2 s, and an overload lamp
// that turns red while the held peak is in the top 10 pixels.
//
// GUI thread only. The mixer feeds every meter every 100 ms, so a level that
// moves by less than a pixel costs no repaint, a repaint covers only the rows
// that change, and a paint copies two cached pictures and fills two shapes.
#pragma once

#include <wx/bitmap.h>
#include <wx/graphics.h>
#include <wx/timer.h>
#include <wx/window.h>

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
    int GetPeak() const { return peak; }

    // Draws the meter as its paint does, for a client area of size.
    void Render(wxDC& dc, const wxSize& size);

private:
    void OnPaint(wxPaintEvent& event);
    void OnTimer(wxTimerEvent& event);
    void MakeBars(wxGraphicsContext& gc, const wxSize& size);

    int value = -1;
    int peak = -1;
    wxTimer peakTimer;
    // The bar lit (gradient) and dark (black), both with the segment lines,
    // made once per size, as the drawing context takes them.
    wxGraphicsBitmap lit, dark;
    wxSize barSize;
    // Rows of the level and the peak line, and the height, of the last
    // paint; -1: nothing painted yet.
    int paintedValueY = -1, paintedPeakY = -1, paintedHeight = -1;
};
