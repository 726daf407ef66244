// The waveform display's drawing core: geometry, background and the drawing
// worker (see WaveformCore.h for the thread rules).
#include "controls/WaveformCore.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

namespace waveform {

// Each side is raised to at least 1, so a zero or negative size still gives a 1 x 1 picture. Every
// three-byte pixel is then overwritten with fill, including bytes kept by the resize.
void Pixels::Reset(int w, int h, Rgb fill)
{
    width = std::max(1, w);
    height = std::max(1, h);
    rgb.resize(size_t(width) * size_t(height) * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = fill.r;
        rgb[i + 1] = fill.g;
        rgb[i + 2] = fill.b;
    }
}

void Pixels::FillColumns(int x0, int x1, Rgb colour)
{
    // Clipped to [0, width). For example, x0 = -5 and x1 = 3 on a 10-wide picture paints columns
    // 0..2. An empty or inverted range paints nothing.
    x0 = std::max(0, x0);
    x1 = std::min(width, x1);
    if (x0 >= x1) return;
    for (int y = 0; y < height; ++y) {
        uint8_t* p = rgb.data() + (size_t(y) * size_t(width) + size_t(x0)) * 3;
        for (int x = x0; x < x1; ++x, p += 3) {
            p[0] = colour.r;
            p[1] = colour.g;
            p[2] = colour.b;
        }
    }
}

void Pixels::FillColumn(int x, int y0, int y1, Rgb colour)
{
    if (x < 0 || x >= width) return;
    y0 = std::max(0, y0);
    // y1 is inclusive, so it is clamped to height - 1. If y0 ends up above y1 after clipping, the
    // loop paints nothing.
    y1 = std::min(height - 1, y1);
    for (int y = y0; y <= y1; ++y) {
        uint8_t* p = rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
        p[0] = colour.r;
        p[1] = colour.g;
        p[2] = colour.b;
    }
}

Rgb Pixels::At(int x, int y) const
{
    // Coordinates outside the picture return the default Rgb (0, 0, 0) instead of reading past the
    // buffer.
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    const uint8_t* p = rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
    return {p[0], p[1], p[2]};
}

int PositionToX(int64_t position, int64_t length, int width, int margin)
{
    const int usable = width - 2 * margin;
    if (length <= 0 || usable <= 0) return -1;
    // Points stored before a shorter file was loaded may lie past its end;
    // they sit at the strip's end instead of overflowing the pixel type.
    const double ratio = std::clamp(double(position) / double(length), 0.0, 1.0);
    // For example, width 100 and margin 10 give usable 80. Position 250 of length 1000 gives ratio
    // 0.25, so x = 80 * 0.25 + 10 = 30. The cast truncates.
    return int(double(usable) * ratio + double(margin));
}

int64_t XToPosition(int x, int64_t length, int width, int margin)
{
    const int usable = width - 2 * margin;
    if (length <= 0 || usable <= 0) return -1;
    // Whole bytes per pixel, so that positions set by dragging are the same
    // steps wherever the line is let go.
    const int64_t perPixel = length / usable;
    // For example, length 1000 over usable 80 gives perPixel 12, so x = 30 maps to 12 * 20 = 240,
    // not 250. An x inside the left margin would be negative and is clamped to 0. If length is
    // less than usable, perPixel is 0 and every x maps to 0.
    return std::max<int64_t>(0, perPixel * (int64_t(x) - margin));
}

int DragStartX(int x, int margin, int endX)
{
    int startX = std::max(x, margin);
    // The end line wins. A start within 9 pixels of it is put exactly 10 to its left, even inside
    // the margin or below 0. For example, margin 5, endX 12 and x 8 give 2.
    if (startX >= endX - 9) startX = endX - 10;
    return startX;
}

int DragEndX(int x, int width, int margin, int startX)
{
    int endX = std::min(x, width - margin);
    // The start line wins here, so the end may land past width - margin.
    if (endX <= startX + 9) endX = startX + 10;
    return endX;
}

int ZoomedWidth(int visibleWidth, double zoom)
{
    if (visibleWidth <= 0) return 0;
    // For example, visible 800 at zoom 2.5 gives 2000, and visible 20000 at zoom 2 gives 40000,
    // capped to kMaxWidth.
    if (!std::isfinite(zoom) || zoom < 1.0) zoom = 1.0;
    return int(std::min<double>(kMaxWidth, std::max<double>(visibleWidth, std::round(visibleWidth * zoom))));
}

RunResult DrawColumns(Pixels& pixels, const Levels& volumes, const Run& run, const std::atomic<bool>& stop)
{
    RunResult result;
    result.nextSlot = run.nextSlot;
    // The size is capped so that entry indexes fit in int.
    const int count = int(std::min<size_t>(volumes.size(), size_t(std::numeric_limits<int>::max())));
    if (count == 0) return result;
    const int usable = pixels.width - 2 * run.margin;
    if (usable <= 0 || pixels.height <= 0) {
        result.nextSlot = -1;
        return result;
    }
    const int half = pixels.height / 2;
    // The step is below 1 when entries outnumber pixels; usable 80 with 160 entries gives 0.5. A
    // resumed run starts x at its slot's place, so its columns line up with earlier runs.
    const double step = double(usable) / double(count);
    int n = std::max(0, run.nextSlot);
    double x = n * step + run.margin;
    // Because of the strict test, a column rounding to x 0 is not drawn. Of several entries
    // rounding to one pixel, only the first is drawn.
    int lastX = 0;
    while (n < count) {
        if (stop.load(std::memory_order_relaxed)) {
            result.stopped = true;
            break;
        }
        const auto& entry = volumes[size_t(n)];
        // The run ends on the first unmeasured entry, and n stays on it, so a later run resumes
        // there.
        if (entry.first < 0) break;
        const int xi = int(std::lround(x));
        if (xi > lastX) {
            // The comparison is strict, so a column exactly on a point line gets the outside
            // colour. With both lines at -1, every column is outside.
            const Rgb colour = (run.startX < x && x < run.endX) ? run.inside : run.outside;
            const int left = std::clamp(entry.first, 0, kFullScale);
            const int right = std::clamp(entry.second, 0, kFullScale);
            // For example, height 100 gives half 50. Left 16384 gives top 25; right 32768 gives
            // bottom 100, which FillColumn clips to 99.
            const int top = int(std::lround(half - double(left) * half / kFullScale));
            const int bottom = int(std::lround(half + double(right) * half / kFullScale));
            pixels.FillColumn(xi, top, bottom, colour);
            // The last entry may round to one past the picture.
            if (xi < pixels.width) ++result.columns;
            lastX = xi;
        }
        ++n;
        x += step;
    }
    // The slot is -1 only when every entry was drawn without a stop. Otherwise it is the slot to
    // resume from.
    result.nextSlot = (n >= count && !result.stopped) ? -1 : n;
    return result;
}

WaveFormUpdaterThread::WaveFormUpdaterThread(Pixels image, Levels volumes, Run run, uint64_t generation,
                                             Report report)
{
    // The picture and levels are owned by the lambda. this is used only for stop. report runs as
    // the worker's last act, also after a stop, because DrawColumns returns normally then.
    worker = std::thread([this, image = std::move(image), volumes = std::move(volumes), run, generation,
                          report = std::move(report)]() mutable {
        auto strip = std::make_unique<Strip>();
        strip->pixels = std::move(image);
        strip->generation = generation;
        strip->result = DrawColumns(strip->pixels, volumes, run, stop);
        report(std::move(strip));
    });
}

WaveFormUpdaterThread::~WaveFormUpdaterThread()
{
    // The stop request comes first, so the join waits for at most one more entry.
    RequestStop();
    Join();
}

void WaveFormUpdaterThread::Join()
{
    // The joinable test lets Join be called again, as the destructor does after StopUpdater.
    if (worker.joinable()) worker.join();
}

WaveformCanvas::WaveformCanvas(Report post) : post(std::move(post))
{
    // Starts at 1 x 1 so that Background always has a pixel buffer to wrap.
    background.Reset(1, 1, Rgb{});
}

WaveformCanvas::~WaveformCanvas()
{
    StopUpdater();
}

void WaveformCanvas::StopUpdater()
{
    if (!updater) return;
    updater->RequestStop();
    updater->Join();
    updater.reset();
    // Its strip may already be queued: it belongs to no background now.
    ++generation;
}

void WaveformCanvas::Rebuild(int width, int height, const Fill& fill)
{
    StopUpdater();
    ++generation;
    // Only the width is capped here; Reset raises both sides to at least 1.
    background.Reset(std::min(width, kMaxWidth), height, fill.background);
    if (fill.shadeRange) {
        background.FillColumns(0, fill.startX, fill.shade);
        // A negative startX shades nothing on the left. A negative endX is raised to 0, which
        // shades the whole width.
        background.FillColumns(std::max(0, fill.endX), background.width, fill.shade);
    }
    nextSlot = 0;
}

void WaveformCanvas::Restart()
{
    StopUpdater();
    ++generation;
    nextSlot = 0;
}

bool WaveformCanvas::Start(Levels volumes, int margin, int startX, int endX, Rgb inside, Rgb outside)
{
    // Only one worker runs at a time, and -1 means every entry is drawn.
    if (updater || nextSlot == -1) return false;
    Run run;
    run.margin = margin;
    run.startX = startX;
    run.endX = endX;
    run.nextSlot = nextSlot;
    run.inside = inside;
    run.outside = outside;
    try {
        // background is passed by value and so copied. The GUI keeps painting the old picture
        // until Accept takes the strip.
        updater = std::make_unique<WaveFormUpdaterThread>(background, std::move(volumes), run, generation, post);
    } catch (const std::system_error&) {
        // No thread now (the system is out of them): the next tick tries
        // again, and nothing waits for a worker that never ran.
        updater.reset();
        return false;
    }
    return true;
}

bool WaveformCanvas::Accept(std::unique_ptr<Strip> strip)
{
    // A generation mismatch means the strip was drawn for a replaced background or by a stopped
    // worker.
    if (!strip || strip->generation != generation) return false;
    // The worker posted this strip as its last act: the join is immediate.
    if (updater) {
        updater->Join();
        updater.reset();
    }
    // The updater is already gone, so after a size refusal the next Start redraws from the
    // unchanged nextSlot.
    if (strip->pixels.width != background.width || strip->pixels.height != background.height) return false;
    background = std::move(strip->pixels);
    // The next Start continues from the slot where this worker stopped.
    nextSlot = strip->result.nextSlot;
    return true;
}

}  // namespace waveform
