// The waveform display's drawing core, free of the toolkit: pixel geometry of
// positions and point lines, the background picture, and the worker thread
// that draws level columns into its own copy of it. The GUI display
// (audioDisplay.h) keeps one WaveformCanvas and only paints what it holds.
//
// Threads. WaveformCanvas is used by one thread (the GUI thread). A
// WaveFormUpdaterThread works only on its own copies; its report callback
// runs on the worker once, at the end, and must only hand the strip on
// (queue it); it may not touch the canvas. The canvas joins its worker
// before it starts another, rebuilds, or goes away, so no report can follow.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace waveform {

// (left, right) levels 0..32768 of 20 ms each; a left level of -1 is an entry
// the analysis has not measured yet. The same type as the player's list.
using Levels = std::vector<std::pair<int, int>>;

constexpr int kFullScale = 32768;
// Widest picture the display makes: X pixmaps and cairo surfaces refuse
// larger sides, and it bounds the memory of a deep zoom.
constexpr int kMaxWidth = 32767;

struct Rgb
{
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// A picture laid out as the toolkit's images hold it: rows top first, three
// bytes per pixel.
struct Pixels
{
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;

    void Reset(int w, int h, Rgb fill);
    // Paints the columns [x0, x1) over the full height; clipped.
    void FillColumns(int x0, int x1, Rgb colour);
    // Paints rows [y0, y1] of column x; clipped.
    void FillColumn(int x, int y0, int y1, Rgb colour);
    Rgb At(int x, int y) const;
};

// ---- geometry (pure) ----
// x of a byte position in a strip of width pixels with margin at both ends;
// -1 (no line) when the length or the usable width is not positive.
int PositionToX(int64_t position, int64_t length, int width, int margin);
// Byte position under x, in whole bytes per pixel; -1 when the length or the
// usable width is not positive. Never negative otherwise.
int64_t XToPosition(int x, int64_t length, int width, int margin);
// Where a dragged start line lands: not left of the margin, at least 10
// pixels left of the end line.
int DragStartX(int x, int margin, int endX);
// Where a dragged end line lands: not right of width - margin, at least 10
// pixels right of the start line.
int DragEndX(int x, int width, int margin, int startX);
// The pointer grabs a line within one pixel on either side.
inline bool NearLine(int x, int lineX) { return lineX >= 0 && x >= lineX - 1 && x <= lineX + 1; }
// The position line is grabbed only in the lower quarter of the strip.
inline bool InPositionGrip(int y, int height) { return y >= height / 4 * 3 && y <= height; }
// Child width for a visible width and zoom, bounded by kMaxWidth.
int ZoomedWidth(int visibleWidth, double zoom);

// ---- columns ----
struct Run
{
    int margin = 0;
    int startX = -1, endX = -1;  // columns strictly between are "inside"
    int nextSlot = 0;            // first entry to draw
    Rgb inside, outside;
};

struct RunResult
{
    int nextSlot = 0;   // entry to resume from, or -1 when the list is drawn
    int columns = 0;    // columns drawn by this run
    bool stopped = false;
};

// Draws one column per pixel at most for the entries from run.nextSlot up to
// the first unmeasured one: the left level reaches up from the centre line,
// the right level down. Tests stop before every entry. A usable width of
// zero or less draws nothing and reports the list as drawn; an empty list
// reports the slot it came with.
RunResult DrawColumns(Pixels& pixels, const Levels& volumes, const Run& run, const std::atomic<bool>& stop);

// A finished run: the picture, where to resume, and the canvas generation it
// was drawn for.
struct Strip
{
    Pixels pixels;
    RunResult result;
    uint64_t generation = 0;
};

using Report = std::function<void(std::unique_ptr<Strip>)>;

// One run of DrawColumns on a thread of its own, over its own copies.
class WaveFormUpdaterThread
{
public:
    // Starts at once; report gets the strip on the worker when the run ends
    // (also after a stop request).
    WaveFormUpdaterThread(Pixels image, Levels volumes, Run run, uint64_t generation, Report report);
    // Stops and joins.
    ~WaveFormUpdaterThread();
    WaveFormUpdaterThread(const WaveFormUpdaterThread&) = delete;
    WaveFormUpdaterThread& operator=(const WaveFormUpdaterThread&) = delete;

    // Asks the run to end before its next entry; does not wait.
    void RequestStop() { stop.store(true); }
    // Waits for the worker; after this no report can come from it.
    void Join();

private:
    std::atomic<bool> stop{false};
    std::thread worker;
};

// The display's picture and its drawing, without the toolkit.
class WaveformCanvas
{
public:
    // post is called on the worker with every finished strip; it queues the
    // strip for Accept on the canvas' thread.
    explicit WaveformCanvas(Report post);
    ~WaveformCanvas();
    WaveformCanvas(const WaveformCanvas&) = delete;
    WaveformCanvas& operator=(const WaveformCanvas&) = delete;

    struct Fill
    {
        Rgb background, shade;
        bool shadeRange = false;  // shade left of startX and from endX on
        int startX = -1, endX = -1;
    };
    // Stops a running worker, makes a new background of at least 1 x 1
    // pixels and starts the columns again from entry 0. Strips of earlier
    // backgrounds are refused from now on.
    void Rebuild(int width, int height, const Fill& fill);
    // Starts a worker on a copy of the background unless one runs or the
    // drawing is complete. False when nothing was started.
    bool Start(Levels volumes, int margin, int startX, int endX, Rgb inside, Rgb outside);
    // Stops and joins the worker, if any; its strip will be refused.
    void StopUpdater();
    // Takes a strip posted by a worker: true when it belongs to the current
    // background and became it; a stale strip is dropped.
    bool Accept(std::unique_ptr<Strip> strip);
    // The columns start again from entry 0 at the next Start (the background
    // stays). A strip on its way is refused.
    void Restart();

    const Pixels& Background() const { return background; }
    int NextSlot() const { return nextSlot; }
    bool Running() const { return updater != nullptr; }
    uint64_t Generation() const { return generation; }

private:
    Report post;
    Pixels background;
    int nextSlot = 0;
    uint64_t generation = 0;
    std::unique_ptr<WaveFormUpdaterThread> updater;
};

}  // namespace waveform
