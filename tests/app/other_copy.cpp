// The other copy's side runs as a test of this binary started in a child
// process; it answers one line for each line asked.
#include "other_copy.h"

#include <gtest/gtest.h>

#include <wx/app.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/ShowdeckLock.h"

namespace {

const char* const kServing = "VELTAMO_OTHER_COPY";

std::string Line(FILE* from)
{
    std::string line;
    for (int c; (c = std::fgetc(from)) != EOF && c != '\n';) line += static_cast<char>(c);
    return line;
}

// Runs in the child: holds shows as asked until its requests end.
TEST(OtherCopy, Serves)
{
    if (!std::getenv(kServing)) GTEST_SKIP() << "runs only in the child of an OtherCopy";
    // The locks live in the program's folder of the user, as the copy's do.
    wxTheApp->SetAppName("Veltamo");
    std::vector<std::unique_ptr<ShowdeckLock>> held;
    for (;;) {
        const std::string request = Line(stdin);
        if (request.empty()) return;
        const wxString path = wxString::FromUTF8(request.substr(request.find(' ') + 1).c_str());
        std::string answer = "done";
        if (request.rfind("hold ", 0) == 0) {
            auto lock = std::make_unique<ShowdeckLock>();
            answer = lock->Take(path) ? "taken" : "refused";
            held.push_back(std::move(lock));
        } else if (request.rfind("try ", 0) == 0) {
            ShowdeckLock lock;
            answer = lock.Take(path) ? "taken" : "refused";
        } else if (request == "release") {
            held.clear();
        }
        std::printf("%s\n", answer.c_str());
        std::fflush(stdout);
    }
}

} // namespace

OtherCopy::OtherCopy()
{
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0) return;
    if (pipe(fromChild) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return;
    }
    // Made before the fork: after it, the child may only call what a signal
    // handler may.
    std::vector<std::string> variables;
    for (char** v = environ; *v; ++v) variables.push_back(*v);
    variables.push_back(std::string(kServing) + "=1");
    std::vector<char*> environment;
    for (std::string& v : variables) environment.push_back(&v[0]);
    environment.push_back(nullptr);
    child = fork();
    if (child == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        close(toChild[1]);
        close(fromChild[0]);
        execle("/proc/self/exe", "other copy", "--gtest_filter=OtherCopy.Serves",
               static_cast<char*>(nullptr), environment.data());
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    requests = fdopen(toChild[1], "w");
    answers = fdopen(fromChild[0], "r");
}

OtherCopy::~OtherCopy()
{
    // Its requests end: it lets go of everything and ends.
    if (requests) std::fclose(requests);
    if (answers) std::fclose(answers);
    if (child > 0) waitpid(child, nullptr, 0);
}

std::string OtherCopy::Ask(const std::string& request)
{
    if (!requests || !answers) return "no other copy";
    std::fprintf(requests, "%s\n", request.c_str());
    std::fflush(requests);
    // The test's own lines come first; its answer is the line after them.
    for (std::string line; !(line = Line(answers)).empty() || !std::feof(answers);)
        if (line == "taken" || line == "refused" || line == "done") return line;
    return "ended";
}

bool OtherCopy::Hold(const wxString& path)
{
    return Ask("hold " + std::string(path.utf8_str())) == "taken";
}

bool OtherCopy::CouldTake(const wxString& path)
{
    return Ask("try " + std::string(path.utf8_str())) == "taken";
}

void OtherCopy::Release()
{
    Ask("release");
}
