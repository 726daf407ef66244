// The action commands in the application under a real X server: boxes
// through the modal seam, InternalOSC reaching a module docked and floating,
// MidiOut on the scripted MIDI back end, HttpRequest against a loopback
// server.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <wx/aui/framemanager.h>
#include <wx/aui/floatpane.h>
#include <wx/log.h>
#include <wx/panel.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../remote/fake_midi_backend.h"
#include "GuiTest.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "app/VeltamoModule.h"
#include "modules/buttons/ButtonActions.h"
#include "modules/buttons/vltButtonController.h"
#include "remote/HttpRequest.h"
#include "remote/MidiInterface.h"

namespace {

// A module that records the commands it gets.
class RecordingModule : public VeltamoModule
{
public:
    RecordingModule(wxWindow* parent, const wxString& moduleType) : VeltamoModule(parent, 0)
    {
        type = moduleType;
    }
    void OnRemoteCommand(RemoteCommand command) override { got.push_back(command); }
    std::vector<RemoteCommand> got;
};

// Collects what is logged on the GUI thread while it lives.
struct LogCapture : wxLog
{
    LogCapture() { previous = wxLog::SetActiveTarget(this); }
    ~LogCapture() override { wxLog::SetActiveTarget(previous); }
    void DoLogTextAtLevel(wxLogLevel, const wxString& message) override { text += message + "\n"; }
    wxLog* previous;
    wxString text;
};

// One-thread HTTP server on a loopback port: records each request line and
// answers 200 with an empty body.
class LoopbackHttp
{
public:
    LoopbackHttp()
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(listener, 8) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port = ntohs(address.sin_port);
        worker = std::thread([this] { Serve(); });
    }
    ~LoopbackHttp()
    {
        stop = true;
        if (worker.joinable()) worker.join();
        close(listener);
    }
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return requests;
    }

    int port = 0;

private:
    void Serve()
    {
        while (!stop) {
            pollfd p{listener, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const int client = accept(listener, nullptr, nullptr);
            if (client < 0) continue;
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd c{client, POLLIN, 0};
                if (poll(&c, 1, 2000) <= 0) break;
                const ssize_t n = read(client, buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, size_t(n));
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                requests.push_back(request.substr(0, request.find("\r\n")));
            }
            const char reply[] = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
            (void)!write(client, reply, sizeof reply - 1);
            close(client);
        }
    }

    int listener = -1;
    std::atomic<bool> stop{false};
    std::thread worker;
    std::mutex mutex;
    std::vector<std::string> requests;
};

class ButtonActionsGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frame = new VeltamoWXframeMain(nullptr, "Veltamo");
        wxGetApp().mainFrame = frame;
        // Routing needs only the flag of a loaded showdeck.
        frame->showdeckLoaded = true;
        Scripted().Reset();
    }
    void TearDown() override
    {
        frame->showdeckLoaded = false;
        frame->Destroy();
        ProcessEvents();
        wxGetApp().mainFrame = nullptr;
    }

    // A module pane with a stand-in notebook, page and button inside.
    wxWindow* ButtonIn(wxWindow* module)
    {
        auto* notebook = new wxPanel(module);
        auto* page = new wxPanel(notebook);
        return new wxPanel(page);
    }

    bool Run(const wxString& actions, wxWindow* button, MidiInterface* midi, wxString& errors)
    {
        ButtonActions::WindowSink sink(button, midi);
        return ButtonActions::Execute(actions, ButtonActions::StartClick, sink, errors);
    }

    VeltamoWXframeMain* frame = nullptr;
};

} // namespace

TEST_F(ButtonActionsGui, BoxesGoThroughTheModalSeam)
{
    wxWindow* button = ButtonIn(frame);
    wxString errors;
    EXPECT_FALSE(Run("1;0;0;UserMessage;Hello\n1;0;0;SendKey;Editor;a\n1;0;0;MidiOut;note_on;1",
                     button, nullptr, errors));
    ASSERT_EQ(Scripted().calls.size(), 3u);
    const char* texts[] = {"Hello", "Action \"SendKey\" not supported on systems other than MSWindows.",
                           "Parameters: 6"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Scripted().calls[i].kind, "MessageBox");
        EXPECT_EQ(Scripted().calls[i].message, texts[i]);
        EXPECT_EQ(Scripted().calls[i].caption, "Message");
        EXPECT_EQ(Scripted().calls[i].style & (wxOK | wxCENTRE), wxOK | wxCENTRE);
    }
    EXPECT_EQ(errors, "Not enough parameters for MidiOut action\n");
}

TEST_F(ButtonActionsGui, InternalOscReachesAModuleDockedAndFloating)
{
    auto* other = new RecordingModule(frame->modulePanel, "pplayer");
    auto* target = new RecordingModule(frame->modulePanel, "pplayer");
    frame->dockManager.AddPane(target, wxAuiPaneInfo().Name("target").Caption("Target").Centre());
    frame->dockManager.Update();
    wxWindow* button = ButtonIn(target);

    wxString errors;
    EXPECT_TRUE(Run("1;0;0;InternalOSC;/pplayer_2/next;0.25", button, nullptr, errors));
    // Queued: the module sees it only after the press has been handled.
    EXPECT_TRUE(target->got.empty());
    ASSERT_TRUE(RunUntil([&] { return !target->got.empty(); }));
    EXPECT_EQ(target->got[0].command, "next");
    EXPECT_EQ(target->got[0].floatValue, 0.25f);

    frame->dockManager.GetPane(target).Float();
    frame->dockManager.Update();
    ASSERT_TRUE(wxDynamicCast(wxGetTopLevelParent(target), wxAuiFloatingFrame));
    EXPECT_TRUE(Run("1;0;0;InternalOSC;/pplayer_2/volume", button, nullptr, errors));
    ASSERT_TRUE(RunUntil([&] { return target->got.size() == 2; }));
    EXPECT_EQ(target->got[1].command, "volume");
    EXPECT_EQ(target->got[1].floatValue, 1.0f);
    EXPECT_TRUE(other->got.empty());
    EXPECT_EQ(errors, "");

    // A window without a grandparent has nowhere to queue.
    auto* lone = new wxPanel(frame);
    EXPECT_FALSE(ButtonActions::QueueInternalOSC(lone, "/pplayer_1/next", 1.0f));
    EXPECT_FALSE(ButtonActions::QueueInternalOSC(button, "pplayer_1/next", 1.0f));
    frame->dockManager.DetachPane(target);
}

TEST_F(ButtonActionsGui, MidiOutSendsOnlyWhileMidiIsOn)
{
    auto state = std::make_shared<FakeMidi>();
    MidiInterface midi(true, "", "", std::make_unique<FakeMidiBackend>(state));
    ASSERT_GT(midi.GetStatus(), 0);
    state->calls.clear();
    wxWindow* button = ButtonIn(frame);

    wxString errors;
    EXPECT_TRUE(Run("1;0;0;MidiOut;note_on;1;60\n1;0;0;MidiOut;note_off;16;A#1;120", button, &midi,
                    errors));
    EXPECT_EQ(state->calls, (std::vector<std::string>{"out send 90 3c 7f", "out send 8f 2e 78"}));
    EXPECT_FALSE(Run("1;0;0;MidiOut;note_on;17;60", button, &midi, errors));
    EXPECT_EQ(state->calls.size(), 2u);
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);

    midi.Close();
    state->calls.clear();
    errors.clear();
    EXPECT_TRUE(Run("1;0;0;MidiOut;note_on;1;60", button, &midi, errors));
    EXPECT_TRUE(Run("1;0;0;MidiOut;note_on;1;60", button, nullptr, errors));
    EXPECT_TRUE(state->calls.empty());
    EXPECT_EQ(errors, "");
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
}

TEST_F(ButtonActionsGui, HttpRequestReachesALoopbackServer)
{
    LoopbackHttp server;
    ASSERT_GT(server.port, 0);
    wxWindow* button = ButtonIn(frame);
    wxString errors;
    const wxString url = wxString::Format("http://127.0.0.1:%d/cue?scene=2&go=1", server.port);
    EXPECT_TRUE(Run("1;0;0;HttpRequest;" + url, button, nullptr, errors));
    ASSERT_TRUE(RunUntil([&] { return !server.Requests().empty(); }));
    EXPECT_EQ(server.Requests()[0], "GET /cue?scene=2&go=1 HTTP/1.1");

    // A request that cannot start leaves a status line without the password.
    LogCapture capture;
    EXPECT_TRUE(Run("1;0;0;HttpRequest;ftp://user:secret@127.0.0.1/file", button, nullptr, errors));
    ProcessEvents();
    EXPECT_NE(capture.text.Find("Error on starting vltHttpRequestThread for request "
                                "'ftp://127.0.0.1/file'"),
              wxNOT_FOUND)
        << capture.text;
    EXPECT_EQ(capture.text.Find("secret"), wxNOT_FOUND);
    EXPECT_EQ(errors, "");
    EXPECT_TRUE(HttpRequests::WaitForAll(10000));
}

TEST_F(ButtonActionsGui, LinesStopWhenTheButtonGoesAwayDuringABox)
{
    wxWindow* button = ButtonIn(frame);
    auto state = std::make_shared<FakeMidi>();
    MidiInterface midi(true, "", "", std::make_unique<FakeMidiBackend>(state));
    state->calls.clear();
    ButtonActions::WindowSink sink(button, &midi);
    // The box's modal loop is where the show could be closed.
    struct ClosingSink : ButtonActions::Sink
    {
        ButtonActions::WindowSink& real;
        wxWindow* button;
        ClosingSink(ButtonActions::WindowSink& real, wxWindow* button) : real(real), button(button) {}
        void ShowMessage(const wxString& text) override
        {
            real.ShowMessage(text);
            delete button;
        }
        void StartHttpRequest(const wxString& url) override { real.StartHttpRequest(url); }
        void SendInternalOSC(const wxString& a, float v) override { real.SendInternalOSC(a, v); }
        void SendMidiOut(const wxString& t) override { real.SendMidiOut(t); }
        bool Alive() const override { return real.Alive(); }
    } closing(sink, button);
    wxString errors;
    EXPECT_TRUE(ButtonActions::Execute("1;0;0;UserMessage;bye\n1;0;0;MidiOut;note_on;1;60", 0,
                                       closing, errors));
    EXPECT_EQ(Scripted().Count("MessageBox"), 1u);
    EXPECT_TRUE(state->calls.empty());
}

TEST_F(ButtonActionsGui, PressesOnAButtonWithoutFileRunItsStartLines)
{
    auto* module = new RecordingModule(frame->modulePanel, "pplayer");
    auto* notebook = new wxPanel(module);
    auto* page = new wxPanel(notebook);
    auto* button = new vltButtonController(page, wxID_ANY, nullptr);
    auto state = std::make_shared<FakeMidi>();
    MidiInterface midi(true, "", "", std::make_unique<FakeMidiBackend>(state));
    state->calls.clear();
    struct UseMidi
    {
        MidiInterface* before = wxGetApp().midi;
        explicit UseMidi(MidiInterface* m) { wxGetApp().midi = m; }
        ~UseMidi() { wxGetApp().midi = before; }
    } useMidi(&midi);

    ButtonData record;
    record.actions = "1;0;0;InternalOSC;/pplayer_1/next\n"
                     "1;0;0;MidiOut;note_on;2;C3;90\n"
                     "0;1;1;UserMessage;not on a start\n"
                     "1;0;0;Bogus\n";
    button->SetData(record);
    ASSERT_FALSE(button->IsLoaded());
    button->OnPress(false);
    button->OnPress(false);
    ProcessEvents();
    ASSERT_EQ(module->got.size(), 2u);
    EXPECT_EQ(module->got[1].command, "next");
    EXPECT_EQ(module->got[1].floatValue, 1.0f);
    EXPECT_EQ(state->calls, (std::vector<std::string>{"out send 91 3c 5a", "out send 91 3c 5a"}));
    // One box per press with every failing line of it.
    ASSERT_EQ(Scripted().Count("MessageBox"), 2u);
    EXPECT_EQ(Scripted().calls[0].caption, "Error executing actions");
    EXPECT_EQ(Scripted().calls[0].message,
              "Unknown command (parameter 4) on executing action: 1;0;0;Bogus\n");

    wxString errors;
    EXPECT_TRUE(button->ExecuteActions(ButtonActions::TrackEnd, errors));
    EXPECT_EQ(Scripted().calls.back().message, "not on a start");
    EXPECT_EQ(errors, "");
}
