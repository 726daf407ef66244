// The M3U reader: encodings, line ends, titles, directives and paths of a
// list, and the lists that cannot be read.
#include <gtest/gtest.h>

#include <wx/filename.h>
#include <wx/utils.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "FileReads.h"
#include "GuiTest.h"
#include "audio/M3uReader.h"

namespace {

// Converts to UTF-8 bytes so that gtest compares and prints entries as the UTF-8 literals written
// in the cases below.
std::string S(const wxString& text)
{
    return std::string(text.utf8_str());
}

class M3u : public ::testing::Test
{
protected:
    // The lists lie one level under the home folder, so a "../" entry resolves to the home folder
    // itself, as the "dots" case expects to see as $H.
    void SetUp() override
    {
        folder = wxGetHomeDir() + "/lists";
        wxFileName::Mkdir(folder, 0755, wxPATH_MKDIR_FULL);
    }
    // Binary mode keeps CR, CR LF and the NUL bytes of UTF-16 lists exactly as given; the
    // temporary stream is flushed and closed at the end of the statement, before the path is
    // handed to the reader.
    wxString Write(const std::string& name, const std::string& bytes)
    {
        const wxString path = folder + "/" + wxString::FromUTF8(name.c_str());
        std::ofstream(std::string(path.fn_str()), std::ios::binary) << bytes;
        return path;
    }
    // Entries with the list's folder written as $D and the home folder as $H.
    std::vector<std::string> Read(const wxString& path, wxString* problems = nullptr)
    {
        // Each entry comes back as the path, a newline, then the title, which is the form the
        // expected strings in the cases use.
        std::vector<std::string> out;
        for (wxString entry : ReadM3uPlaylist(path, problems)) {
            // The list's folder is replaced before the home folder because it begins with the home
            // folder; in the other order "$H/lists/a.mp3" would be left and $D would never appear.
            entry.Replace(folder, "$D");
            entry.Replace(wxGetHomeDir(), "$H");
            out.push_back(S(entry));
        }
        return out;
    }
    wxString folder;
};

// Writes the byte-order mark, then widens each character to two bytes with the zero byte first for
// big-endian: "a" becomes FF FE 61 00 little-endian and FE FF 00 61 big-endian.
std::string Utf16(const std::string& ascii, bool bigEndian)
{
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) {
        if (bigEndian) out += '\0';
        out += c;
        if (!bigEndian) out += '\0';
    }
    return out;
}

TEST_F(M3u, EntriesOfTheLinesOfAList)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::vector<std::string> entries;
    };
    // With no title from #EXTINF the title is the file name; the "noext" case shows that a name
    // without extension still gets a trailing dot.
    const Case cases[] = {
        {"extended", "#EXTM3U\n#EXTINF:12,Intro\nsub/a.mp3\n", {"$D/sub/a.mp3\nIntro"}},
        {"plain path: name and extension", "sub/a.mp3\n", {"$D/sub/a.mp3\na.mp3"}},
        {"no extension", "noext\n", {"$D/noext\nnoext."}},
        {"title without comma", "#EXTINF:Whole line\nb.mp3", {"$D/b.mp3\n#EXTINF:Whole line"}},
        {"title after the first comma, not trimmed", "#EXTINF:-1, Artist, The - Song \nc.ogg",
         {"$D/c.ogg\n Artist, The - Song "}},
        {"empty title", "#EXTINF:7,\nd.wav", {"$D/d.wav\nd.wav"}},
        {"directives skipped, also before the path",
         "#EXTM3U\n#PLAYLIST:Show\n#EXTINF:5,T\n#EXTGRP:Jingles\n# a comment\ne.wav\n#EXTVLCOPT:x\nf.wav",
         {"$D/e.wav\nT", "$D/f.wav\nf.wav"}},
        {"blank line is the folder", "a.mp3\n\nb.mp3\n", {"$D/a.mp3\na.mp3", "$D/\n.", "$D/b.mp3\nb.mp3"}},
        {"blank line takes a waiting title", "#EXTINF:1,Gap\n\n", {"$D/\nGap"}},
        {"later title replaces a waiting one", "#EXTINF:1,Old\n#EXTINF:2,New\ng.mp3", {"$D/g.mp3\nNew"}},
        {"title at the end is dropped", "a.mp3\n#EXTINF:1,Lost", {"$D/a.mp3\na.mp3"}},
        {"CR LF", "#EXTINF:1,One\r\na.mp3\r\nb.mp3\r\n", {"$D/a.mp3\nOne", "$D/b.mp3\nb.mp3"}},
        {"CR alone", "#EXTINF:1,One\ra.mp3\rb.mp3\r", {"$D/a.mp3\nOne", "$D/b.mp3\nb.mp3"}},
        {"mixed ends", "a.mp3\r\rb.mp3\n", {"$D/a.mp3\na.mp3", "$D/\n.", "$D/b.mp3\nb.mp3"}},
        {"dots", "../up.mp3\n./here.mp3\nsub/../x.mp3", {"$H/up.mp3\nup.mp3", "$D/here.mp3\nhere.mp3", "$D/x.mp3\nx.mp3"}},
        {"home", "~/music/h.mp3", {"$H/music/h.mp3\nh.mp3"}},
        {"names starting with a tilde", "~song.mp3\n~nosuchuser/x.mp3",
         {"$D/~song.mp3\n~song.mp3", "$D/~nosuchuser/x.mp3\nx.mp3"}},
        {"absolute as written", "/srv/show/a.mp3", {"/srv/show/a.mp3\na.mp3"}},
        {"backslash belongs to the name", "dir\\k.mp3", {"$D/dir\\k.mp3\ndir\\k.mp3"}},
        {"UTF-8", "#EXTINF:1,Caf\xC3\xA9\n\xC3\xA9t\xC3\xA9.mp3",
         {"$D/\xC3\xA9t\xC3\xA9.mp3\nCaf\xC3\xA9"}},
        {"UTF-8 with mark", "\xEF\xBB\xBF#EXTINF:1,Caf\xC3\xA9\nb.mp3", {"$D/b.mp3\nCaf\xC3\xA9"}},
        {"Latin-1", "#EXTINF:1,Caf\xE9\n\xE9t\xE9.mp3", {"$D/\xC3\xA9t\xC3\xA9.mp3\nCaf\xC3\xA9"}},
        {"UTF-16 LE", Utf16("#EXTM3U\r\n#EXTINF:3,Sixteen\r\nu.mp3\r\n", false), {"$D/u.mp3\nSixteen"}},
        {"UTF-16 BE", Utf16("#EXTINF:3,Sixteen\nu.mp3\n", true), {"$D/u.mp3\nSixteen"}},
        {"only a mark", "\xEF\xBB\xBF", {}},
        {"empty", "", {}},
    };
    // The counter gives each case its own file, l1.m3u, l2.m3u and so on, so no case reads a list
    // left by another.
    int n = 0;  // the list lies in $H/lists
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wxString problems;
        EXPECT_EQ(Read(Write("l" + std::to_string(++n) + ".m3u", c.bytes), &problems), c.entries);
        // A list that can be read, even an empty or mark-only one, must add nothing to the
        // problems text.
        EXPECT_TRUE(problems.empty()) << S(problems);
    }
}

TEST_F(M3u, ListsThatCannotBeReadGiveNothingAndOneProblem)
{
    const wxString fifo = folder + "/pipe.m3u";
    // A FIFO with no writer: a reader that opens it in the usual blocking way would hang.
    ASSERT_EQ(::mkfifo(std::string(fifo.fn_str()).c_str(), 0644), 0);
    const wxString big = Write("big.m3u", "a.mp3\n");
    // truncate extends the file with zeros to one byte past the reader's limit, so its size alone
    // must make the reader refuse it.
    ASSERT_EQ(::truncate(std::string(big.fn_str()).c_str(), off_t(kMaxM3uBytes) + 1), 0);
    wxFileName::Mkdir(folder + "/dir.m3u");
    const wxString cases[] = {
        folder + "/missing.m3u",
        folder + "/dir.m3u",
        fifo,  // opening it plainly would wait for a writer forever
        big,
        Write("broken16.m3u", std::string("\xFF\xFE" "a\0\x00\xD8" "b\0", 8)),  // lone surrogate
    };
    // None of them keeps the reader waiting for a writer, and the one too
    // large is refused without being read.
    for (const wxString& path : cases) {
        SCOPED_TRACE(S(path));
        // Starts non-empty to check that the reader appends a line to the problems text instead of
        // replacing it.
        wxString problems = "earlier";
        wxArrayString entries, unreported;
        long long read = -1;
        // The lambda runs under ReturnsWithoutAWriter, given the FIFO's path; the expectation
        // fails if it reports that the reader waited for a writer.
        EXPECT_TRUE(filereads::ReturnsWithoutAWriter(
            [&] {
                // The bytes read by this thread are counted across both calls, so the 64 KiB bound
                // below covers the pair together.
                const long long before = filereads::BytesReadByThisThread();
                entries = ReadM3uPlaylist(path, &problems);
                // With no problems pointer the reader must still return nothing and report
                // nowhere.
                unreported = ReadM3uPlaylist(path);  // nowhere to report
                read = filereads::BytesReadByThisThread() - before;
            },
            {std::string(fifo.fn_str())}))
            << "waited for a writer";
        EXPECT_TRUE(entries.empty());
        EXPECT_TRUE(unreported.empty());
        EXPECT_EQ(problems, "earlier\nCould not read playlist " + path);
        EXPECT_LT(read, 64 * 1024) << "bytes read";
    }
}

}  // namespace
