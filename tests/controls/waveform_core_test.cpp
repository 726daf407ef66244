// The waveform display's drawing core without the toolkit: pixel geometry
// and dragging, the columns a run draws, and the canvas' worker when the
// picture is rebuilt or destroyed while a run draws (run under ASan too).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include "controls/WaveformCore.h"

using namespace waveform;

namespace {

const Rgb kFill{200, 200, 200}, kShade{100, 100, 100}, kInside{10, 10, 10}, kOutside{250, 250, 250};

Levels Measured(size_t count, int left, int right)
{
    return Levels(count, {left, right});
}

// Rows of column x that differ from the fill.
int Painted(const Pixels& p, int x, Rgb fill = kFill)
{
    int n = 0;
    for (int y = 0; y < p.height; ++y) n += !(p.At(x, y) == fill);
    return n;
}

// Strips posted by workers, taken by the test's thread as the GUI's queue
// would.
struct Queue
{
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::unique_ptr<Strip>> strips;
    Report Poster()
    {
        return [this](std::unique_ptr<Strip> s) {
            std::lock_guard<std::mutex> g(lock);
            strips.push_back(std::move(s));
            ready.notify_all();
        };
    }
    std::unique_ptr<Strip> Wait()
    {
        std::unique_lock<std::mutex> g(lock);
        if (!ready.wait_for(g, std::chrono::seconds(10), [this] { return !strips.empty(); })) return nullptr;
        auto s = std::move(strips.front());
        strips.pop_front();
        return s;
    }
    std::deque<std::unique_ptr<Strip>> Drain()
    {
        std::lock_guard<std::mutex> g(lock);
        return std::move(strips);
    }
};

}  // namespace

TEST(WaveformGeometry, PositionsAndPixels)
{
    struct Case
    {
        const char* what;
        int width, margin;
        int64_t length, position;
        int x;  // PositionToX
    };
    const Case cases[] = {
        {"start of the stream sits on the margin", 120, 10, 1000, 0, 10},
        {"end of the stream at width - margin", 120, 10, 1000, 1000, 110},
        {"middle, truncated", 121, 10, 1000, 500, 60},
        {"no margin", 100, 0, 400, 100, 25},
        {"point past a shorter stream stays at the end", 120, 10, 1000, 5000, 110},
        {"width of twice the margin: nothing", 20, 10, 1000, 500, -1},
        {"width below twice the margin: nothing", 15, 10, 1000, 500, -1},
        {"zero width: nothing", 0, 0, 1000, 500, -1},
        {"length 0: nothing", 120, 10, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PositionToX(c.position, c.length, c.width, c.margin), c.x);
    }

    struct Back
    {
        const char* what;
        int width, margin;
        int64_t length;
        int x;
        int64_t position;  // XToPosition
    };
    const Back back[] = {
        // 1000 bytes over 100 usable pixels: 10 bytes a pixel
        {"margin is position 0", 120, 10, 1000, 10, 0},
        {"whole bytes per pixel", 120, 10, 1000, 35, 250},
        {"end of the usable width", 120, 10, 1000, 110, 1000},
        // 1000 / 80 = 12 (truncated first), so steps of 12 bytes
        {"division first", 100, 10, 1000, 50, 480},
        {"right of the strip is passed on", 120, 10, 1000, 200, 1900},
        {"left of the margin is 0, not a negative byte", 120, 10, 1000, 0, 0},
        {"width of twice the margin: none", 20, 10, 1000, 10, -1},
        {"length 0: none", 120, 10, 0, 50, -1},
        {"longer stream than pixels per byte", 4, 0, 3, 2, 0},
    };
    for (const Back& c : back) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(XToPosition(c.x, c.length, c.width, c.margin), c.position);
    }
}

TEST(WaveformGeometry, DraggingAndGrabbing)
{
    struct Case
    {
        const char* what;
        int x, margin, width, otherX, expected;
        bool start;  // DragStartX, else DragEndX
    };
    const Case cases[] = {
        {"start follows the pointer", 40, 10, 200, 150, 40, true},
        {"start not left of the margin", 3, 10, 200, 150, 10, true},
        {"start keeps 10 px from the end", 145, 10, 200, 150, 140, true},
        {"start exactly 10 px from the end", 140, 10, 200, 150, 140, true},
        {"start past the end is pushed back", 190, 10, 200, 150, 140, true},
        {"end follows the pointer", 120, 10, 200, 50, 120, false},
        {"end not right of width - margin", 199, 10, 200, 50, 190, false},
        {"end keeps 10 px from the start", 55, 10, 200, 50, 60, false},
        {"end left of the start is pushed on", 0, 10, 200, 50, 60, false},
        {"width of twice the margin", 30, 10, 20, 10, 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.start ? DragStartX(c.x, c.margin, c.otherX) : DragEndX(c.x, c.width, c.margin, c.otherX),
                  c.expected);
    }

    // Lines are grabbed within one pixel; none before a line exists.
    for (int dx : {-2, -1, 0, 1, 2}) EXPECT_EQ(NearLine(50 + dx, 50), dx >= -1 && dx <= 1) << dx;
    EXPECT_FALSE(NearLine(0, -1));
    // The position line only in the lower quarter: from 3/4 of 100 down.
    EXPECT_FALSE(InPositionGrip(74, 100));
    EXPECT_TRUE(InPositionGrip(75, 100));
    EXPECT_TRUE(InPositionGrip(100, 100));
    EXPECT_TRUE(InPositionGrip(0, 0));
}

TEST(WaveformGeometry, ZoomedWidthIsBounded)
{
    EXPECT_EQ(ZoomedWidth(400, 1.0), 400);
    EXPECT_EQ(ZoomedWidth(400, 0.2), 400);  // never narrower than visible
    EXPECT_EQ(ZoomedWidth(400, 2.5), 1000);
    EXPECT_EQ(ZoomedWidth(401, 1.5), 602);  // rounded
    EXPECT_EQ(ZoomedWidth(1920, 1e9), kMaxWidth);
    EXPECT_EQ(ZoomedWidth(400, std::nan("")), 400);
    EXPECT_EQ(ZoomedWidth(0, 4.0), 0);
}

TEST(WaveformColumns, Runs)
{
    const std::atomic<bool> go{false};
    waveform::Run run;
    run.inside = kInside;
    run.outside = kOutside;

    struct Case
    {
        const char* what;
        int width, height, margin, nextSlot;
        Levels volumes;
        int expectSlot, expectColumns;
    };
    Levels partial = Measured(100, 1000, 1000);
    for (size_t i = 40; i < partial.size(); ++i) partial[i] = {-1, -1};
    const Case cases[] = {
        {"first entry unmeasured: nothing, same slot", 100, 20, 0, 0, Measured(10, -1, -1), 0, 0},
        {"resume at an unmeasured entry", 100, 20, 0, 40, partial, 40, 0},
        {"draws up to the first unmeasured entry", 100, 20, 0, 0, partial, 40, 39},
        {"measured to the end", 110, 20, 5, 0, Measured(50, 100, 100), -1, 50},
        // margin 0: entry 0 rounds to column 0, which does not pass lastX
        {"margin 0 skips column 0", 100, 20, 0, 0, Measured(100, 100, 100), -1, 99},
        // columns 1..99: column 0 as above, the last entries round to 100
        {"more entries than pixels: one per column", 100, 20, 0, 0, Measured(100000, 500, 500), -1, 99},
        {"resume draws the rest", 100, 20, 0, 40, Measured(100, 9, 9), -1, 60},
        {"empty list keeps the slot", 100, 20, 0, 7, Levels{}, 7, 0},
        {"width of twice the margin draws nothing", 20, 20, 10, 0, Measured(10, 900, 900), -1, 0},
        {"no width at all draws nothing", 0, 0, 0, 0, Measured(10, 900, 900), -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pixels p;
        p.Reset(c.width, c.height, kFill);
        if (c.width == 0) p.width = p.height = 0;  // a picture of no pixels at all
        const Pixels before = p;
        run.margin = c.margin;
        run.nextSlot = c.nextSlot;
        const RunResult r = DrawColumns(p, c.volumes, run, go);
        EXPECT_EQ(r.nextSlot, c.expectSlot);
        EXPECT_EQ(r.columns, c.expectColumns);
        EXPECT_FALSE(r.stopped);
        int changed = 0;
        for (int x = 0; x < p.width; ++x) changed += Painted(p, x) > 0;
        EXPECT_EQ(changed, c.expectColumns);
        if (c.expectColumns == 0) {
            EXPECT_EQ(p.rgb, before.rgb);
        }
    }
}

TEST(WaveformColumns, LevelsAndColours)
{
    Pixels p;
    p.Reset(10, 41, kFill);  // half = 20
    // One entry per pixel (step 1): entry n at column n.
    const Levels volumes = {{0, 0},         {kFullScale, 0}, {0, kFullScale}, {kFullScale, kFullScale},
                            {16384, 16384}, {0, 0},          {0, 0},          {99999, -5},
                            {0, 0},         {0, 0}};
    waveform::Run run;
    run.startX = 3;
    run.endX = 6;
    run.inside = kInside;
    run.outside = kOutside;
    EXPECT_EQ(DrawColumns(p, volumes, run, std::atomic<bool>{false}).nextSlot, -1);

    auto rows = [&](int x) {
        int top = -1, bottom = -1;
        for (int y = 0; y < p.height; ++y)
            if (!(p.At(x, y) == kFill)) {
                if (top < 0) top = y;
                bottom = y;
            }
        return std::make_pair(top, bottom);
    };
    EXPECT_EQ(rows(1), std::make_pair(0, 20));   // left full scale reaches the top
    EXPECT_EQ(rows(2), std::make_pair(20, 40));  // right full scale reaches 2 x half
    EXPECT_EQ(rows(3), std::make_pair(0, 40));
    EXPECT_EQ(rows(4), std::make_pair(10, 30));
    EXPECT_EQ(rows(5), std::make_pair(20, 20));  // silence: the centre line
    EXPECT_EQ(rows(7), std::make_pair(0, 20));   // out-of-range levels are clamped
    // Strictly between the point lines: inside; on them and beyond: outside.
    EXPECT_EQ(p.At(3, 20), kOutside);
    EXPECT_EQ(p.At(4, 20), kInside);
    EXPECT_EQ(p.At(5, 20), kInside);
    EXPECT_EQ(p.At(6, 20), kOutside);
    EXPECT_EQ(p.At(0, 20), kFill);  // column 0 is not drawn
}

TEST(WaveformCanvas, BackgroundAndStrips)
{
    Queue queue;
    WaveformCanvas canvas(queue.Poster());

    WaveformCanvas::Fill fill{kFill, kShade, true, 20, 80};
    canvas.Rebuild(100, 30, fill);
    EXPECT_EQ(canvas.Background().At(19, 5), kShade);
    EXPECT_EQ(canvas.Background().At(20, 5), kFill);
    EXPECT_EQ(canvas.Background().At(79, 5), kFill);
    EXPECT_EQ(canvas.Background().At(80, 5), kShade);
    EXPECT_EQ(canvas.Background().At(99, 29), kShade);

    // A client area of 0 pixels gives a 1 x 1 picture.
    canvas.Rebuild(0, 0, {kFill, kShade, false, -1, -1});
    EXPECT_EQ(canvas.Background().width, 1);
    EXPECT_EQ(canvas.Background().height, 1);

    // A list measured in two goes: the second run resumes where the first
    // stopped, then the drawing is complete and nothing more starts.
    canvas.Rebuild(100, 30, {kFill, kShade, false, -1, -1});
    Levels volumes = Measured(100, 8000, 8000);
    for (size_t i = 50; i < volumes.size(); ++i) volumes[i] = {-1, -1};
    ASSERT_TRUE(canvas.Start(volumes, 0, -1, -1, kInside, kOutside));
    EXPECT_FALSE(canvas.Start(volumes, 0, -1, -1, kInside, kOutside));  // one at a time
    ASSERT_TRUE(canvas.Accept(queue.Wait()));
    EXPECT_FALSE(canvas.Running());
    EXPECT_EQ(canvas.NextSlot(), 50);
    EXPECT_GT(Painted(canvas.Background(), 49), 0);
    EXPECT_EQ(Painted(canvas.Background(), 60), 0);
    volumes = Measured(100, 8000, 8000);
    ASSERT_TRUE(canvas.Start(volumes, 0, -1, -1, kInside, kOutside));
    ASSERT_TRUE(canvas.Accept(queue.Wait()));
    EXPECT_EQ(canvas.NextSlot(), -1);
    EXPECT_GT(Painted(canvas.Background(), 99), 0);
    EXPECT_FALSE(canvas.Start(volumes, 0, -1, -1, kInside, kOutside));

    // A strip that finished before a rebuild but arrives after it belongs
    // to the old picture.
    canvas.Rebuild(100, 30, {kFill, kShade, false, -1, -1});
    ASSERT_TRUE(canvas.Start(volumes, 0, -1, -1, kInside, kOutside));
    auto late = queue.Wait();
    ASSERT_TRUE(late);
    canvas.Rebuild(100, 30, {kFill, kShade, false, -1, -1});
    EXPECT_FALSE(canvas.Accept(std::move(late)));
    EXPECT_EQ(canvas.NextSlot(), 0);
    EXPECT_EQ(Painted(canvas.Background(), 50), 0);

    // Restart keeps the picture but refuses a strip on its way.
    ASSERT_TRUE(canvas.Start(volumes, 0, -1, -1, kInside, kOutside));
    late = queue.Wait();
    canvas.Restart();
    EXPECT_FALSE(canvas.Accept(std::move(late)));
    EXPECT_EQ(canvas.NextSlot(), 0);
}

// Long runs so that the rebuild or the destruction meets a worker in the
// middle of its columns.
TEST(WaveformCanvas, RebuildAndDestroyWhileDrawing)
{
    Queue queue;
    const Levels volumes = Measured(400000, 20000, 12000);
    std::mt19937 random(7);
    int interrupted = 0;

    for (int i = 0; i < 20; ++i) {
        auto canvas = std::make_unique<WaveformCanvas>(queue.Poster());
        canvas->Rebuild(2000, 60, {kFill, kShade, false, -1, -1});
        ASSERT_TRUE(canvas->Start(volumes, 10, -1, -1, kInside, kOutside));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        if (i % 2 == 0) {
            // A resize: the worker is stopped, the new picture stays and
            // the drawing starts over.
            canvas->Rebuild(1500, 40, {kFill, kShade, false, -1, -1});
            EXPECT_FALSE(canvas->Running());
            EXPECT_EQ(canvas->NextSlot(), 0);
            for (auto& strip : queue.Drain()) {
                interrupted += strip->result.stopped;
                EXPECT_FALSE(canvas->Accept(std::move(strip)));
            }
            EXPECT_EQ(canvas->Background().width, 1500);
            for (int x = 0; x < 1500; x += 50) EXPECT_EQ(Painted(canvas->Background(), x), 0) << x;
        } else {
            // Destroyed mid-run: joined, and its strip waits harmlessly in
            // the queue (as queued events go with their window).
            canvas.reset();
            for (auto& strip : queue.Drain()) interrupted += strip->result.stopped;
        }
    }
    EXPECT_GT(interrupted, 0) << "no run was caught in the middle: the list is too short for this machine";
}
