// The file import: folders, lists and dialog choices to tracks, the two
// progress windows and Cancel, and the one problem report, in a real frame.
#include <gtest/gtest.h>

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/progdlg.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "audio/AudioImport.h"
#include "audio/Track.h"
#include "audio/VeltamoAudio.h"
#include "audio_fixtures.h"
#include "frame_fixture.h"
#include "FileReads.h"

namespace {

using frametest::S;

// Copies the items into a wxArrayString in the order given, so the import sees the paths exactly
// as listed.
wxArrayString List(std::initializer_list<wxString> items)
{
    wxArrayString list;
    for (const wxString& item : items) list.Add(item);
    return list;
}

// Splits at line feeds into a set, which drops order and duplicates. Comparing with it checks
// which problem lines were reported, not their order, and a count of its size only works when
// every line differs.
std::set<std::string> Lines(const wxString& text)
{
    std::set<std::string> lines;
    for (const wxString& line : wxSplit(text, '\n', '\0')) lines.insert(S(line));
    return lines;
}

// Each test gets a new frame shown on screen. Tracks the import returns stay in result until
// TearDown deletes them.
class Import : public frametest::FrameTest
{
protected:
    static void SetUpTestSuite()
    {
        InitAudioSystem();
        // 80 mono samples at 8000 Hz make a 10 ms 16-bit WAV. Audio copies this file to every
        // playable path the tests need.
        tiny = fixtures::write("tiny", fixtures::Format::Wav16, std::vector<float>(80, 0.1f), 1, 8000);
    }
    void SetUp() override
    {
        FrameTest::SetUp();
        MakeFrame(false);
        frame->ShowFrame();
        ProcessEvents();
        // The trees the tests build live under the home folder, which the "~/athome.wav" list
        // entry also expands to.
        home = wxGetHomeDir();
    }
    void TearDown() override
    {
        // Tests that run the import several times delete and clear result themselves, so nothing
        // is deleted twice here.
        for (vltAudioTrack* t : result) delete t;
        FrameTest::TearDown();
    }

    // A small playable file at path (folders made as needed).
    static wxString Audio(const wxString& path)
    {
        wxFileName::Mkdir(wxFileName(path).GetPath(), 0755, wxPATH_MKDIR_FULL);
        // Passing true lets the copy replace a file that is already at the path.
        EXPECT_TRUE(wxCopyFile(tiny, path, true)) << S(path);
        return path;
    }
    static wxString Text(const wxString& path, const std::string& bytes)
    {
        wxFileName::Mkdir(wxFileName(path).GetPath(), 0755, wxPATH_MKDIR_FULL);
        // The bytes are written unchanged, so a list's "\r\n" line ends reach the import as
        // written.
        std::ofstream(std::string(path.fn_str()), std::ios::binary) << bytes;
        return path;
    }
    static wxString Fifo(const wxString& path)
    {
        // The pipe has an audio extension, so it passes the extension check and fails only when it
        // is opened, which is reported as "Could not open file".
        EXPECT_EQ(::mkfifo(std::string(path.fn_str()).c_str(), 0644), 0) << S(path);
        return path;
    }

    // Log records are captured during the import and the event processing after it, and appended
    // to logged with no separator. A line-by-line comparison therefore holds only when the problem
    // report arrives as one multi-line record.
    std::vector<vltAudioTrack*>& Run(const wxArrayString& paths, bool singleFile = false,
                                    bool allowPlaylists = true)
    {
        LogCapture log;
        result = ImportAudioFiles(paths, singleFile, allowPlaylists);
        ProcessEvents();
        for (const wxString& record : log.records) logged += record;
        return result;
    }
    std::vector<std::string> Paths() const
    {
        std::vector<std::string> out;
        for (const vltAudioTrack* t : result) out.push_back(S(t->path));
        return out;
    }
    std::vector<std::string> Descriptions() const
    {
        std::vector<std::string> out;
        for (const vltAudioTrack* t : result) out.push_back(S(t->description));
        return out;
    }
    // The calls of one kind made on the file window (cancelable) or the scan window.
    std::vector<RecordedInteraction> Calls(const std::string& kind, bool fileWindow) const
    {
        std::vector<RecordedInteraction> out;
        for (const RecordedInteraction& c : Scripted().calls)
            if (c.kind == kind && bool(c.style & wxPD_CAN_ABORT) == fileWindow) out.push_back(c);
        return out;
    }

    static wxString tiny;
    wxString home;
    wxString logged;  // what the import logged: its problem report
    // Owned by the fixture: TearDown deletes whatever is left in it.
    std::vector<vltAudioTrack*> result;
};
wxString Import::tiny;

TEST_F(Import, FolderGivesItsAudioFilesSubfoldersFirst)
{
    const wxString root = home + "/tree";
    const wxString own = Audio(root + "/own.wav"), hidden = Audio(root + "/.hidden.wav");
    // A line feed inside a file name must survive the walk and stay part of the track's path.
    const wxString a = Audio(root + "/sub/a\nfeed.wav"), b = Audio(root + "/sub/deeper/b.wav");
    const wxString c = Audio(root + "/.hiddendir/c.wav");
    Text(root + "/notes.txt", "not audio");
    Text(root + "/cover.jpg", "\xFF\xD8\xFF");
    Text(root + "/broken.mp3", "no frames in here");
    Fifo(root + "/pipe.wav");
    // links back up: the walk must neither loop nor list a file twice
    ASSERT_EQ(::symlink("..", std::string((root + "/sub/up").fn_str()).c_str()), 0);
    ASSERT_EQ(::symlink(".", std::string((root + "/sub/deeper/self").fn_str()).c_str()), 0);
    const wxString first = Audio(home + "/first.wav"), last = Audio(home + "/last.wav");

    Run(List({first, root, last}));

    const std::vector<std::string> paths = Paths();
    // Seven tracks are first, own, hidden, a, b, c and last. notes.txt and cover.jpg are refused
    // by extension, while broken.mp3 and pipe.wav fail to open.
    ASSERT_EQ(paths.size(), 7u);
    EXPECT_EQ(paths.front(), S(first));
    EXPECT_EQ(paths.back(), S(last));
    EXPECT_EQ(std::set<std::string>(paths.begin() + 1, paths.end() - 1),
              (std::set<std::string>{S(own), S(hidden), S(a), S(b), S(c)}));
    auto at = [&](const wxString& p) { return std::find(paths.begin(), paths.end(), S(p)) - paths.begin(); };
    // b lies deeper than a yet comes first: a subfolder is walked before its parent folder's own
    // files.
    EXPECT_LT(at(b), at(a));  // depth first
    // Every file in a subfolder, hidden folders included, comes before the root's own files, and
    // hidden files are imported too.
    EXPECT_LT(std::max({at(a), at(b), at(c)}), std::min(at(own), at(hidden)));

    // Compared as a set, so only which problems were reported is checked here; the list test
    // checks their order.
    EXPECT_EQ(Lines(logged), (std::set<std::string>{
                                 "Not supported file extension at " + S(root) + "/notes.txt",
                                 "Not supported file extension at " + S(root) + "/cover.jpg",
                                 "Could not open file " + S(root) + "/broken.mp3!",
                                 "Could not open file " + S(root) + "/pipe.wav!",
                             }));
    EXPECT_TRUE(frame->infoBar->IsShown());
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
}

TEST_F(Import, ListsAndEntriesGiveTracksAndProblemsInOrder)
{
    const wxString dir = home + "/show";
    Audio(dir + "/sub/a.wav");
    Audio(home + "/athome.wav");
    Fifo(dir + "/pipe.wav");
    const std::string tagged = fixtures::write("tagged", fixtures::Format::Mp3,
                                               std::vector<float>(8000, 0.1f), 1, 8000, "--tt Tagged");
    ASSERT_TRUE(wxCopyFile(wxString::FromUTF8(tagged.c_str()), dir + "/sub/tagged.mp3"));
    const std::string D = S(dir);
    // Lines of the list, each with the track or the problem it gives.
    struct Row
    {
        const char* lines;
        std::string path;  // of the track; empty: none
        const char* description;
        std::string problem;  // empty: none
    };
    // An entry without #EXTINF is described by its full file name, extension included. #EXTINF
    // gives the title after its comma. An empty line resolves to the list's own folder, and the
    // list naming itself or a folder is refused by extension rather than read or walked.
    const Row rows[] = {
        {"#EXTM3U", "", "", ""},
        {"#EXTINF:3,Intro\nsub/a.wav", D + "/sub/a.wav", "Intro", ""},
        {"sub/tagged.mp3", D + "/sub/tagged.mp3", "tagged.mp3", ""},  // the name, not the tag
        {"#EXTINF:9,Pipe\n#EXTGRP:Jingles\npipe.wav", "", "", "Could not open file " + D + "/pipe.wav!"},
        {"", "", "", "Not supported file extension at " + D + "/"},
        {"list.m3u", "", "", "Not supported file extension at " + D + "/list.m3u"},  // itself
        {"sub", "", "", "Not supported file extension at " + D + "/sub"},            // not walked
        {"missing.wav", "", "", "Could not open file " + D + "/missing.wav!"},
        {"~/athome.wav", S(home) + "/athome.wav", "athome.wav", ""},
    };
    std::string list;
    std::vector<std::string> paths, descriptions;
    std::string problems;
    for (const Row& r : rows) {
        // Each row ends in "\r\n", so the reader must strip carriage returns, or every path would
        // end in one.
        list += std::string(r.lines) + "\r\n";
        if (!r.path.empty()) {
            paths.push_back(r.path);
            descriptions.push_back(r.description);
        }
        // The problems are joined in row order, and logged is compared as one string below, so the
        // report's order is checked here.
        if (!r.problem.empty()) problems += (problems.empty() ? "" : "\n") + r.problem;
    }
    Text(dir + "/list.m3u", list);
    // Only a lower-case ".m3u" makes a list; this file is refused by extension, and its problem
    // comes after all problems from list.m3u.
    Text(dir + "/LIST.M3U", "sub/a.wav\n");  // upper case: no list
    // A line feed in a file name is no title.
    Audio(dir + "/odd\nname.wav");

    Run(List({dir + "/list.m3u", dir + "/LIST.M3U", dir + "/odd\nname.wav"}));

    // A file given directly is described by its name without the extension, unlike list entries.
    paths.push_back(D + "/odd\nname.wav");
    descriptions.push_back("odd\nname");
    problems += "\nNot supported file extension at " + D + "/LIST.M3U";
    EXPECT_EQ(Paths(), paths);
    EXPECT_EQ(Descriptions(), descriptions);
    EXPECT_EQ(S(logged), problems);
    EXPECT_TRUE(frame->infoBar->IsShown());
}

TEST_F(Import, DialogChoices)
{
    // The content is WAV; only the name says otherwise.
    const wxString song = home + "/picked/song.xyz";  // playable, whatever its name says
    wxCopyFile(Audio(home + "/picked/s.wav"), song);
    const wxString notes = Text(home + "/picked/notes.xyz", "text");
    const wxString list = Text(home + "/picked/l.m3u", "s.wav\n");
    struct Case
    {
        const char* name;
        bool singleFile, allowPlaylists;
        std::vector<wxString> answer;
        std::vector<std::string> paths;
        std::string problems;
    };
    const std::string P = S(home) + "/picked";
    // Files picked in a dialog are opened whatever their extension, so notes.xyz fails at open,
    // not at the extension check. A list picked while lists are not offered is still read.
    const Case cases[] = {
        {"cancelled", false, true, {}, {}, ""},
        {"cancelled, one file", true, false, {}, {}, ""},
        {"extension not tested", false, true, {song, notes},
         {S(song)}, "Could not open file " + P + "/notes.xyz!"},
        {"one list, read although not offered", true, false, {list}, {P + "/s.wav"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted().Reset();
        if (c.singleFile) {
            // An empty answer is a cancelled dialog: an empty string for the single-file selector,
            // an empty array for the multiple one.
            Scripted().fileAnswers.push_back(c.answer.empty() ? wxString() : c.answer[0]);
        } else {
            Scripted().multipleFileAnswers.push_back(wxArrayString(c.answer.size(), c.answer.data()));
        }
        // The bar may still be up from the last case; dismissing it and letting events run makes
        // the IsShown check below reflect this case alone.
        frame->infoBar->Dismiss();
        ProcessEventsFor(300);
        // Run appends to logged, so it is cleared for each case.
        logged.clear();

        // With no paths given, the import asks for files through the dialog.
        Run(wxArrayString(), c.singleFile, c.allowPlaylists);

        const char* kind = c.singleFile ? "FileSelector" : "MultipleFileSelector";
        ASSERT_EQ(Scripted().Count(kind), 1u);
        const RecordedInteraction& dialog = Scripted().calls[0];
        EXPECT_EQ(dialog.message, "Open audio or playlist file(s)");
        EXPECT_EQ(dialog.wildcard, GetAudioFileWildcard() +
                                       (c.allowPlaylists ? "|Playlist files (*.m3u)|*.m3u" : ""));
        if (c.singleFile) {
            EXPECT_EQ(dialog.style, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        }
        EXPECT_EQ(Paths(), c.paths);
        EXPECT_EQ(S(logged), c.problems);
        EXPECT_EQ(frame->infoBar->IsShown(), !c.problems.empty());
        // a cancelled dialog ends the import before any progress window
        EXPECT_EQ(Scripted().Count("Progress"), c.answer.empty() ? 0u : 2u);
        // Deleted and cleared here, so TearDown does not delete these tracks again.
        for (vltAudioTrack* t : result) delete t;
        result.clear();
    }
}

TEST_F(Import, ProgressWindows)
{
    struct Case
    {
        size_t files;
        std::vector<int> values;  // of the file window's updates
        const char* firstMessage;
    };
    std::vector<int> every11, every101;
    for (int v = 11; v < 150; v += 11) every11.push_back(v);
    for (int v = 101; v < 2000; v += 101) every101.push_back(v);
    // For 150 files the updates come at 11, 22, …, 143, and the first says file 12, one past its
    // value. For 3 files the only update is at 2, and a single file gets none.
    const Case cases[] = {
        {1, {}, ""},
        {3, {2}, "Trying to import file 3 of 3"},
        {6, {2, 4}, "Trying to import file 3 of 6"},
        {150, every11, "Trying to import file 12 of 150"},
        {2000, every101, "Trying to import file 102 of 2000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files);
        Scripted().Reset();
        // Missing files: each fails at once and adds one problem line.
        wxArrayString paths;
        // Each path is distinct, so each gives its own problem line, which the count at the end
        // relies on.
        for (size_t i = 0; i < c.files; ++i) paths.Add(wxString::Format("/nowhere/%zu.wav", i));
        struct Seen
        {
            bool fileShown, fileEnabled, cancelEnabled, otherShown, frameEnabled;
        };
        std::vector<Seen> seen;
        Scripted().onProgressUpdate = [&](wxProgressDialog& window) {
            if (!window.FindWindow(wxID_CANCEL)) return;  // the scan window
            bool otherShown = false;  // the scan window above all
            for (wxWindow* w : wxTopLevelWindows)
                if (w != &window && dynamic_cast<wxProgressDialog*>(w)) otherShown = otherShown || w->IsShown();
            wxWindow* cancel = window.FindWindow(wxID_CANCEL);
            seen.push_back({window.IsShown(), window.IsEnabled(), cancel && cancel->IsEnabled(),
                            otherShown, frame->IsEnabled()});
        };
        logged.clear();

        EXPECT_TRUE(Run(paths).empty());

        std::vector<RecordedInteraction> made;
        for (const RecordedInteraction& call : Scripted().calls)
            if (call.kind == "Progress") made.push_back(call);
        ASSERT_EQ(made.size(), 2u);
        EXPECT_EQ(made[0].style & wxPD_CAN_ABORT, 0);  // the scan window first
        // The scan window is made with range 100, the file window with 0; the file window's range
        // is set later to the file count.
        EXPECT_EQ(made[0].value, 100);
        EXPECT_EQ(made[1].style & wxPD_CAN_ABORT, wxPD_CAN_ABORT);
        EXPECT_EQ(made[1].value, 0);
        for (const RecordedInteraction& m : made) {
            EXPECT_EQ(m.caption, "Please wait");
            EXPECT_EQ(m.message, "Trying to import files");
            EXPECT_TRUE(m.style & wxPD_APP_MODAL);
        }
        const std::vector<RecordedInteraction> scanUpdates = Calls("ProgressUpdate", false);
        ASSERT_EQ(scanUpdates.size(), 2u);
        // The scan window tells its two phases in this order: subfolders first, then lists.
        EXPECT_EQ(scanUpdates[0].message, "Checking for subdirectories");
        EXPECT_EQ(scanUpdates[1].message, "Checking if files are playlists");

        const std::vector<RecordedInteraction> ranges = Calls("ProgressRange", true);
        ASSERT_EQ(ranges.size(), 1u);
        EXPECT_EQ(size_t(ranges[0].value), c.files);
        std::vector<int> values;
        for (const RecordedInteraction& u : Calls("ProgressUpdate", true)) values.push_back(u.value);
        EXPECT_EQ(values, c.values);
        if (!c.values.empty()) {
            EXPECT_EQ(Calls("ProgressUpdate", true)[0].message, c.firstMessage);
        }

        // While it counts, only the file window and its Cancel take input.
        for (const Seen& s : seen) {
            EXPECT_TRUE(s.fileShown && s.fileEnabled && s.cancelEnabled);
            EXPECT_FALSE(s.otherShown);
            EXPECT_FALSE(s.frameEnabled);
        }
        // Afterwards both windows are gone and the frame takes input again.
        EXPECT_TRUE(frame->IsEnabled());
        for (wxWindow* w : wxTopLevelWindows) EXPECT_FALSE(dynamic_cast<wxProgressDialog*>(w));
        // One problem per missing file, all distinct, so the set's size equals the file count.
        EXPECT_EQ(Lines(logged).size(), c.files);
    }
}

// Many problems show their first lines in the information bar, as the
// show's load does, and the log keeps them all: a list of 80 missing files
// does not fill the window.
TEST_F(Import, ManyProblemsShowTheirFirstLinesAndLogThemAll)
{
    std::string list;
    for (int i = 0; i < 80; ++i) list += "/nowhere/" + std::to_string(i) + ".wav\n";
    EXPECT_TRUE(Run(List({Text(home + "/missing.m3u", list)})).empty());
    const wxArrayString all = wxSplit(logged, '\n', '\0');
    ASSERT_EQ(all.size(), 80u);
    const wxArrayString shown = wxSplit(frame->shownInfoMessage, '\n', '\0');
    // Eleven lines are the first 10 problems plus one summary line: 80 − 10 = 70 more.
    ASSERT_EQ(shown.size(), 11u) << S(frame->shownInfoMessage);
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(S(shown[i]), S(all[i]));
    EXPECT_EQ(S(shown[10]), "... and 70 more, listed in the log file.");
    EXPECT_TRUE(frame->infoBar->IsShown());
}

TEST_F(Import, CancelKeepsWhatWasMadeAndReportsItsProblems)
{
    const wxString dir = home + "/cancel";
    const wxArrayString paths = List({Audio(dir + "/1.wav"), dir + "/missing.wav", Audio(dir + "/2.wav"),
                                      Audio(dir + "/3.wav"), Audio(dir + "/4.wav")});
    // The operator presses Cancel just after the first update: the next one sees it.
    Scripted().onProgressUpdate = [](wxProgressDialog& window) {
        // Cancel is pressed at every update of the file window; the import stops at the update
        // after the first one.
        if (window.FindWindow(wxID_CANCEL)) ScriptedInteraction::PressButton(window, wxID_CANCEL);
    };

    Run(paths);

    // Tracks made before the stop are kept, and the missing file read before it is still reported.
    EXPECT_EQ(Paths(), (std::vector<std::string>{S(paths[0]), S(paths[2]), S(paths[3])}));
    EXPECT_EQ(S(logged), "Could not open file " + S(dir) + "/missing.wav!");
    EXPECT_TRUE(frame->infoBar->IsShown());
    // nothing was made of the fifth file
    EXPECT_EQ(wxGetApp().tracks.size(), 3u);
}

TEST_F(Import, CancelStopsALargeFolderImportAtTheNextUpdate)
{
    const wxString dir = home + "/many";
    Audio(dir + "/0.wav");
    // Hard links give 2000 names for one file's data, so the folder is large without using much
    // disk space.
    for (int i = 1; i < 2000; ++i)
        ASSERT_EQ(::link(std::string((dir + "/0.wav").fn_str()).c_str(),
                         std::string((dir + wxString::Format("/%d.wav", i)).fn_str()).c_str()), 0);
    bool pressed = false;
    Scripted().onProgressUpdate = [&](wxProgressDialog& window) {
        // Pressed only once, so the count below shows when the first press is seen.
        if (!window.FindWindow(wxID_CANCEL) || pressed) return;
        pressed = true;
        ScriptedInteraction::PressButton(window, wxID_CANCEL);
    };

    // What importing one of the files reads, once the first import has
    // read what any import reads once.
    long long oneFile = 0;
    // The first run also reads what any import reads only once. The second run's count is kept as
    // the cost of a single file.
    for (int i = 0; i < 2; ++i) {
        const long long before = filereads::BytesReadByThisThread();
        Run(List({dir + "/0.wav"}));
        oneFile = filereads::BytesReadByThisThread() - before;
        ASSERT_EQ(result.size(), 1u);
        delete result[0];
        result.clear();
    }
    ASSERT_GT(oneFile, 0);

    const long long before = filereads::BytesReadByThisThread();
    Run(List({dir}));
    const long long read = filereads::BytesReadByThisThread() - before;
    EXPECT_EQ(result.size(), 202u);  // pressed at the first update (101), seen at the second
    // and nothing was read of the files after it
    EXPECT_LT(read, 2 * 202 * oneFile) << "bytes read, " << oneFile << " for one file";
    // Every link opens, so the import has no problems to report.
    EXPECT_TRUE(logged.empty());
}

}  // namespace
