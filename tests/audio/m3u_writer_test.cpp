// The M3U writer: the bytes of a list, relative paths, what the reader takes
// back, and the replacement of an old list that must survive a failed write.
#include <gtest/gtest.h>

#include <wx/dir.h>
#include <wx/filename.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/M3uReader.h"
#include "audio/M3uWriter.h"

namespace {

std::string S(const wxString& text)
{
    return std::string(text.utf8_str());
}

// Builds wxStrings from UTF-8 literals, so non-ASCII titles do not depend on how a narrow literal
// would be converted.
wxString W(const char* utf8)
{
    return wxString::FromUTF8(utf8);
}

class M3uWrite : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the array then holds the name of a new
        // folder of this test's own.
        char pattern[] = "/tmp/vlt-m3u-writer-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override
    {
        // The folder name comes from mkdtemp and holds no quote, so single quotes are enough to
        // pass it to the shell.
        std::system(("rm -rf '" + folder + "'").c_str());
    }
    std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    void Put(const std::string& path, const std::string& bytes)
    {
        // Binary mode writes the old list byte for byte, so later comparisons see exactly these
        // bytes.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Names in the folder besides the given ones (left-over temporary files).
    std::vector<std::string> Others(const std::vector<std::string>& known)
    {
        std::vector<std::string> others;
        wxArrayString names;
        // wxDIR_HIDDEN makes dot-named temporary files count too; without wxDIR_DIRS, folders such
        // as dir.m3u are neither listed nor entered.
        wxDir::GetAllFiles(wxString::FromUTF8(folder.c_str()), &names, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN);
        for (const wxString& name : names) {
            const std::string base = S(wxFileName(name).GetFullName());
            if (std::find(known.begin(), known.end(), base) == known.end()) others.push_back(base);
        }
        return others;
    }
    std::string folder;
};

TEST(M3uText, LinesLengthsAndTitles)
{
    // Lengths are rounded to the nearest second with ties to even: 215.5 gives 216, 214.5 gives
    // 214, 59.5 gives 60, 1.49 gives 1, 0.4 gives 0, and -1 stays -1.
    const std::vector<M3uEntry> entries = {
        {"/m/a.mp3", W("Artist, with comma - Title"), 215.5},  // tie: up to even
        {"/m/b.mp3", "b", 214.5},                               // tie: down to even
        {"/m/c.mp3", "c", 0.4},
        {"/m/d.mp3", "line\r\nbreak\rand\nmore", 59.5},
        {"/m/e.mp3", "", 1.49},
        {"/m/f.mp3", W("Ünïcödé ☃"), -1.0},  // unknown length, as a CD title may have
    };
    const std::string text = M3uPlaylistText(entries, "/lists/x.m3u", false);
    // Each line break in a title, CR LF counting as one, becomes a single space, and an empty
    // title still leaves the comma after the length.
    EXPECT_EQ(text,
              "#EXTM3U\n"
              "#EXTINF:216,Artist, with comma - Title\n/m/a.mp3\n"
              "#EXTINF:214,b\n/m/b.mp3\n"
              "#EXTINF:0,c\n/m/c.mp3\n"
              "#EXTINF:60,line break and more\n/m/d.mp3\n"
              "#EXTINF:1,\n/m/e.mp3\n"
              "#EXTINF:-1,\xC3\x9Cn\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9 \xE2\x98\x83\n/m/f.mp3\n");

    std::vector<size_t> progress;
    // The callback is given the count of entries written so far, once per entry.
    M3uPlaylistText(entries, "/lists/x.m3u", false, [&](size_t n) { progress.push_back(n); });
    EXPECT_EQ(progress, (std::vector<size_t>{1, 2, 3, 4, 5, 6}));
    // An empty list is only the header, whether paths are relative or not.
    EXPECT_EQ(M3uPlaylistText({}, "/lists/x.m3u", true), "#EXTM3U\n");
}

TEST(M3uText, PathLines)
{
    struct Case
    {
        const char* list;
        const char* track;
        bool relative;
        const char* line;
    };
    // Relative lines are taken from the list's folder: from /home/user/lists, "/other" is three
    // levels up. A leading "#" or "~" gets "./" so that the reader takes neither a directive nor a
    // home folder.
    const Case cases[] = {
        {"/home/user/lists/a.m3u", "/home/user/music/t.mp3", true, "../music/t.mp3"},
        {"/home/user/lists/a.m3u", "/home/user/lists/t.mp3", true, "t.mp3"},
        {"/home/user/lists/a.m3u", "/home/user/lists/sub/t.mp3", true, "sub/t.mp3"},
        {"/home/user/lists/a.m3u", "/other/t.mp3", true, "../../../other/t.mp3"},
        {"/home/user/lists/a.m3u", "/home/user/music/t.mp3", false, "/home/user/music/t.mp3"},
        {"/lists/a.m3u", "/lists/#1 hit.mp3", true, "./#1 hit.mp3"},  // not a directive
        {"/lists/a.m3u", "/lists/~mine.mp3", true, "./~mine.mp3"},    // not a home folder
        {"/lists/a.m3u", "music/t.mp3", true, "music/t.mp3"},         // stored relative: as stored
        {"/lists/a.m3u", "/lists/Mötley Crüe/Ärger.mp3", true, "Mötley Crüe/Ärger.mp3"},
    };
    for (const Case& c : cases) {
        const std::string text = M3uPlaylistText({{W(c.track), "t", 1.0}}, W(c.list), c.relative);
        EXPECT_EQ(text, std::string("#EXTM3U\n#EXTINF:1,t\n") + c.line + "\n") << c.track;
    }
}

TEST_F(M3uWrite, ReaderTakesBackPathsTitlesAndOrder)
{
    // A list name with a space and a non-ASCII letter, in a subfolder so that relative lines need
    // "../music".
    const std::string list = folder + "/lists/Liste ä.m3u";
    ASSERT_EQ(::mkdir((folder + "/lists").c_str(), 0755), 0);
    const std::vector<M3uEntry> entries = {
        {wxString::FromUTF8((folder + "/music/Björk – Jóga.mp3").c_str()), W("Björk – Jóga"), 305.0},
        {wxString::FromUTF8((folder + "/lists/#1.mp3").c_str()), W("Nummer, eins"), 1.0},
        {wxString::FromUTF8((folder + "/music/日本/曲.flac").c_str()), W("two\nlines"), 2.0},
        {"/elsewhere/abs.wav", "abs", 3.0},
    };
    // Both forms must read back as the same absolute paths and titles, including the path outside
    // the temporary folder.
    for (bool relative : {true, false}) {
        wxString error;
        ASSERT_TRUE(WriteM3uPlaylist(wxString::FromUTF8(list.c_str()), entries, relative, &error)) << S(error);
        wxString problems;
        const wxArrayString back = ReadM3uPlaylist(wxString::FromUTF8(list.c_str()), &problems);
        EXPECT_TRUE(problems.empty()) << S(problems);
        ASSERT_EQ(back.size(), entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            // The third title had a line break, written as a space, so it reads back as "two
            // lines".
            const wxString expectedTitle = i == 2 ? wxString("two lines") : entries[i].title;
            EXPECT_EQ(S(back[i]), S(entries[i].path + "\n" + expectedTitle)) << "relative " << relative;
        }
    }
    // The header right at the start, in the first eight bytes, shows that no byte-order mark
    // precedes it.
    EXPECT_EQ(Read(list).substr(0, 8), "#EXTM3U\n");  // no byte-order mark
}

TEST_F(M3uWrite, ReplacesTheOldListKeepingItsModeAndLink)
{
    const std::string real = folder + "/real.m3u";
    const std::string link = folder + "/link.m3u";
    Put(real, "old\n");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);

    wxString error;
    // Writing through the symlink must change the target's content while the link, the target's
    // mode 0640 and the folder's file names stay as they were.
    ASSERT_TRUE(WriteM3uPlaylist(wxString::FromUTF8(link.c_str()), {{"/a.mp3", "a", 1}, {"/b.mp3", "b", 2}}, false,
                                 &error))
        << S(error);
    EXPECT_EQ(Read(real), "#EXTM3U\n#EXTINF:1,a\n/a.mp3\n#EXTINF:2,b\n/b.mp3\n");
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Only the two names that existed before may remain: no temporary file is left next to the
    // list.
    EXPECT_TRUE(Others({"real.m3u", "link.m3u"}).empty());

    // A new file in a folder of its own gets the usual mode.
    const std::string fresh = folder + "/fresh.m3u";
    ASSERT_TRUE(WriteM3uPlaylist(wxString::FromUTF8(fresh.c_str()), {}, false, &error)) << S(error);
    // umask can only be read by setting it, so it is set to 0 and put back at once; the mask test
    // below reads /proc instead, so that it changes nothing.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    // A new list gets 0666 less the mask, for example 0644 under a mask of 022.
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
}

// The process's file-creation mask as the kernel reports it, read without
// changing it; -1 when it cannot be read.
int CurrentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The field is octal, as in "Umask:\t0022", which strtol reads in base 8 as 18, skipping
        // the leading tab.
        if (line.compare(0, 6, "Umask:") == 0) return int(std::strtol(line.c_str() + 6, nullptr, 8));
    }
    return -1;
}

// Another thread may create a file at any moment: writing new lists must
// never leave the process's creation mask open in between.
TEST(M3uWriteMask, NewListsNeverOpenTheProcessMask)
{
    const int mask = CurrentUmask();
    if (mask < 0) GTEST_SKIP() << "no file-creation mask in /proc/self/status";
    // The folder is made under /dev/shm when possible, and under /tmp when mkdtemp fails there.
    char pattern[] = "/dev/shm/vlt-m3u-mask-XXXXXX";
    std::string dir = ::mkdtemp(pattern) ? pattern : "";
    if (dir.empty()) {
        char fallback[] = "/tmp/vlt-m3u-mask-XXXXXX";
        ASSERT_NE(::mkdtemp(fallback), nullptr);
        dir = fallback;
    }

    std::atomic<bool> done{false};
    std::atomic<int> changed{0};
    // The watcher polls without pause, and any reading that differs from the starting mask is
    // counted.
    std::thread watcher([&] {
        while (!done) {
            const int seen = CurrentUmask();
            if (seen >= 0 && seen != mask) ++changed;
        }
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int written = 0;
    wxString error;
    // New lists are written again and again for up to three seconds, stopping early once the
    // watcher has seen a change.
    while (std::chrono::steady_clock::now() < end && changed == 0) {
        const std::string list = dir + "/new.m3u";
        ASSERT_TRUE(WriteM3uPlaylist(wxString::FromUTF8(list.c_str()), {{"/a.mp3", "a", 1}}, false, &error))
            << S(error);
        struct stat st {};
        ASSERT_EQ(::stat(list.c_str(), &st), 0);
        // Each new list must still get 0666 less the unchanged mask.
        EXPECT_EQ(st.st_mode & 07777, 0666u & ~mode_t(mask));
        ::unlink(list.c_str());
        ++written;
    }
    done = true;
    watcher.join();
    std::system(("rm -rf '" + dir + "'").c_str());
    EXPECT_EQ(changed.load(), 0) << "the creation mask changed while " << written << " new lists were written";
    // The mask must also be the same after all the writes.
    EXPECT_EQ(CurrentUmask(), mask);
}

TEST_F(M3uWrite, FailedWritesLeaveTheOldListAsItWas)
{
    const std::string list = folder + "/list.m3u";
    const std::string old = "#EXTM3U\n#EXTINF:1,old\n/old.mp3\n";
    Put(list, old);
    const wxString path = wxString::FromUTF8(list.c_str());

    // The disk fills up halfway: the write stops with an error.
    std::vector<M3uEntry> many(2000, M3uEntry{"/music/a rather long file name for a track.mp3", "title", 1.0});
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored so that passing the file-size limit makes the write fail with an error
    // instead of ending the test process.
    void (*previous)(int) = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, so the saved limits can be set back right after the write.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    wxString error;
    const bool written = WriteM3uPlaylist(path, many, false, &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    // The error must name the list, and the old content and folder must stay exactly as they were.
    EXPECT_NE(S(error).find("list.m3u"), std::string::npos) << S(error);
    EXPECT_EQ(Read(list), old);
    EXPECT_TRUE(Others({"list.m3u"}).empty()) << "temporary file left behind";

    // A path with a line break would split its entry: nothing is written.
    error.clear();
    // One bad path refuses the whole list; the error shows that path with its line break written
    // as a space.
    EXPECT_FALSE(WriteM3uPlaylist(path, {{"/a.mp3", "a", 1}, {"/b\nc.mp3", "b", 1}}, false, &error));
    EXPECT_NE(S(error).find("/b c.mp3"), std::string::npos) << S(error);
    EXPECT_EQ(Read(list), old);

    // A folder that does not exist, and a folder in place of the list.
    EXPECT_FALSE(WriteM3uPlaylist(wxString::FromUTF8((folder + "/missing/x.m3u").c_str()), {}, false, &error));
    ASSERT_EQ(::mkdir((folder + "/dir.m3u").c_str(), 0755), 0);
    EXPECT_FALSE(WriteM3uPlaylist(wxString::FromUTF8((folder + "/dir.m3u").c_str()), {}, false, &error));
    // Others lists files only, so the dir.m3u folder is not counted; the two failed writes must
    // leave no temporary file behind.
    EXPECT_TRUE(Others({"list.m3u"}).empty());
}

}  // namespace
