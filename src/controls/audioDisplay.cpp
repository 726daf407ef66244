// The waveform display's two windows: sizing and zoom, the cached
// background, the 100 ms tick that moves the position line and starts the
// next drawing run while a player is shown, and the mouse handling of the
// position and point lines.
#include "controls/audioDisplay.h"

#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/settings.h>
#include <wx/wupdlock.h>

#include <cmath>
#include <memory>

#include "audio/bassplayer.h"

// This event type carries finished strips from the worker to the GUI thread.
wxDEFINE_EVENT(vltEVT_WAVEFORM_READY, wxThreadEvent);

// These statics are shared by all displays. InitColours fills the first four, and the constructor
// calls it.
wxColour audioDisplayDisplay::colourBackground;
wxColour audioDisplayDisplay::colourShade;
wxColour audioDisplayDisplay::colourWaveInside;
wxColour audioDisplayDisplay::colourWaveOutside;
wxColour audioDisplayDisplay::colourPosition(255, 0, 0);
wxColour audioDisplayDisplay::colourPointLine(0, 0, 0);

namespace {

waveform::Rgb ToRgb(const wxColour& c)
{
    // Only red, green and blue are taken; alpha is dropped.
    return {c.Red(), c.Green(), c.Blue()};
}

}  // namespace

audioDisplayDisplay::audioDisplayDisplay(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, id, pos, size, wxFULL_REPAINT_ON_RESIZE, "panel"),
      canvas([this](std::unique_ptr<waveform::Strip> strip) {
          // On the worker: only queue. The strip joins the worker before it
          // is destroyed, so this window is alive here.
          auto* event = new wxThreadEvent(vltEVT_WAVEFORM_READY);
          // A wxThreadEvent payload must be copyable, so the unique_ptr is moved into a
          // shared_ptr. wxQueueEvent takes ownership of the event and may be called from the
          // worker.
          event->SetPayload(std::shared_ptr<waveform::Strip>(std::move(strip)));
          wxQueueEvent(this, event);
      }),
      timer(this, wxWindow::NewControlId())
{
    // Painting covers the whole client area in OnPaint, so no erase step is needed.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetDoubleBuffered(true);
    Bind(wxEVT_PAINT, &audioDisplayDisplay::OnPaint, this);
    Bind(wxEVT_SIZE, &audioDisplayDisplay::OnSize, this);
    Bind(wxEVT_TIMER, &audioDisplayDisplay::OnTimer, this, timer.GetId());
    Bind(wxEVT_MOTION, &audioDisplayDisplay::OnMotion, this);
    Bind(wxEVT_LEFT_DOWN, &audioDisplayDisplay::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &audioDisplayDisplay::OnLeftUp, this);
    Bind(wxEVT_LEAVE_WINDOW, &audioDisplayDisplay::OnLeaveWindow, this);
    Bind(vltEVT_WAVEFORM_READY, &audioDisplayDisplay::OnWaveformReady, this);
    Bind(wxEVT_SYS_COLOUR_CHANGED, &audioDisplayDisplay::OnSysColourChanged, this);
    InitColours();
    // At construction there is usually no player yet, so this builds an unshaded background of the
    // current size.
    RebuildBackground();
}

audioDisplayDisplay::~audioDisplayDisplay()
{
    // The timer stops first, so no tick can start a new worker after the join below.
    timer.Stop();
    // After this no worker can queue to us; strips already queued go with
    // our pending events.
    canvas.StopUpdater();
    player = nullptr;
    Unbind(wxEVT_PAINT, &audioDisplayDisplay::OnPaint, this);
    Unbind(wxEVT_SIZE, &audioDisplayDisplay::OnSize, this);
    Unbind(wxEVT_TIMER, &audioDisplayDisplay::OnTimer, this, timer.GetId());
    Unbind(wxEVT_MOTION, &audioDisplayDisplay::OnMotion, this);
    Unbind(wxEVT_LEFT_DOWN, &audioDisplayDisplay::OnLeftDown, this);
    Unbind(wxEVT_LEFT_UP, &audioDisplayDisplay::OnLeftUp, this);
    Unbind(wxEVT_LEAVE_WINDOW, &audioDisplayDisplay::OnLeaveWindow, this);
    Unbind(vltEVT_WAVEFORM_READY, &audioDisplayDisplay::OnWaveformReady, this);
    Unbind(wxEVT_SYS_COLOUR_CHANGED, &audioDisplayDisplay::OnSysColourChanged, this);
}

void audioDisplayDisplay::InitColours()
{
    const bool dark = wxSystemSettings::GetAppearance().IsDark();
    colourBackground = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    colourShade = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    // In dark appearance both wave colours are the button text colour, so inside and outside look
    // alike. Light appearance uses the shadow and window colours.
    colourWaveInside = wxSystemSettings::GetColour(dark ? wxSYS_COLOUR_BTNTEXT : wxSYS_COLOUR_BTNSHADOW);
    colourWaveOutside = wxSystemSettings::GetColour(dark ? wxSYS_COLOUR_BTNTEXT : wxSYS_COLOUR_WINDOW);
    colourPosition = wxColour(255, 0, 0);
    colourPointLine = wxColour(0, 0, 0);
}

void audioDisplayDisplay::SetPlayer(bassplayer* p)
{
    player = p;
    // Without a player nothing moves but what the mouse does, which repaints
    // at once: an empty display does not tick.
    if (!player)
        timer.Stop();
    else if (!timer.IsRunning())
        timer.Start(kTickMs);
    // The points and shading of the new player are laid out, and the columns restart from entry 0.
    RebuildBackground();
}

void audioDisplayDisplay::SetMargin(int px)
{
    // A negative margin counts as 0. An unchanged margin returns before the costly rebuild.
    if (px < 0) px = 0;
    if (px == margin) return;
    margin = px;
    // Columns and shading of the old margin would stay beside the new ones.
    RebuildBackground();
}

int audioDisplayDisplay::PositionToX(int64_t position, int64_t length) const
{
    return waveform::PositionToX(position, length, GetClientSize().GetWidth(), margin);
}

int64_t audioDisplayDisplay::XToPosition(int x) const
{
    if (!player) return -1;
    // The stream length is the second member of GetPosition.
    const int64_t length = int64_t(player->GetPosition().second);
    return waveform::XToPosition(x, length, GetClientSize().GetWidth(), margin);
}

void audioDisplayDisplay::RebuildBackground()
{
    wxWindowUpdateLocker freeze(this);
    const wxSize size = GetClientSize();
    waveform::WaveformCanvas::Fill fill;
    fill.background = ToRgb(colourBackground);
    fill.shade = ToRgb(colourShade);
    // Without a player, startX and endX keep their last values and nothing is shaded.
    if (player) {
        const int64_t length = int64_t(player->GetPosition().second);
        startX = PositionToX(int64_t(player->GetStartPosition()), length);
        endX = PositionToX(int64_t(player->GetEndPosition()), length);
        // Shading needs both points on a pixel. PositionToX gives -1 for no length or no room.
        fill.shadeRange = showRange && startX >= 0 && endX >= 0;
        fill.startX = startX;
        fill.endX = endX;
    }
    // Rebuild joins any running worker before the picture is replaced.
    canvas.Rebuild(size.GetWidth(), size.GetHeight(), fill);
    UpdateBitmap();
    Refresh(false);
}

void audioDisplayDisplay::UpdateBitmap()
{
    const waveform::Pixels& pixels = canvas.Background();
    // The image only borrows the pixels; the bitmap copies them.
    wxImage image(pixels.width, pixels.height, const_cast<unsigned char*>(pixels.rgb.data()), true);
    background = wxBitmap(image);
    // The counter makes RepaintIfChanged see a new picture even when no line moved.
    ++picture;
}

void audioDisplayDisplay::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    if (background.IsOk()) dc.DrawBitmap(background, 0, 0, false);
    DrawOverlay(dc);
    // In lines, bit 1 means the start line was drawn and bit 2 the end line.
    shown = {positionX, startX, endX, (hoverStart || dragStart ? 1 : 0) | (hoverEnd || dragEnd ? 2 : 0), picture};
}

void audioDisplayDisplay::DrawOverlay(wxDC& dc)
{
    const int h = dc.GetSize().GetHeight();
    dc.SetPen(wxPen(colourPosition, 2));
    // Like the grip, the position line covers only the lower quarter of the height.
    dc.DrawLine(positionX, h / 4 * 3, positionX, h);
    dc.SetPen(wxPen(colourPointLine, 1));
    if (hoverStart || dragStart) dc.DrawLine(startX, 0, startX, h);
    if (hoverEnd || dragEnd) dc.DrawLine(endX, 0, endX, h);
}

void audioDisplayDisplay::RepaintIfChanged()
{
    const Shown now{positionX, startX, endX, (hoverStart || dragStart ? 1 : 0) | (hoverEnd || dragEnd ? 2 : 0),
                    picture};
    // A paused player leaves everything equal, so the 100 ms tick causes no repaint.
    if (now != shown) Refresh(false);
}

void audioDisplayDisplay::OnSize(wxSizeEvent& event)
{
    // Every resize makes a new background and redraws the columns from entry 0.
    RebuildBackground();
    event.Skip();
}

void audioDisplayDisplay::OnTimer(wxTimerEvent&)
{
    if (player) {
        const auto [position, length] = player->GetPosition();
        positionX = PositionToX(int64_t(position), int64_t(length));
        // Once a run has ended on an unmeasured entry, later ticks keep starting runs from it
        // until the analysis fills it.
        if (canvas.NextSlot() != -1) StartUpdater();
    }
    RepaintIfChanged();
}

void audioDisplayDisplay::StartUpdater()
{
    // canvas.Start would refuse a second worker too; this check also covers a missing player.
    if (!player || canvas.Running()) return;
    canvas.Start(player->GetVolumeData(), margin, startX, endX, ToRgb(colourWaveInside), ToRgb(colourWaveOutside));
}

void audioDisplayDisplay::OnWaveformReady(wxThreadEvent& event)
{
    const auto strip = event.GetPayload<std::shared_ptr<waveform::Strip>>();
    if (!strip) return;
    // The strip is moved out of the shared payload. A stale or wrongly sized strip is refused and
    // causes no repaint.
    if (canvas.Accept(std::make_unique<waveform::Strip>(std::move(*strip)))) {
        UpdateBitmap();
        Refresh(false);
    }
}

void audioDisplayDisplay::OnMotion(wxMouseEvent& event)
{
    const int x = event.GetX(), y = event.GetY();
    const wxSize size = GetClientSize();
    // A drag in progress takes precedence over hovering. Among the hover tests, the position line
    // is tried first, then start, then end. All hover flags clear only when no line is near.
    if (dragPosition && player) {
        // Seeks at once on every motion, as the user scrubs.
        const int64_t position = XToPosition(x);
        // If XToPosition gives -1 (no player or no room), no seek happens.
        if (position >= 0) player->SetPosition(uint64_t(position));
    } else if (dragStart && player) {
        startX = waveform::DragStartX(x, margin, endX);
    } else if (dragEnd && player) {
        endX = waveform::DragEndX(x, size.GetWidth(), margin, startX);
    } else if (waveform::NearLine(x, positionX) && waveform::InPositionGrip(y, size.GetHeight())) {
        hoverPosition = true;
    } else if (showRange && waveform::NearLine(x, startX)) {
        hoverStart = true;
    } else if (showRange && waveform::NearLine(x, endX)) {
        hoverEnd = true;
    } else {
        hoverPosition = hoverStart = hoverEnd = false;
    }
    // A resize cursor is shown while a line is hovered or dragged.
    SetCursor(IsHovering() || IsDragging() ? wxCursor(wxCURSOR_SIZEWE) : *wxSTANDARD_CURSOR);
    RepaintIfChanged();
    event.Skip();
}

void audioDisplayDisplay::OnLeftDown(wxMouseEvent& event)
{
    // Every hovered line becomes a dragged one.
    if (hoverPosition) dragPosition = true;
    if (hoverStart) dragStart = true;
    if (hoverEnd) dragEnd = true;
    event.Skip();
}

void audioDisplayDisplay::OnLeftUp(wxMouseEvent& event)
{
    dragPosition = false;
    bool rebuild = false;
    if (dragStart) {
        // The dropped pixel becomes a byte position, and 0 is an accepted start.
        const int64_t position = XToPosition(startX);
        if (player && position >= 0) {
            player->SetStartPosition(uint64_t(position));
            rebuild = true;
        }
        dragStart = false;
    }
    if (dragEnd) {
        const int64_t position = XToPosition(endX);
        // 0 would mean "the end of the stream" to the player.
        if (player && position > 0) {
            player->SetEndPosition(uint64_t(position));
            rebuild = true;
        }
        dragEnd = false;
    }
    // The background is rebuilt only when the player took a new point, so the shading and columns
    // follow it.
    if (rebuild) RebuildBackground();
    RepaintIfChanged();
    event.Skip();
}

void audioDisplayDisplay::OnLeaveWindow(wxMouseEvent& event)
{
    if (IsDragging()) {
        dragPosition = dragStart = dragEnd = false;
        // A drag that leaves the window is cancelled without writing to the player. startX and
        // endX keep their dragged pixels until the next rebuild.
        canvas.Restart();
    }
    hoverPosition = hoverStart = hoverEnd = false;
    SetCursor(*wxSTANDARD_CURSOR);
    RepaintIfChanged();
    event.Skip();
}

void audioDisplayDisplay::OnSysColourChanged(wxSysColourChangedEvent& event)
{
    InitColours();
    // Colours are baked into the background, so it is rebuilt with the new ones.
    RebuildBackground();
    event.Skip();
}

audioDisplay::audioDisplay(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
{
    Create(parent, id, pos, size, wxHSCROLL | wxVSCROLL | wxBORDER_NONE, "panel");
    // The strip is a child window owned by the toolkit, so this pointer is never deleted here.
    display = new audioDisplayDisplay(this, wxID_ANY);
    // Scrolling moves 10 pixels horizontally; vertical scrolling has no steps.
    SetScrollRate(10, 0);
    Bind(wxEVT_SIZE, &audioDisplay::OnSize, this);
    UpdateVirtualSize();
}

audioDisplay::~audioDisplay()
{
    Unbind(wxEVT_SIZE, &audioDisplay::OnSize, this);
}

void audioDisplay::Zoom(double delta)
{
    if (!std::isfinite(delta)) return;
    const int visible = GetClientSize().GetWidth();
    // For example, zoom 1 with delta -0.5 stays 1.0. With visible 1000 the cap is 32.767, so zoom
    // 30 plus 5 becomes 32.767.
    double next = std::max(1.0, zoom + delta);
    // Beyond this the strip's bitmap is wider than the window system can
    // make one.
    if (visible > 0) next = std::min(next, std::max(1.0, double(waveform::kMaxWidth) / visible));
    zoom = next;
    UpdateVirtualSize();
}

void audioDisplay::OnSize(wxSizeEvent& event)
{
    UpdateVirtualSize();
    event.Skip();
}

void audioDisplay::UpdateVirtualSize()
{
    const wxSize client = GetClientSize();
    const int width = waveform::ZoomedWidth(client.GetWidth(), zoom);
    // The strip keeps its scrolled position, takes the zoomed width and follows the client height.
    display->SetSize(display->GetPosition().x, display->GetPosition().y, width, client.GetHeight());
    // The virtual size matches the strip, so the scrollbars span all of it.
    SetVirtualSize(display->GetSize());
}
