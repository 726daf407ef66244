// The now-playing text file: encodings, line ends, separators, files that
// must not stall the GUI thread (a FIFO, a huge file), changes seen by time
// and size, and the collector's poll taking the line as the current track.
#include <gtest/gtest.h>

#include <wx/filefn.h>
#include <wx/frame.h>
#include <wx/utils.h>

#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "FileReads.h"
#include "GuiTest.h"
#include "app/VeltamoApp.h"
#include "broadcast/NowPlayingFile.h"
#include "broadcast/VeltamoModuleMetaCollector.h"

namespace {

// Converts to UTF-8 so results can be compared with the UTF-8 literals in the tables.
std::string S(const wxString& text)
{
    return std::string(text.utf8_str());
}

// Overwrites a file in the home folder with exactly these bytes and returns its path.
std::string Write(const std::string& name, const std::string& bytes)
{
    const std::string path = std::string(wxGetHomeDir().utf8_str()) + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

TEST(NowPlayingFile, FirstLineInEveryEncoding)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* line;  // UTF-8
    };
    // Explicit lengths are needed because these strings hold NUL bytes, which would end a plain
    // literal early.
    const std::string u16le("\xFF\xFE" "S\0o\0n\0g\0\r\0\n\0x\0", 16);
    const std::string u16be("\xFE\xFF" "\0S\0\xFC\0\n\0x", 10);
    const std::string u32le("\xFF\xFE\0\0" "A\0\0\0" "\xE9\0\0\0" "\r\0\0\0", 16);
    const std::string u32be("\0\0\xFE\xFF" "\0\0\0B\0\0\0\n", 12);
    const Case cases[] = {
        {"plain", "Song$|$Band\nNext", "Song$|$Band"},
        {"CR LF", "Song\r\nNext", "Song"},
        {"CR alone", "Song\rNext", "Song"},
        {"no line end", "  Spaced  ", "  Spaced  "},
        {"UTF-8 BOM", "\xEF\xBB\xBF" "Caf\xC3\xA9\n", "Caf\xC3\xA9"},
        {"UTF-8 without BOM", "Caf\xC3\xA9", "Caf\xC3\xA9"},
        {"Latin-1", "Caf\xE9 M\xFCller\n", "Caf\xC3\xA9 M\xC3\xBCller"},
        {"UTF-16 LE", u16le, "Song"},
        {"UTF-16 BE", u16be, "S\xC3\xBC"},
        {"UTF-32 LE", u32le, "A\xC3\xA9"},
        {"UTF-32 BE", u32be, "B"},
        {"empty first line", "\nSecond", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh stamp makes every file count as changed, so each case is read.
        NowPlayingStamp stamp;
        wxString line;
        ASSERT_TRUE(ReadNowPlayingLine(Write("np.txt", c.bytes), stamp, line));
        EXPECT_EQ(S(line), c.line);
    }
}

// A first line that cannot be decoded, or a file holding nothing but its
// byte-order mark, is no line: the shown and on-air track stays as it was.
TEST(NowPlayingFile, UndecodableOrMarkOnlyFilesChangeNothing)
{
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"UTF-16 LE, a lone high surrogate", std::string("\xFF\xFE" "A\0\x00\xD8" "B\0\n\0", 10)},
        {"UTF-16 BE, a lone low surrogate", std::string("\xFE\xFF" "\xDC\x00\0A", 6)},
        {"UTF-32 LE, beyond Unicode", std::string("\xFF\xFE\0\0" "\0\0\x11\0" "\n\0\0\0", 12)},
        {"UTF-32 BE, a surrogate", std::string("\0\0\xFE\xFF" "\0\0\xD8\0", 8)},
        {"only the UTF-8 mark", "\xEF\xBB\xBF"},
        {"only the UTF-16 LE mark", "\xFF\xFE"},
        {"only the UTF-16 BE mark", "\xFE\xFF"},
        {"only the UTF-32 LE mark", std::string("\xFF\xFE\0\0", 4)},
        {"only the UTF-32 BE mark", std::string("\0\0\xFE\xFF", 4)},
        {"a UTF-16 mark and half a character", "\xFF\xFE" "A"},
    };
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "collector");
    auto* collector = new VeltamoModuleMetaCollector(frame, 1);
    collector->useItunes = false;
    collector->useFile = true;
    // The tick is built from the poll timer and processed directly, so each poll runs at once
    // without waiting for the timer.
    wxTimerEvent tick(collector->pollTimer);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NowPlayingStamp stamp;
        wxString line = "untouched";
        const std::string path = Write("np-bad.txt", c.bytes);
        // The read fails yet the file is marked as seen, so it is not tried again until it
        // changes.
        EXPECT_FALSE(ReadNowPlayingLine(path, stamp, line));
        EXPECT_TRUE(stamp.seen);

        // A good file is read first, so the checks after the bad file show it left that track in
        // place.
        collector->filePath = Write("np-poll-bad.txt", "Song$|$Band\n");
        collector->ProcessWindowEvent(tick);
        ASSERT_EQ(S(collector->metaData.title), "Song");
        collector->filePath = path;
        collector->ProcessWindowEvent(tick);
        EXPECT_EQ(S(collector->metaData.title), "Song");
        EXPECT_EQ(S(collector->metaData.artist), "Band");
        // Cleared so that the next case's first check only passes on a fresh read of the good
        // file.
        collector->metaData.title.clear();
        collector->metaData.artist.clear();
        ::unlink(path.c_str());
    }
    frame->Destroy();
    ProcessEvents();
}

// The line is split at the first separator, spaces are kept, a line without one is all title, and
// an empty separator makes the whole line the artist.
TEST(NowPlayingFile, SeparatorSplitsTitleFromArtist)
{
    struct Case
    {
        const char* line;
        const char* separator;
        const char* title;
        const char* artist;
    };
    const Case cases[] = {{"Song$|$Band", "$|$", "Song", "Band"},     {"Song", "$|$", "Song", ""},
                          {"$|$Band", "$|$", "", "Band"},             {"A$|$B$|$C", "$|$", "A", "B$|$C"},
                          {"Song $|$ Band", "$|$", "Song ", " Band"}, {"Whole line", "", "", "Whole line"}};
    for (const Case& c : cases) {
        wxString title, artist;
        SplitNowPlayingLine(c.line, c.separator, title, artist);
        EXPECT_EQ(S(title), c.title) << c.line;
        EXPECT_EQ(S(artist), c.artist) << c.line;
    }
}

TEST(NowPlayingFile, NothingStallsOrIsReadTwice)
{
    const std::string dir = std::string(wxGetHomeDir().utf8_str());
    wxString line;
    // a FIFO nobody writes to would block an open or a read
    const std::string fifo = dir + "/np.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    NowPlayingStamp fifoStamp;
    bool fromFifo = true, fromFolder = true, fromMissing = true;
    // Each read on the FIFO, the folder and the missing path must return false, and all three must
    // return without anyone writing to the FIFO.
    EXPECT_TRUE(filereads::ReturnsWithoutAWriter(
        [&] {
            fromFifo = ReadNowPlayingLine(fifo, fifoStamp, line);
            fromFolder = ReadNowPlayingLine(dir, fifoStamp, line);
            fromMissing = ReadNowPlayingLine(dir + "/missing.txt", fifoStamp, line);
        },
        {fifo}))
        << "waited for a writer";
    EXPECT_FALSE(fromFifo);
    EXPECT_FALSE(fromFolder);
    EXPECT_FALSE(fromMissing);

    // 100 MB without a line end: only the first 4 KiB are read
    const std::string huge = dir + "/np-huge.txt";
    {
        std::ofstream out(huge, std::ios::binary);
        out << std::string(5000, 'x');
    }
    // Extends the 5000-byte file to 100 MiB with no line end in it.
    ASSERT_EQ(truncate(huge.c_str(), 100L * 1024 * 1024), 0);
    NowPlayingStamp hugeStamp;
    const long long readBefore = filereads::BytesReadByThisThread();
    ASSERT_TRUE(ReadNowPlayingLine(huge, hugeStamp, line));
    EXPECT_LT(filereads::BytesReadByThisThread() - readBefore, 64 * 1024) << "bytes read";
    // The line stops at the 4096-character limit, and well under 64 KiB was read to get it.
    EXPECT_EQ(line.length(), 4096u);

    // a UTF-8 character cut by the limit is dropped, not read as Latin-1
    NowPlayingStamp cutStamp;
    // The two-byte character starts at the 4096th byte, so the limit cuts it and only the 4095
    // letters remain.
    ASSERT_TRUE(ReadNowPlayingLine(Write("np-cut.txt", std::string(4095, 'a') + "\xC3\xA9"), cutStamp, line));
    EXPECT_EQ(line, wxString(4095, 'a'));

    // read once per change of time or size
    NowPlayingStamp stamp;
    const std::string path = Write("np-change.txt", "One\n");
    ASSERT_TRUE(ReadNowPlayingLine(path, stamp, line));
    EXPECT_FALSE(ReadNowPlayingLine(path, stamp, line));
    const NowPlayingStamp before = stamp;
    // "Three\n" is 6 bytes against 4, so the size alone shows the change even within the same
    // second.
    Write("np-change.txt", "Three\n");  // same second, another size
    ASSERT_TRUE(ReadNowPlayingLine(path, stamp, line));
    EXPECT_EQ(line, "Three");
    // rewritten with the time and size seen last: not read
    Write("np-change.txt", "Four\n");
    // UTIME_OMIT leaves the access time; the modification time is set from the stamp's
    // nanoseconds, split into seconds and the rest.
    struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
    times[1].tv_sec = stamp.modifiedNs / 1000000000;
    times[1].tv_nsec = stamp.modifiedNs % 1000000000;
    // "Four\n" padded to 6 bytes matches the size of "Three\n", so time and size both equal what
    // was seen last.
    ASSERT_EQ(truncate(path.c_str(), 6), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_FALSE(ReadNowPlayingLine(path, stamp, line));
    EXPECT_NE(before.size, stamp.size);
    // an empty file holds no line but counts as seen
    Write("np-change.txt", "");
    EXPECT_FALSE(ReadNowPlayingLine(path, stamp, line));
    // The empty file is still recorded, with size 0.
    EXPECT_EQ(stamp.size, 0);
}

TEST(NowPlayingFile, CollectorTakesTheLineAsTheTrack)
{
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "collector");
    auto* collector = new VeltamoModuleMetaCollector(frame, 1);
    collector->useItunes = false;
    collector->useFile = true;
    collector->filePath = Write("np-poll.txt", "Song$|$Band\n");
    wxTimerEvent tick(collector->pollTimer);
    collector->ProcessWindowEvent(tick);
    EXPECT_EQ(collector->metaData.title, "Song");
    EXPECT_EQ(collector->metaData.artist, "Band");
    // unchanged: nothing new
    collector->metaData.title = "kept";
    collector->ProcessWindowEvent(tick);
    EXPECT_EQ(collector->metaData.title, "kept");
    // switched off: a changed file is not read
    collector->useFile = false;
    Write("np-poll.txt", "Other$|$Band 2\n");
    collector->ProcessWindowEvent(tick);
    EXPECT_EQ(collector->metaData.title, "kept");
    collector->useFile = true;
    collector->ProcessWindowEvent(tick);
    EXPECT_EQ(collector->metaData.title, "Other");
    frame->Destroy();
    ProcessEvents();
}

// Only a change of the file, or a move to another file, brings a new track; a new separator or
// switching off and on with the file unchanged does not, and a deleted file leaves the track as it
// was.
TEST(NowPlayingFile, CollectorPollFollowsTheFileNotTheSettings)
{
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "collector");
    auto* collector = new VeltamoModuleMetaCollector(frame, 1);
    collector->useItunes = false;
    collector->useFile = true;
    const std::string path = Write("np-edges.txt", "Song$|$Band\n");
    collector->filePath = path;
    wxTimerEvent tick(collector->pollTimer);
    // Each step changes something, ticks once and tells which track the
    // collector then holds ("kept": no new track).
    struct Step
    {
        const char* what;
        std::function<void()> change;
        const char* title;
        const char* artist;
    };
    const Step steps[] = {
        {"first read", [] {}, "Song", "Band"},
        {"a new separator waits for the file", [&] { collector->separator = " - "; }, "kept", ""},
        {"the next change uses it", [&] { Write("np-edges.txt", "Next - Group\n"); }, "Next", "Group"},
        {"deleted", [&] { ::unlink(path.c_str()); }, "kept", ""},
        {"re-created", [&] { Write("np-edges.txt", "Back - Once more\n"); }, "Back", "Once more"},
        {"an empty first line", [&] { Write("np-edges.txt", "\nsecond - line\n"); }, "", ""},
        {"an empty separator: all is artist",
         [&] {
             collector->separator = "";
             Write("np-edges.txt", "All of it\n");
         },
         "", "All of it"},
        {"switched off and on, the file unchanged",
         [&] {
             collector->useFile = false;
             collector->ProcessWindowEvent(tick);
             collector->useFile = true;
         },
         "kept", ""},
        {"pointed at another file (the separator still empty)",
         [&] { collector->filePath = Write("np-other.txt", "Other\n"); },
         "", "Other"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Setting "kept" and clearing the artist before each step lets "kept" with an empty artist
        // mean no track was taken.
        collector->metaData.title = "kept";
        collector->metaData.artist.clear();
        step.change();
        collector->ProcessWindowEvent(tick);
        EXPECT_EQ(S(collector->metaData.title), step.title);
        EXPECT_EQ(S(collector->metaData.artist), step.artist);
    }
    frame->Destroy();
    ProcessEvents();
}

} // namespace
