// The main frame's windows under a real X server: placement written at close
// and restored, module panes docked and floating, start-up in full screen or
// maximized. Every test works on a new showdeck file of its own.
#include <wx/richtext/richtextctrl.h>

#include <map>

#include "frame_fixture.h"
#include "modules/show/VeltamoModuleNotepad.h"

namespace {
using namespace frametest;

// Window placement written at close, for the three ways a frame can be left.
TEST_F(FrameTest, GeometryWrittenAtClose)
{
    // Each case names a frame state, a step that brings the frame into it, and the two flags the
    // frame must report afterwards. The flags also choose which placement checks run before and
    // after the close.
    struct Case
    {
        const char* name;
        std::function<void(VeltamoWXframeMain*)> before; // brings the frame into its state
        bool maximized;
        bool fullscreen;
    };
    const std::vector<Case> cases = {
        {"normal", [](VeltamoWXframeMain*) {}, false, false},
        {"maximized",
         [](VeltamoWXframeMain* f) {
             f->Maximize();
             // Maximizing is a request to the window manager, so the test waits until the frame
             // reports the state before checking anything.
             RunUntil([f] { return f->IsMaximized(); });
         },
         true, false},
        {"full screen",
         [](VeltamoWXframeMain* f) {
             f->SetFullscreen(true);
             RunUntil([f] { return f->IsFullScreen(); });
         },
         false, true},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case restarts the fixture by hand so it gets a frame, configuration and showdeck of
        // its own. The first TearDown undoes the SetUp that the test framework already ran.
        TearDown();
        SetUp();
        // A known stored placement, 900 by 640 at 130,90, lets the normal case check that the size
        // survives unchanged up to the close.
        Config()->Write("posx", 130L);
        Config()->Write("posy", 90L);
        Config()->Write("width", 900L);
        Config()->Write("height", 640L);
        MakeFrame(true);
        frame->ShowFrame();
        // Gives the window manager time to map and place the frame before its rectangle is read.
        ProcessEventsFor(200);
        const wxRect shown = frame->GetRect();

        c.before(frame);
        ProcessEventsFor(200);
        if (c.maximized || c.fullscreen) {
            // Entering the state stored the placement the frame had before.
            EXPECT_EQ(Config()->ReadLong("width", -1), shown.width);
            EXPECT_EQ(Config()->ReadLong("height", -1), shown.height);
            EXPECT_EQ(frame->IsMaximized(), c.maximized);
            EXPECT_EQ(frame->IsFullScreen(), c.fullscreen);
            // Marks that the close must leave alone.
            Config()->Write("posx", 1L);
            Config()->Write("posy", 2L);
            Config()->Write("width", 3L);
            Config()->Write("height", 4L);
        }
        const wxRect atClose = frame->GetRect();
        // Read while the frame is still open, so that the lastset entry can be compared with it
        // after the close.
        const wxString path = wxGetApp().showdeckPath;

        // The close is not forced, so the frame's close handling runs. Afterwards the fixture's
        // frame handle must read as empty and the database must be closed.
        frame->Close(false);
        ProcessEvents();
        EXPECT_FALSE(frame);
        EXPECT_FALSE(wxGetApp().database.IsOpen());

        wxConfigBase* config = Config();
        if (c.maximized || c.fullscreen) {
            EXPECT_EQ(config->ReadLong("posx", -1), 1);
            EXPECT_EQ(config->ReadLong("posy", -1), 2);
            EXPECT_EQ(config->ReadLong("width", -1), 3);
            EXPECT_EQ(config->ReadLong("height", -1), 4);
        } else {
            EXPECT_EQ(config->ReadLong("posx", -1), atClose.x);
            EXPECT_EQ(config->ReadLong("posy", -1), atClose.y);
            EXPECT_EQ(config->ReadLong("width", -1), atClose.width);
            EXPECT_EQ(config->ReadLong("height", -1), atClose.height);
            EXPECT_EQ(atClose.GetSize(), wxSize(900, 640));
        }
        // Each default is the opposite of the expected value, so a missing key fails the check
        // instead of passing by chance.
        EXPECT_EQ(config->ReadBool("maximized", !c.maximized), c.maximized);
        EXPECT_EQ(config->ReadBool("fullscreen", !c.fullscreen), c.fullscreen);
        EXPECT_EQ(S(config->Read("lastset", "none")), S(path));
    }
}

// Placement restored from the configuration.
TEST_F(FrameTest, GeometryRestoredFromTheConfiguration)
{
    // Each case lists the keys written to the configuration before the frame is made, the size the
    // frame must get, and whether it must be centred or stand at the given position.
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, long>> stored;
        wxSize size;
        bool centred;
        wxPoint position; // when not centred
    };
    const wxRect screen(0, 0, wxSystemSettings::GetMetric(wxSYS_SCREEN_X),
                        wxSystemSettings::GetMetric(wxSYS_SCREEN_Y));
    // Used when no size is stored: on a 1920 by 1080 screen it is 1720 by 880.
    const wxSize fallback(screen.width - 200, screen.height - 200);
    const std::vector<Case> cases = {
        {"nothing stored", {}, fallback, true, {}},
        {"position without size", {{"posx", 40}, {"posy", 30}}, fallback, false, {40, 30}},
        {"posx without posy", {{"posx", 40}, {"width", 1000}, {"height", 700}}, {1000, 700}, true, {}},
        {"everything", {{"posx", 60}, {"posy", 50}, {"width", 1000}, {"height", 700}}, {1000, 700}, false, {60, 50}},
        {"below the minimum", {{"posx", 10}, {"posy", 10}, {"width", 500}, {"height", 400}}, {800, 600}, false, {10, 10}},
    };
    // The window manager of the test display places the very first window
    // of a process at its own choice; let a throw-away window be that one.
    {
        wxFrame* dummy = new wxFrame(nullptr, wxID_ANY, "dummy", wxPoint(10, 10), wxSize(300, 200));
        dummy->Show();
        ProcessEventsFor(300);
        dummy->Destroy();
        ProcessEvents();
    }
    // The cases show that a stored position is used only when both posx and posy are present. A
    // size below 800 by 600 is raised to that minimum while the stored position is kept.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Only the keys a case lists are written, on top of the new configuration that SetUp gave
        // it.
        for (const auto& kv : c.stored) Config()->Write(kv.first, kv.second);
        MakeFrame(false);
        // Checked before the frame is shown, so the result comes from the frame's own restore
        // logic.
        EXPECT_EQ(frame->GetSize(), c.size);
        if (c.centred) {
            const wxRect area = wxDisplay(0u).GetClientArea();
            // Centred in the client area of the first display; the tolerance of 1 allows for
            // integer halving. For example, an area 1920 wide and a frame 1720 wide give x = 100.
            EXPECT_NEAR(frame->GetPosition().x, area.x + (area.width - c.size.x) / 2, 1);
            EXPECT_NEAR(frame->GetPosition().y, area.y + (area.height - c.size.y) / 2, 1);
        } else {
            EXPECT_EQ(frame->GetPosition(), c.position);
        }
        // The window manager keeps the placement once the frame is on screen.
        const wxRect placed = frame->GetRect();
        frame->ShowFrame();
        ProcessEventsFor(300);
        EXPECT_EQ(frame->GetRect(), placed);
    }
}

TEST_F(FrameTest, OnlyCentredButtonPlayerCannotBeClosed)
{
    MakeFrame(true);
    frame->ShowFrame();
    // After this single add, the test expects the first jplayer module to count as the only
    // centred button player.
    ASSERT_TRUE(Choose(frame->idAddButtonPlayer));
    VeltamoModule* first = ModulesOf("jplayer")[0];

    // Sends a synthetic click on the pane's close button through the docking manager and returns
    // whether a handler vetoed the close.
    auto pressClose = [this](VeltamoModule* module) {
        wxAuiManagerEvent event(wxEVT_AUI_PANE_BUTTON);
        event.SetManager(&frame->dockManager);
        event.SetPane(&frame->dockManager.GetPane(module));
        event.SetButton(wxAUI_BUTTON_CLOSE);
        frame->dockManager.ProcessEvent(event);
        return event.GetVeto();
    };

    // The close is vetoed, one message box explains why, and the pane stays shown.
    EXPECT_TRUE(pressClose(first));
    EXPECT_EQ(Scripted().Count("MessageBox"), 1u);
    EXPECT_EQ(S(Scripted().calls.back().message),
              "Operation not allowed with the only one centered button player in the system!");
    EXPECT_TRUE(frame->dockManager.GetPane(first).IsShown());

    // With a second button player present, the first may be closed: there is no veto, and the
    // message box count stays at one.
    ASSERT_TRUE(Choose(frame->idAddButtonPlayer));
    EXPECT_FALSE(pressClose(first));
    EXPECT_EQ(Scripted().Count("MessageBox"), 1u);
    // Closing a pane clears its tick; the default view does not reopen it.
    EXPECT_FALSE(frame->dockManager.GetPane(first).IsShown());
    EXPECT_FALSE(frame->displayMenu->IsChecked(first->displayMenuId));
    // The menu ticks are refreshed after the default view, so both the pane and its tick are
    // checked against that view.
    frame->LoadDefaultView();
    frame->UpdateModuleMenuChecks();
    EXPECT_FALSE(frame->dockManager.GetPane(first).IsShown());
    EXPECT_FALSE(frame->displayMenu->IsChecked(first->displayMenuId));
}

TEST_F(FrameTest, DefaultViewDocksFloatingModulePanes)
{
    MakeFrame(true);
    frame->ShowFrame();
    ASSERT_TRUE(Choose(frame->idAddClock));
    ASSERT_TRUE(Choose(frame->idAddNotepad));
    VeltamoModule* clock = ModulesOf("clock")[0];
    VeltamoModule* notes = ModulesOf("notepad")[0];
    frame->dockManager.GetPane(clock).Float();
    // The notepad is also hidden, to check that the default view docks a pane without changing
    // whether it is shown.
    frame->dockManager.GetPane(notes).Float().Hide();
    // The pane changes take effect only when the docking manager updates.
    frame->dockManager.Update();
    ProcessEvents();

    frame->LoadDefaultView();
    EXPECT_FALSE(frame->dockManager.GetPane(clock).IsFloating());
    EXPECT_TRUE(frame->dockManager.GetPane(clock).IsShown());
    // The default view docks the clock at the bottom edge.
    EXPECT_EQ(frame->dockManager.GetPane(clock).dock_direction, wxAUI_DOCK_BOTTOM);
    EXPECT_FALSE(frame->dockManager.GetPane(notes).IsFloating());
    EXPECT_FALSE(frame->dockManager.GetPane(notes).IsShown());
    // The mixer's own pane floats: it stays as it is.
    EXPECT_TRUE(frame->dockManager.GetPane(ModulesOf("mixer")[0]).IsFloating());
}

// The frame walks only the windows that ask for idle events: a floating
// pane's frame needs them to dock at the end of a drag and the notepad's
// text to lay itself out; a module's plain windows are left out.
TEST_F(FrameTest, IdleEventsReachOnlyTheWindowsThatNeedThem)
{
    MakeFrame(true);
    frame->ShowFrame();
    ASSERT_TRUE(Choose(frame->idAddClock));
    ASSERT_TRUE(Choose(frame->idAddNotepad));
    VeltamoModule* clock = ModulesOf("clock")[0];
    auto* notes = dynamic_cast<VeltamoModuleNotepad*>(ModulesOf("notepad")[0]);
    ASSERT_NE(notes, nullptr);
    frame->dockManager.GetPane(clock).Float();
    frame->dockManager.Update();
    ProcessEvents();

    wxWindow* floating = frame->dockManager.GetPane(clock).frame;
    ASSERT_NE(floating, nullptr);
    // Each window is paired with whether it must receive idle events.
    const std::vector<std::pair<wxWindow*, bool>> windows = {
        {floating, true}, {notes->richText, true}, {clock, false}, {frame->modulePanel, false}};
    std::map<wxWindow*, int> idles;
    for (const auto& w : windows)
        w.first->Bind(wxEVT_IDLE, [&idles, win = w.first](wxIdleEvent& event) {
            ++idles[win];
            event.Skip();
        });
    // Three idle rounds give every window that asks for idle events several chances to get one.
    for (int i = 0; i < 3; ++i) wxTheApp->ProcessIdle();
    for (const auto& w : windows) EXPECT_EQ(idles[w.first] > 0, w.second) << w.first->GetName();
}

TEST_F(FrameTest, StoredFloatingPanesFloatOnceTheFrameIsShown)
{
    // A showdeck whose layout has one clock floating and shown and one
    // notepad floating and hidden.
    showdeck = CreateShowdeckFile(NewShowdeckPath());
    {
        wxSQLite3Database db;
        db.Open(showdeck);
        db.ExecuteUpdate("DELETE FROM modules;");
        // Three rows are written. The row of unknown type must produce no module: the later count
        // of four covers only the clock, the notepad, the collector and the mixer.
        db.ExecuteUpdate("INSERT INTO modules (type, path, title) VALUES ('clock', '7', 'Time');");
        // The empty title must come back as the notepad's default title when the showdeck is
        // loaded.
        db.ExecuteUpdate("INSERT INTO modules (type, path, title) VALUES ('notepad', '8', '');");
        db.ExecuteUpdate("INSERT INTO modules (type, path, title) VALUES ('nosuchtype', '9', 'x');");
        // The perspective text as the docking manager writes it.
        wxAuiManager scratch;
        wxFrame holder(nullptr, wxID_ANY, "holder");
        scratch.SetManagedWindow(&holder);
        wxWindow* a = new wxWindow(&holder, wxID_ANY);
        wxWindow* b = new wxWindow(&holder, wxID_ANY);
        // The pane names combine type and path, clock_7 and notepad_8, so the loaded modules'
        // panes can be matched to the rows above.
        scratch.AddPane(a, wxAuiPaneInfo().Name("clock_7").Caption("Time").Float().Show());
        scratch.AddPane(b, wxAuiPaneInfo().Name("notepad_8").Caption("Notepad").Float().Hide());
        const wxString perspective = scratch.SavePerspective();
        // The scratch manager is released from the holder frame before the stack objects go away.
        scratch.UnInit();
        wxSQLite3Statement insert =
            db.PrepareStatement("INSERT INTO variables (module, name, value) VALUES (NULL, 'layout', ?);");
        insert.Bind(1, perspective);
        insert.ExecuteUpdate();
        db.Close();
    }

    // The frame is built directly rather than by the fixture, so that it loads this prepared
    // showdeck.
    frame = new VeltamoWXframeMain(nullptr, "Veltamo");
    wxGetApp().mainFrame = frame;
    ASSERT_TRUE(frame->LoadShowdeck(showdeck));
    ASSERT_EQ(ModulesOf("clock").size(), 1u);
    ASSERT_EQ(ModulesOf("notepad").size(), 1u);
    EXPECT_EQ(ModulesOf(wxEmptyString).size(), 4u); // with collector and mixer
    VeltamoModule* clock = ModulesOf("clock")[0];
    VeltamoModule* notes = ModulesOf("notepad")[0];
    EXPECT_EQ(S(clock->GetTitle()), "Time");
    EXPECT_EQ(S(notes->GetTitle()), "Notepad");

    // Not on screen yet: docked for now, hidden, and listed.
    EXPECT_FALSE(frame->dockManager.GetPane(clock).IsFloating());
    EXPECT_FALSE(frame->dockManager.GetPane(clock).IsShown());
    // The clock is listed as to be floated and shown, and the notepad as to be floated and hidden.
    EXPECT_EQ(frame->pendingFloatShown.size(), 1u);
    EXPECT_EQ(frame->pendingFloatHidden.size(), 1u);

    // Showing the frame applies both lists and empties them. The Display menu ticks then follow
    // which panes are shown.
    frame->ShowFrame();
    ProcessEvents();
    EXPECT_TRUE(frame->dockManager.GetPane(clock).IsFloating());
    EXPECT_TRUE(frame->dockManager.GetPane(clock).IsShown());
    EXPECT_TRUE(frame->dockManager.GetPane(notes).IsFloating());
    EXPECT_FALSE(frame->dockManager.GetPane(notes).IsShown());
    EXPECT_TRUE(frame->pendingFloatShown.empty());
    EXPECT_TRUE(frame->pendingFloatHidden.empty());
    EXPECT_TRUE(frame->displayMenu->IsChecked(clock->displayMenuId));
    EXPECT_FALSE(frame->displayMenu->IsChecked(notes->displayMenuId));
}

TEST_F(FrameTest, ScreenshotWithSeveralModulePanes)
{
    Config()->Write("posx", 20L);
    Config()->Write("posy", 20L);
    Config()->Write("width", 1280L);
    Config()->Write("height", 860L);
    MakeFrame(true, true);
    frame->ShowFrame();
    for (long id : {frame->idAddListPlayer, frame->idAddNotepad, frame->idAddFader})
        ASSERT_TRUE(Choose(id));
    frame->ShowInfoMessage("Two tracks could not be opened.");
    frame->Raise();
    // Gives the new panes and the info message time to be drawn before the screen is read.
    ProcessEventsFor(800);

    const wxRect rect = frame->GetScreenRect();
    wxBitmap shot(rect.width, rect.height, 24);
    {
        wxScreenDC screen;
        wxMemoryDC memory(shot);
        // The frame's screen area is copied into a 24-bit bitmap. The scope ends the device
        // contexts before the bitmap is converted.
        memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
    }
    const wxImage image = shot.ConvertToImage();
    std::set<unsigned long> colours;
    // Every seventh pixel in each direction is sampled and its colour packed as red, green and
    // blue into one number. More than eight distinct colours count as drawn content.
    for (int y = 0; y < image.GetHeight(); y += 7)
        for (int x = 0; x < image.GetWidth(); x += 7)
            colours.insert((unsigned long)image.GetRed(x, y) << 16 | image.GetGreen(x, y) << 8 |
                           image.GetBlue(x, y));
    EXPECT_GT(colours.size(), 8u) << "the frame looks empty";

    wxString folder;
    // The picture is saved only when the artifacts folder is set, and the PNG handler is added
    // only if it is not already present.
    if (wxGetEnv("VELTAMO_TEST_ARTIFACTS", &folder)) {
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
        EXPECT_TRUE(image.SaveFile(folder + "/frame_module_panes.png", wxBITMAP_TYPE_PNG));
    }
}

// The start-up sequences of a frame that was left in full screen or maximized.
TEST_F(FrameTest, StartUpHideThenFullScreenOrMaximizeKeepsTheFrameOnScreen)
{
    struct Case
    {
        const char* name;
        bool fullscreen;
    };
    for (const Case& c : {Case{"full screen", true}, Case{"maximized", false}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        MakeFrame(true);
        frame->ShowFrame();
        ProcessEvents();
        // Hides the frame and restores its geometry, then enters full screen or maximizes. The
        // test expects the frame to end up shown and in the chosen state either way.
        frame->Hide();
        frame->RestoreGeometry();
        if (c.fullscreen) {
            // In this branch the test expects entering full screen alone to bring the hidden frame
            // back on screen.
            frame->SetFullscreen(true);
        } else {
            frame->Maximize();
            frame->ShowFrame();
        }
        EXPECT_TRUE(RunUntil([this, &c] {
            return frame->IsShown() && (c.fullscreen ? frame->IsFullScreen() : frame->IsMaximized());
        }));
        // The full-screen tick in the Display menu must match the state the frame was started in.
        EXPECT_EQ(frame->displayMenu->IsChecked(frame->idFullscreen), c.fullscreen);
    }
}

} // namespace
