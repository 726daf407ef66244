// The waveform display of one file player: a scrolled window that owns the
// zoom, and inside it the strip with the levels, the play position and the
// draggable start and end points. The waveform is drawn off the GUI thread
// by WaveformCore's worker; painting only copies the cached picture.
//
// Threads. Both windows live on the GUI thread. The drawing worker only
// queues vltEVT_WAVEFORM_READY to the strip; the strip joins it before it
// rebuilds or goes away.
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/event.h>
#include <wx/scrolwin.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <cstdint>

#include "controls/WaveformCore.h"

class bassplayer;

// A finished strip of waveform columns: the payload is a
// std::shared_ptr<waveform::Strip>, freed with the event if the strip is gone.
wxDECLARE_EVENT(vltEVT_WAVEFORM_READY, wxThreadEvent);

class audioDisplayDisplay : public wxWindow
{
public:
    audioDisplayDisplay(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                        const wxSize& size = wxDefaultSize);
    ~audioDisplayDisplay() override;

    // The player shown (not owned; null for none). The owner clears it
    // before the player goes.
    void SetPlayer(bassplayer* player);
    bassplayer* GetPlayer() const { return player; }
    // Pixels kept free at both ends of the strip.
    void SetMargin(int px);
    int GetMargin() const { return margin; }
    // Shade outside the start and end points and let the user drag them;
    // takes effect at the next rebuild and mouse motion.
    void SetShowRange(bool show) { showRange = show; }

    // Sets the colours every waveform display shares from the system's.
    static void InitColours();
    static wxColour colourBackground, colourShade, colourWaveInside, colourWaveOutside, colourPosition,
        colourPointLine;

    // New background for the current size, player and points; the columns
    // are drawn again from the first entry.
    void RebuildBackground();

    int PositionToX(int64_t position, int64_t length) const;
    // -1 without a player or without room to draw.
    int64_t XToPosition(int x) const;

    int GetPositionX() const { return positionX; }
    int GetStartX() const { return startX; }
    int GetEndX() const { return endX; }
    // Entry the next drawing run starts at; -1 when the waveform is complete.
    int GetNextSlot() const { return canvas.NextSlot(); }
    bool IsDrawing() const { return canvas.Running(); }
    const wxBitmap& GetBackground() const { return background; }
    bool IsHovering() const { return hoverPosition || hoverStart || hoverEnd; }
    bool IsDragging() const { return dragPosition || dragStart || dragEnd; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnLeaveWindow(wxMouseEvent& event);
    void OnWaveformReady(wxThreadEvent& event);
    void OnSysColourChanged(wxSysColourChangedEvent& event);

    void StartUpdater();
    void UpdateBitmap();
    void DrawOverlay(wxDC& dc);
    void RepaintIfChanged();

    static constexpr int kTickMs = 100;
    bassplayer* player = nullptr;
    int margin = 0;
    bool showRange = false;
    int positionX = -1, startX = -1, endX = -1;
    bool hoverPosition = false, hoverStart = false, hoverEnd = false;
    bool dragPosition = false, dragStart = false, dragEnd = false;
    waveform::WaveformCanvas canvas;
    wxBitmap background;
    // Runs while a player is shown.
    wxTimer timer;
    // What the last paint showed; a tick repaints only when it differs.
    struct Shown
    {
        int positionX = -2, startX = -2, endX = -2, lines = -1;
        uint64_t picture = 0;
        bool operator!=(const Shown& o) const
        {
            return positionX != o.positionX || startX != o.startX || endX != o.endX || lines != o.lines ||
                   picture != o.picture;
        }
    } shown;
    uint64_t picture = 1;  // counts the background's changes
};

class audioDisplay : public wxScrolled<wxWindow>
{
public:
    audioDisplay(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize);
    ~audioDisplay() override;

    // zoom += delta, at least 1.0 and at most what keeps the strip within
    // waveform::kMaxWidth pixels; a non-finite delta is ignored.
    void Zoom(double delta);
    double GetZoom() const { return zoom; }
    void SetMargin(int px) { display->SetMargin(px); }
    void SetShowRange(bool show) { display->SetShowRange(show); }
    void SetPlayer(bassplayer* player) { display->SetPlayer(player); }
    audioDisplayDisplay* GetDisplay() const { return display; }

private:
    void OnSize(wxSizeEvent& event);
    void UpdateVirtualSize();

    double zoom = 1.0;
    audioDisplayDisplay* display = nullptr;
};
