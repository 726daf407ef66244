// Quitting the built program while a show is open that cannot be written:
// the window manager's close, the question answered with its default (yes),
// the orderly shut-down and the exit, in a process of its own, so that its
// exit status and a crash on the way are seen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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

} // namespace
