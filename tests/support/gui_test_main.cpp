// main() of the GUI tests; see GuiTest.h.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/window.h>
#include <wx/stopwatch.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "GuiTest.h"
#include "app/VeltamoApp.h"

namespace {

ScriptedInteraction* scripted = nullptr;

void AssertionToFailure(const wxString& file, int line, const wxString& func,
                        const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "toolkit assertion \"" << cond.utf8_str().data() << "\" in "
        << func.utf8_str().data() << ": " << msg.utf8_str().data();
}

// The run-queue wait the kernel counts for each thread of this process so
// far, in ns (none where it does not count it), but for a sampler of
// ProcessHeldUp (threads_held_up.h): woken every millisecond, it waits to
// run most of the time on a busy machine, and would keep a wait from ending.
std::map<long, long long> RunQueueWaits()
{
    std::map<long, long long> waits;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            const long tid = std::strtol(e->d_name, nullptr, 10);
            if (tid <= 0) continue;
            const std::string task = "/proc/self/task/" + std::string(e->d_name);
            if (FILE* f = std::fopen((task + "/comm").c_str(), "r")) {
                char name[32] = "";
                const bool sampler = std::fgets(name, sizeof name, f) && std::string(name) == "held-up-sampler\n";
                std::fclose(f);
                if (sampler) continue;
            }
            if (FILE* f = std::fopen((task + "/schedstat").c_str(), "r")) {
                long long onCpu = 0, waited = 0;
                if (std::fscanf(f, "%lld %lld", &onCpu, &waited) == 2) waits[tid] = waited;
                std::fclose(f);
            }
        }
        closedir(d);
    }
    return waits;
}

// The most any thread alive now and at `since` waited to run in between, in ms.
long MostHeldUpMsSince(const std::map<long, long long>& since)
{
    long long most = 0;
    for (const auto& [tid, waited] : RunQueueWaits()) {
        const auto before = since.find(tid);
        if (before != since.end()) most = std::max(most, waited - before->second);
    }
    return long(most / 1000000);
}

} // namespace

ScriptedInteraction& Scripted()
{
    return *scripted;
}

void ProcessEvents()
{
    for (int i = 0; i < 3; ++i) {
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
}

bool RunUntil(const std::function<bool()>& condition, int timeoutMs)
{
    // read at the start and once the time is up: a wait that ends in time
    // costs one reading
    const std::map<long, long long> waitsAtStart = RunQueueWaits();
    wxStopWatch watch;
    long bound = timeoutMs;
    for (;;) {
        ProcessEvents();
        if (condition()) return true;
        if (watch.Time() > bound) {
            bound = timeoutMs + MostHeldUpMsSince(waitsAtStart);
            if (watch.Time() > bound) return condition();
        }
        wxMilliSleep(5);
    }
}

void ProcessEventsFor(int ms)
{
    wxStopWatch watch;
    while (watch.Time() < ms) {
        ProcessEvents();
        wxMilliSleep(5);
    }
}

void ClickInTheMiddle(wxWindow* window)
{
    const wxRect rect = window->GetScreenRect();
    wxUIActionSimulator mouse;
    mouse.MouseMove(rect.GetLeft() + rect.GetWidth() / 2, rect.GetTop() + rect.GetHeight() / 2);
    ProcessEventsFor(100);
    mouse.MouseClick();
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    wxApp::SetInstance(new VeltamoWXApp);
    if (!wxEntryStart(argc, argv)) {
        fprintf(stderr, "gui test main: the toolkit did not start\n");
        return 2;
    }
    wxSetAssertHandler(AssertionToFailure);
    delete wxLog::SetActiveTarget(new VeltamoLogGui);
    scripted = new ScriptedInteraction;
    delete VeltamoInteraction::Set(scripted);

    const int result = RUN_ALL_TESTS();

    // Windows the tests left behind go with the toolkit.
    for (wxWindow* window : wxTopLevelWindows) window->Destroy();
    ProcessEvents();
    wxEntryCleanup();
    return result;
}
