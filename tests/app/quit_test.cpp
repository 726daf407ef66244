// Quitting the built program while a show is open that cannot be written,
// or whose file went from under it: the window manager's close, the
// questions and boxes on the way, the orderly shut-down and the exit, in a
// process of its own, so that its exit status, a crash on the way and the
// stacking of its windows are seen.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "managed_windows.h"
#include "program_run.h"
#include "test_files.h"

namespace {

using namespace programrun;

std::string Text(const wxString& text)
{
    return std::string(text.utf8_str());
}

TEST_F(ProgramRun, QuittingWithAReadOnlyShowKeepsItAndWritesTheSettings)
{
    struct Case
    {
        const char* name;
        bool folder;  // the show's folder is read-only, else its file
    };
    const std::string config = kHome + "/.Veltamo5";
    const std::string log = kHome + "/.Veltamo/Veltamo.log";
    const std::string samples = std::string(getenv("VELTAMO_BUILD_DIR")) + "/sampledata";
    // No sound card: the dummy output the settings name opens without a box.
    const std::string alsaConfig = kHome + "/asound-empty.conf";
    std::ofstream(alsaConfig).close();
    setenv("ALSA_CONFIG_PATH", alsaConfig.c_str(), 1);

    for (const Case& c : {Case{"read-only file", false}, Case{"read-only folder", true}}) {
        SCOPED_TRACE(c.name);
        closeBoxes.clear();
        // The sample show with its audio files, in a folder of its own.
        TempFolder place;
        const std::string show = Text(place.Path("sample.showdeck"));
        ASSERT_EQ(Shell("cp -R '" + samples + "/.' '" + Text(place.Path("")) + "'").status, 0);
        unlink(config.c_str());
        std::ofstream(config) << "lastset=" << show << "\n"
                              << "[outputs/0]\ndriver=dummy\nuuid=dummy\ncaption=Main out\n";
        const std::string bytes = ReadBytes(show);
        ASSERT_FALSE(bytes.empty());

        ReadOnly locked(c.folder ? place.Path("") : wxString::FromUTF8(show.c_str()));
        if (!locked.Holds()) GTEST_SKIP() << "this process writes into read-only files";
        const size_t linesBefore = Lines(log).size();

        Start();
        const std::string frame = WaitForFrame();
        ASSERT_FALSE(frame.empty()) << "main frame did not appear";
        EXPECT_EQ(Trim(Shell("xdotool getwindowname " + frame).out), "Veltamo | sample.showdeck");
        int status = -1;
        ASSERT_TRUE(CloseAndWait(frame, &status)) << "the program did not end after the close";
        std::string boxes;
        for (const std::string& title : closeBoxes) boxes += " \"" + title + "\"";
        EXPECT_EQ(status, 0) << "-1: ended by a signal; windows answered on the way:" << boxes;

        EXPECT_EQ(ReadBytes(show), bytes);
        // The settings of the session: what the frame's close and the exit write.
        const std::string settings = Shell("cat '" + config + "'").out;
        for (const std::string& expected : {"lastset=" + show, std::string("midi_status=0"),
                                            std::string("[osctargets/0]"), std::string("devicecaption=Dummy output")})
            EXPECT_NE(settings.find(expected), std::string::npos) << expected << " in\n" << settings;

        // One error line, naming the file and why; the run ends in the log.
        const std::vector<std::string> all = Lines(log);
        ASSERT_GT(all.size(), linesBefore);
        std::vector<std::string> errors;
        for (size_t i = linesBefore; i < all.size(); ++i)
            if (all[i].find(": Error: ") != std::string::npos) errors.push_back(all[i]);
        ASSERT_EQ(errors.size(), 1u) << (errors.empty() ? "" : errors.back());
        EXPECT_NE(errors[0].find(show), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("read-only"), std::string::npos) << errors[0];
        EXPECT_NE(all.back().find("Bye!"), std::string::npos) << all.back();
    }
}

// The id of the visible window of that name; empty where there is none.
std::string FindWindow(const std::string& name)
{
    std::string found;
    for (const auto& w : VisibleWindows())
        if (w.second == name) found = w.first;
    return found;
}

// The program's modal box that can be seen, other than before (message
// boxes have no title here); empty where there is none.
std::string FindBox(pid_t pid, const std::string& before)
{
    std::string found;
    for (const Window& w : Stack(pid))
        if (w.viewable && !SameWindow(w.id, before) &&
            Shell("xprop -id " + w.id + " _NET_WM_STATE 2>/dev/null").out.find("_NET_WM_STATE_MODAL") !=
                std::string::npos)
            found = w.id;
    return found;
}

// What a failed wait saw: the visible windows and the end of the log.
std::string Seen()
{
    std::string seen = "windows:";
    for (const auto& w : VisibleWindows()) seen += " \"" + w.second + "\"";
    const std::vector<std::string> log = Lines(kHome + "/.Veltamo/Veltamo.log");
    seen += "\nlog ends:";
    for (size_t i = log.size() > 8 ? log.size() - 8 : 0; i < log.size(); ++i) seen += "\n" + log[i];
    return seen;
}

// Whether the window is the active one and no window of the program that
// can be seen lies above it; what lies above, where one does.
std::string NotInSight(pid_t pid, const std::string& id)
{
    if (!WaitUntil([&] { return SameWindow(Trim(Shell("xdotool getactivewindow 2>/dev/null").out), id); }))
        return "not the active window";
    const std::vector<Window> stack = Stack(pid);
    std::string above;
    bool passed = false;
    for (const Window& w : stack) {
        if (passed && w.viewable) above += " \"" + w.name + "\"";
        passed = passed || SameWindow(w.id, id);
    }
    if (!passed) return "not in the window manager's stack";
    return above.empty() ? std::string() : "beneath" + above;
}

// The show's file goes from under the running program (a pulled stick). A
// Save as into a folder that cannot be written fails: its box is in sight
// and the title says at once that the show has no open file. The quit's
// save fails too: its question comes up above the progress window of the
// close, the active window, with No in focus: a key pressed at it keeps the
// show, which still says so.
TEST_F(ProgramRun, AFailedSaveAtTheQuitAsksInSight)
{
    const std::string config = kHome + "/.Veltamo5";
    const std::string samples = std::string(getenv("VELTAMO_BUILD_DIR")) + "/sampledata";
    const std::string alsaConfig = kHome + "/asound-empty.conf";
    std::ofstream(alsaConfig).close();
    setenv("ALSA_CONFIG_PATH", alsaConfig.c_str(), 1);
    TempFolder place, away, locked;
    const std::string show = Text(place.Path("sample.showdeck"));
    ASSERT_EQ(Shell("cp -R '" + samples + "/.' '" + Text(place.Path("")) + "'").status, 0);
    unlink(config.c_str());
    std::ofstream(config) << "lastset=" << show << "\n"
                          << "[outputs/0]\ndriver=dummy\nuuid=dummy\ncaption=Main out\n";

    Start();
    const std::string frame = WaitForFrame();
    ASSERT_FALSE(frame.empty()) << "main frame did not appear";
    ASSERT_EQ(std::rename(show.c_str(), Text(away.Path("sample.showdeck")).c_str()), 0);

    {
        ReadOnly refusing(locked.Path(""));
        if (!refusing.Holds()) GTEST_SKIP() << "this process writes into read-only folders";
        // The program's menu, "Save showdeck as", the name typed into the
        // file dialog. The entry's key goes to the menu once it is open,
        // not to the show.
        ASSERT_TRUE(TypeUntil(pid, frame, "key --clearmodifiers alt+v", true, MenuOpen))
            << "the menu did not open; " << Seen();
        std::string chooser;
        ASSERT_TRUE(TypeUntil(pid, "", "key s", false, [&] {
            chooser = FindWindow("Save showdeck as ...");
            return !chooser.empty();
        })) << "no file dialog; " << Seen();
        EXPECT_TRUE(WaitUntil([&] { return SameWindow(Trim(Shell("xdotool getactivewindow").out), chooser); }));
        // A name typed twice would be another name: typed once, and taken
        // with Return once the field has it.
        ASSERT_TRUE(TypeUntil(pid, chooser, "key ctrl+a type '" + Text(locked.Path("copy")) + "'", false, nullptr))
            << "the file dialog did not take the name; " << Seen();
        std::string box;
        ASSERT_TRUE(TypeUntil(pid, chooser, "key Return", true, [&] {
            box = FindBox(pid, chooser);
            return !box.empty();
        })) << "no box of the failed Save as; " << Seen();
        EXPECT_EQ(NotInSight(pid, box), "");
        EXPECT_NE(Trim(Shell("xdotool getwindowname " + frame).out).find("has no open file"), std::string::npos)
            << Trim(Shell("xdotool getwindowname " + frame).out);
        EXPECT_TRUE(TypeUntil(pid, box, "key Return", true, [&] {
            return SameWindow(Trim(Shell("xdotool getactivewindow 2>/dev/null").out), frame);
        })) << "the box of the failed Save as did not go; " << Seen();
    }

    std::string really;
    ASSERT_TRUE(TypeUntil(pid, frame, "key --clearmodifiers alt+F4", true, [&] {
        really = FindWindow("Really?");
        return !really.empty();
    })) << "no quit question; " << Seen();

    // One box, the question, which says why.
    std::string question;
    ASSERT_TRUE(TypeUntil(pid, really, "key Return", true, [&] {
        question = FindBox(pid, really);
        return !question.empty();
    })) << "no question; " << Seen();
    EXPECT_EQ(NotInSight(pid, question), "");

    // A key at the question, where its focus is: kept, the program goes on,
    // its window active again.
    int status = -1;
    bool ended = false;
    EXPECT_TRUE(TypeUntil(pid, question, "key space", true, [&] {
        ended = ended || Exited(0, &status);
        return ended || SameWindow(Trim(Shell("xdotool getactivewindow 2>/dev/null").out), frame);
    }));
    ASSERT_FALSE(ended) << "the program ended with " << status;
    const std::string title = Trim(Shell("xdotool getwindowname " + frame + " 2>/dev/null").out);
    EXPECT_NE(title.find("has no open file"), std::string::npos) << title;
}

} // namespace
