// A write past the file-size limit a user's shell may set ("ulimit -f"):
// it fails with its error, as a write to a full disk does, and each writer
// takes it as it takes a full disk. Each case runs in a child process
// started the way such a shell starts the program: with the limit, and with
// the system's signal for such a write in its default disposition, which
// ends a process that keeps it.
#include "frame_fixture.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedInteraction.h"
#include "app/VeltamoLog.h"
#include "audio/M3uWriter.h"
#include "test_files.h"

using namespace frametest;

namespace {

const char* const kWriterVariable = "VELTAMO_LIMITED_WRITER";
const char* const kFolderVariable = "VELTAMO_LIMITED_FOLDER";
// No file of the child grows past this.
constexpr rlim_t kLimit = 128 * 1024;
// A show of about 110 KB: one note of 100 KB.
const std::string kStoredNote(100 * 1024, 's');
const char* const kOldList = "#EXTM3U\n#EXTINF:1,old\n/old.mp3\n";

class FileSizeLimit : public FrameTest
{
public:
    // The child's writes, each past the limit.

    // A note typed, then the close: its save fails.
    void SaveTheShow()
    {
        MakeFrame(false);
        ASSERT_TRUE(frame->LoadShowdeck(InFolder("show.showdeck")));
        wxGetApp().notes.push_back(Note{"typed", wxString('t', 256 * 1024)});
        Scripted().Reset();
        Scripted().messageBoxAnswers.push_back(wxNO);
        EXPECT_FALSE(frame->closeShowdeck());
        ProcessEvents();
        ASSERT_EQ(Scripted().Count("MessageBox"), 1u);
        EXPECT_TRUE(Scripted().calls.back().message.StartsWith("The show could not be saved: the disk is full.\n"))
            << S(Scripted().calls.back().message);
        EXPECT_TRUE(frame->showdeckLoaded);
        ASSERT_FALSE(wxGetApp().notes.empty());
        EXPECT_EQ(S(wxGetApp().notes.back().title), "typed");
    }

    void LogALine()
    {
        ASSERT_TRUE(OpenLogFile(InFolder("Veltamo.log")));
        LogToFileOnly("a line past the limit", 1);
        Log("another line past the limit", 0);
        ProcessEvents();
    }

    void ExportAPlaylist()
    {
        const std::vector<M3uEntry> many(4000, M3uEntry{"/music/a rather long name of a track.mp3", "title", 1});
        wxString error;
        EXPECT_FALSE(WriteM3uPlaylist(InFolder("list.m3u"), many, false, &error));
        EXPECT_NE(S(error).find(S(InFolder("list.m3u"))), std::string::npos) << S(error);
    }

private:
    static wxString InFolder(const char* name) { return wxString::FromUTF8(std::getenv(kFolderVariable)) + name; }
};

// What a child writes past the limit: set up by the parent in the folder,
// written (and judged) by the child, then judged by the parent.
struct Writer
{
    const char* name;
    std::function<void(const TempFolder&)> prepare;
    void (FileSizeLimit::*write)();
    std::function<void(const TempFolder&)> after;
};

std::vector<Writer> Writers()
{
    return {
        {"the save of a show",
         [](const TempFolder& folder) {
             const wxString path = folder.Path("show.showdeck");
             ASSERT_EQ(CreateShowdeckFile(path), path);
             wxSQLite3Database db;
             db.Open(path);
             db.ExecuteUpdate("DELETE FROM modules;");
             wxSQLite3Statement note =
                 db.PrepareStatement("INSERT INTO variables (module, name, value) VALUES ('notepad', 'stored', ?);");
             note.Bind(1, wxString(kStoredNote));
             note.ExecuteUpdate();
         },
         &FileSizeLimit::SaveTheShow,
         [](const TempFolder& folder) {
             // The show as it was last saved, whole.
             wxSQLite3Database db;
             db.Open(folder.Path("show.showdeck"), wxEmptyString, WXSQLITE_OPEN_READONLY);
             EXPECT_EQ(S(db.ExecuteQuery("PRAGMA quick_check;").GetAsString(0)), "ok");
             EXPECT_EQ(S(db.ExecuteQuery("SELECT group_concat(value) FROM variables WHERE module='notepad';")
                             .GetAsString(0)),
                       kStoredNote);
         }},
        {"the log",
         [](const TempFolder& folder) { WriteBytes(folder.Path("Veltamo.log"), std::string(kLimit + 4096, 'l')); },
         &FileSizeLimit::LogALine,
         [](const TempFolder& folder) { EXPECT_EQ(ReadBytes(folder.Path("Veltamo.log")).size(), kLimit + 4096); }},
        {"the export of a playlist", [](const TempFolder& folder) { WriteBytes(folder.Path("list.m3u"), kOldList); },
         &FileSizeLimit::ExportAPlaylist,
         [](const TempFolder& folder) {
             EXPECT_EQ(ReadBytes(folder.Path("list.m3u")), kOldList);
             // Nothing beside it: a file left half-written would be a second list.
             EXPECT_EQ(FileDigests(folder).size(), 1u);
         }},
    };
}

// Runs as the child of the test below, one writer per child.
TEST_F(FileSizeLimit, Child)
{
    const char* name = std::getenv(kWriterVariable);
    if (!name) GTEST_SKIP() << "runs only as a child of FileSizeLimit.AWritePastItIsToldAsOnAFullDisk";
    for (const Writer& writer : Writers()) {
        if (std::string(writer.name) != name) continue;
        (this->*writer.write)();
        return;
    }
    FAIL() << "no writer " << name;
}

// The save's failure is told and asked as a full disk's, and the show stays
// with every change; the log goes on without the lines it cannot take; the
// export says it could not write the list and leaves the old one. None of
// them ends the program.
TEST_F(FileSizeLimit, AWritePastItIsToldAsOnAFullDisk)
{
    for (const Writer& writer : Writers()) {
        SCOPED_TRACE(writer.name);
        TempFolder folder;
        writer.prepare(folder);

        // Made before the fork: after it, the child may only call what a
        // signal handler may.
        std::vector<std::string> variables;
        for (char** v = environ; *v; ++v) variables.push_back(*v);
        variables.push_back(std::string(kWriterVariable) + "=" + writer.name);
        variables.push_back(std::string(kFolderVariable) + "=" + S(folder.Path("")));
        std::vector<char*> environment;
        for (std::string& v : variables) environment.push_back(&v[0]);
        environment.push_back(nullptr);
        const struct rlimit limit{kLimit, kLimit};

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(SIGXFSZ, SIG_DFL);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
            execle("/proc/self/exe", "child", "--gtest_filter=FileSizeLimit.Child", static_cast<char*>(nullptr),
                   environment.data());
            _exit(127);
        }
        // Only a hang takes this long.
        int status = 0;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > giveUp) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (WIFSIGNALED(status)) {
            ADD_FAILURE() << "the child ended by signal " << WTERMSIG(status)
                          << (WTERMSIG(status) == SIGXFSZ ? " (file size limit exceeded)" : "");
            continue;
        }
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's checks failed (its output is above)";
        writer.after(folder);
    }
}

} // namespace
