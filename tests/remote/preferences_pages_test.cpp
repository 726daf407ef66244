// The preference pages against a temporary configuration: the page base's
// modified state, the bitrate table, the port table, the host lists with
// their rows, and the MIDI page against a scripted MIDI back end.
#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/config.h>
#include <wx/dataview.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/button.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <functional>

#include "GuiTest.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoLog.h"
#include "fake_midi_backend.h"
#include "remote/MidiInterface.h"
#include "remote/preferencesPanelGeneral.h"
#include "remote/preferencesPanelMidi.h"
#include "remote/preferencesPanelOSC.h"

namespace {

// Depth-first search in preorder: each child is tested before its own subtree, and its subtree
// before the next sibling, so the first match in that order is returned. The root itself is never
// tested, and nullptr means no descendant has type T.
template <class T> T* Find(wxWindow* root)
{
    for (wxWindow* child : root->GetChildren()) {
        if (auto* hit = dynamic_cast<T*>(child)) return hit;
        if (T* deeper = Find<T>(child)) return deeper;
    }
    return nullptr;
}

// What a user's pick does: the selection and its event.
void Pick(wxChoice* choice, const wxString& text)
{
    // A programmatic selection sends no wxEVT_CHOICE, so the event a real pick would send is built
    // here with the new selection in its int. This lets the page's handler run as it would for a
    // user.
    choice->SetStringSelection(text);
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetEventObject(choice);
    event.SetInt(choice->GetSelection());
    choice->ProcessWindowEvent(event);
}

// SetValue on a checkbox sends no wxEVT_CHECKBOX, so the event is built and processed by hand,
// with the new state in its int, as a user's click would carry it.
void Tick(wxCheckBox* check, bool on)
{
    check->SetValue(on);
    wxCommandEvent event(wxEVT_CHECKBOX, check->GetId());
    event.SetEventObject(check);
    event.SetInt(on);
    check->ProcessWindowEvent(event);
}

// Writes the cell and then sends wxEVT_DATAVIEW_ITEM_VALUE_CHANGED for that row's item. The page
// therefore sees the change as a user's edit, which marks the page modified and can grow the host
// lists.
void EditRow(wxDataViewListCtrl* list, unsigned row, unsigned column, const wxString& text)
{
    list->SetTextValue(text, row, column);
    wxDataViewEvent edited(wxEVT_DATAVIEW_ITEM_VALUE_CHANGED, list, list->RowToItem(int(row)));
    edited.SetEventObject(list);
    list->ProcessWindowEvent(edited);
}

// Collects what is logged on the GUI thread while it lives.
struct LogCapture : wxLog
{
    // Installs itself as the active log target and keeps the old one, which the destructor
    // restores. Scoping an instance in a block limits the capture to that block.
    LogCapture() { previous = wxLog::SetActiveTarget(this); }
    ~LogCapture() override { wxLog::SetActiveTarget(previous); }
    // Messages are appended with no separator, so an empty text means nothing was logged at any
    // level.
    void DoLogTextAtLevel(wxLogLevel, const wxString& message) override { text += message; }
    wxLog* previous;
    wxString text;
};

class PagesTest : public ::testing::Test
{
protected:
    // Each test starts from a file config whose file has just been removed, and wxConfigBase::Set
    // returns the previous global config, which is deleted here. The application object outlives
    // single tests, so its OSC fields are reset to known values. Scripted() is also reset so that
    // the MessageBox counts in a test cover only that test.
    void SetUp() override
    {
        const wxString file = wxFileName::GetHomeDir() + "/pages.ini";
        wxRemoveFile(file);
        delete wxConfigBase::Set(new wxFileConfig("pages", "", file, "", wxCONFIG_USE_LOCAL_FILE));
        frame = new wxFrame(nullptr, wxID_ANY, "host");
        VeltamoWXApp& app = wxGetApp();
        app.oscEnabled = false;
        app.oscPort = 8000;
        app.oscInputFilters.clear();
        app.oscTargets.clear();
        Scripted().Reset();
    }
    // The OSC server is stopped before the windows go. Destroy on a top-level frame is deferred,
    // so pending events are processed before the config is removed and deleted.
    void TearDown() override
    {
        wxGetApp().StopOSCServer();
        frame->Destroy();
        ProcessEvents();
        delete wxConfigBase::Set(nullptr);
    }
    wxFrame* frame = nullptr;
};

} // namespace

// A fresh page is built for each stored value, so the row only affects what the choice shows at
// construction. The choice always holds 14 entries. Unoffered values, the empty string and "128 "
// with its trailing space all leave the choice with no selection.
TEST_F(PagesTest, BitrateTable)
{
    struct Row {
        const char* stored;
        const char* shown;
    };
    // A stored value that is not offered shows no selection.
    const Row rows[] = {{"64", "64"}, {"128", "128"}, {"320", "320"}, {"32", "32"},
                        {"999", ""},  {"", ""},       {"128 ", ""}};
    for (const Row& row : rows) {
        wxGetApp().recordingBitrate = row.stored;
        // Created on the heap because it is destroyed with Destroy at the end of each pass, not by
        // scope.
        auto* page = new preferencesPanelGeneral(frame);
        auto* choice = Find<wxChoice>(page);
        ASSERT_NE(choice, nullptr);
        EXPECT_EQ(choice->GetCount(), 14u);
        EXPECT_EQ(choice->GetStringSelection(), row.shown) << row.stored;
        EXPECT_FALSE(page->GetApplyButton()->IsEnabled());
        Pick(choice, "256");
        EXPECT_TRUE(page->GetApplyButton()->IsEnabled());
        // Moving the config's current path proves the page writes an absolute key rather than one
        // relative to whatever path is current.
        wxConfigBase::Get()->SetPath("/osctargets"); // written at the root all the same
        ASSERT_TRUE(page->TransferDataFromWindow());
        EXPECT_EQ(wxGetApp().recordingBitrate, "256");
        EXPECT_EQ(wxConfigBase::Get()->Read("/recording_mp3_bitrate", ""), "256");
        page->Destroy();
    }
}

// Modification is tracked by edits, not by comparing values: 128 to 64 and back to 128 still
// leaves the page modified. Applying clears the flag and disables the button.
TEST_F(PagesTest, ApplyRowFollowsEditsAndApplies)
{
    wxGetApp().recordingBitrate = "128";
    preferencesPanelGeneral page(frame);
    wxButton* apply = page.GetApplyButton();
    {
        // A clean page applies nothing and logs nothing.
        LogCapture capture;
        // Sentinel value: if a clean page's transfer wrote anything, this string would be
        // overwritten.
        wxGetApp().recordingBitrate = "untouched";
        EXPECT_TRUE(page.TransferDataFromWindow());
        EXPECT_EQ(wxGetApp().recordingBitrate, "untouched");
        EXPECT_EQ(capture.text, "");
    }
    // Two picks, back to the stored value: still modified, applied once.
    Pick(page.bitrateChoice, "64");
    Pick(page.bitrateChoice, "128");
    EXPECT_TRUE(page.IsModified());
    EXPECT_TRUE(apply->IsEnabled());
    // The Apply click is built by hand like the other events. Its handler transfers the data and
    // resets the modified state.
    wxCommandEvent click(wxEVT_BUTTON, apply->GetId());
    click.SetEventObject(apply);
    apply->ProcessWindowEvent(click);
    EXPECT_EQ(wxGetApp().recordingBitrate, "128");
    EXPECT_FALSE(page.IsModified());
    EXPECT_FALSE(apply->IsEnabled());
    // After applying, the page is clean again, so a second transfer must leave the sentinel alone.
    wxGetApp().recordingBitrate = "untouched";
    EXPECT_TRUE(page.TransferDataFromWindow());
    EXPECT_EQ(wxGetApp().recordingBitrate, "untouched");
}

// The port text is accepted only as plain decimal with no sign, blanks or leading zero, and only
// from 1 to 65535. Numbers that overflow 32 or 64 bits are rejected like any other invalid text.
TEST_F(PagesTest, PortTable)
{
    struct Row {
        const char* text;
        bool valid;
    };
    // Invalid rows cover leading zeros, signs, surrounding blanks, empty text, zero, out-of-range
    // values, letters and numbers too long for an int.
    const Row rows[] = {
        {"8000", true},  {"1", true},       {"65535", true},  {"9001", true},
        {"08000", false}, {"+8000", false}, {" 8000", false}, {"8000 ", false},
        {"", false},      {"0", false},     {"-1", false},    {"65536", false},
        {"abc", false},   {"80a", false},   {"4294967297", false}, {"99999999999999999999", false},
    };
    VeltamoWXApp& app = wxGetApp();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Everything the page reads or writes is reset for each row, so a row's result cannot come
        // from a previous one.
        Scripted().Reset();
        app.oscPort = 7000;
        app.oscEnabled = true;
        // The kept filter host "keep" shows whether the list edit at row 0, column 1 was applied
        // or discarded together with the port.
        app.oscInputFilters = {{"keep", 0, true}};
        // The config is emptied so that HasEntry below sees only what this row's transfer wrote.
        wxConfigBase::Get()->DeleteAll();
        auto* page = new preferencesPanelOSC(frame);
        EXPECT_EQ(page->portText->GetValue(), "7000");
        EXPECT_FALSE(page->IsModified()); // filling the page is no edit
        page->portText->SetValue(row.text);
        Tick(page->enableCheck, false); // so no receiver starts
        page->allowedHostsList->SetTextValue("other", 0, 1);
        EXPECT_TRUE(page->GetApplyButton()->IsEnabled());
        EXPECT_EQ(page->TransferDataFromWindow(), row.valid);
        // The button is disabled after a transfer whether it succeeded or not.
        EXPECT_FALSE(page->GetApplyButton()->IsEnabled());
        if (row.valid) {
            // Valid texts here are plain decimals, so atoi gives the same number the page parsed.
            EXPECT_EQ(app.oscPort, unsigned(atoi(row.text)));
            EXPECT_EQ(wxConfigBase::Get()->ReadLong("/osc_port", 0), atoi(row.text));
            EXPECT_FALSE(wxConfigBase::Get()->ReadBool("/osc_enable", true));
            EXPECT_FALSE(app.oscEnabled);
            EXPECT_EQ(app.oscInputFilters[0].host, "other");
            EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
        } else {
            // Nothing changes: not the flag, the port, the lists or the file.
            EXPECT_EQ(app.oscPort, 7000u);
            EXPECT_TRUE(app.oscEnabled);
            EXPECT_EQ(app.oscInputFilters[0].host, "keep");
            EXPECT_FALSE(wxConfigBase::Get()->HasEntry("/osc_port"));
            // A rejected port gives exactly one message box, and it is the first scripted call
            // since the reset.
            ASSERT_EQ(Scripted().Count("MessageBox"), 1u);
            EXPECT_EQ(Scripted().calls[0].message, "OSC server port invalid!");
            // The next edit enables the button again.
            page->portText->SetValue("7001");
            EXPECT_TRUE(page->GetApplyButton()->IsEnabled());
        }
        // The server is stopped and deferred deletions are processed before the next row builds a
        // new page.
        app.StopOSCServer();
        page->Destroy();
        ProcessEvents();
    }
}

// A port out of range is shown exactly as stored. It is refused on transfer like typed text, and
// entering a valid port then applies it and writes it to the config.
TEST_F(PagesTest, PortOutsideTheRangeChangesNothing)
{
    VeltamoWXApp& app = wxGetApp();
    app.oscPort = 70000; // from a hand-edited configuration
    preferencesPanelOSC page(frame);
    EXPECT_EQ(page.portText->GetValue(), "70000");
    Tick(page.enableCheck, false);
    EXPECT_FALSE(page.TransferDataFromWindow());
    EXPECT_EQ(app.oscPort, 70000u);
    page.portText->SetValue("9000");
    ASSERT_TRUE(page.TransferDataFromWindow());
    EXPECT_EQ(app.oscPort, 9000u);
    EXPECT_EQ(wxConfigBase::Get()->ReadLong("/osc_port", 0), 9000);
}

// Rows are the entries plus one empty row, padded up to five: 3 filters give 5 rows, 6 targets
// give 7. Column 0 holds the active toggle, column 1 the host and, for targets, column 2 the port.
TEST_F(PagesTest, HostListsShowGrowAndRebuild)
{
    VeltamoWXApp& app = wxGetApp();
    app.oscInputFilters = {{"localhost", 0, true}, {"10.0.0.2", 0, false}, {"10.0.0.3", 0, true}};
    for (int i = 0; i < 6; ++i) app.oscTargets.push_back({wxString::Format("h%d", i), 9000 + i, true});
    preferencesPanelOSC page(frame);
    // Five rows at least, always one empty row after the entries.
    EXPECT_EQ(page.allowedHostsList->GetItemCount(), 5);
    EXPECT_EQ(page.targetsList->GetItemCount(), 7);
    EXPECT_EQ(page.allowedHostsList->GetTextValue(1, 1), "10.0.0.2");
    EXPECT_FALSE(page.allowedHostsList->GetToggleValue(1, 0));

    // Filling the last empty row adds another: the list grows past five.
    // Each edit of a list enables "Apply changes".
    wxDataViewListCtrl* allowed = page.allowedHostsList;
    EXPECT_FALSE(page.GetApplyButton()->IsEnabled());
    // Each pass writes into the current last row. With 5 rows, row 4 is filled and a 6th appears,
    // and the passes go on to rows 5, 6 and 7, ending at 9 rows. Row 3, empty from the start, is
    // left in between.
    for (int n = 3; n < 7; ++n)
        EditRow(allowed, unsigned(allowed->GetItemCount() - 1), 1, wxString::Format("10.0.1.%d", n));
    EXPECT_EQ(allowed->GetItemCount(), 9); // the fourth row stays empty in between
    EXPECT_TRUE(page.GetApplyButton()->IsEnabled());

    // Rows the lists take and drop.
    wxDataViewListCtrl* targets = page.targetsList;
    // Traced through transfer: target row 0 keeps port 0, rows 1 and 2 are dropped, row 3 keeps
    // its blanks, rows 4 and 5 stay and the empty row 6 is dropped. That leaves h0, "   ", h4 and
    // h5. Allowed row 0 and the empty rows 3 and 8 are dropped, leaving 6 hosts that end with
    // 10.0.1.6.
    targets->SetTextValue("abc", 0, 2);  // host with a port that is no number: port 0
    targets->SetTextValue("", 1, 2);     // no port: dropped
    targets->SetTextValue("", 2, 1);     // no host: dropped
    targets->SetTextValue("   ", 3, 1);  // blanks are a host
    allowed->SetTextValue("", 0, 1);
    ASSERT_TRUE(page.TransferDataFromWindow());
    ASSERT_EQ(app.oscTargets.size(), 4u);
    EXPECT_EQ(app.oscTargets[0].host, "h0");
    EXPECT_EQ(app.oscTargets[0].port, 0);
    EXPECT_EQ(app.oscTargets[1].host, "   ");
    EXPECT_EQ(app.oscTargets[2].host, "h4");
    EXPECT_EQ(app.oscTargets[2].port, 9004);
    ASSERT_EQ(app.oscInputFilters.size(), 6u);
    EXPECT_EQ(app.oscInputFilters[0].host, "10.0.0.2");
    EXPECT_FALSE(app.oscInputFilters[0].active);
    EXPECT_EQ(app.oscInputFilters[5].host, "10.0.1.6");

    // A target edit alone enables the button too.
    EXPECT_FALSE(page.GetApplyButton()->IsEnabled());
    EditRow(targets, 0, 2, "9100");
    EXPECT_TRUE(page.GetApplyButton()->IsEnabled());
    ASSERT_TRUE(page.TransferDataFromWindow());
    EXPECT_EQ(app.oscTargets[0].port, 9100);
}

TEST_F(PagesTest, OscPageSaysWhoMaySendWithAnEmptyList)
{
    preferencesPanelOSC page(frame);
    bool found = false;
    // Visits every descendant, not only direct children. It is a std::function so the lambda can
    // call itself.
    std::function<void(wxWindow*)> walk = [&](wxWindow* w) {
        for (wxWindow* child : w->GetChildren()) {
            if (child->GetLabel() == "With no host listed, only this computer may send.") found = true;
            walk(child);
        }
    };
    walk(&page);
    EXPECT_TRUE(found);
}

namespace {

// The application's port object on a scripted back end for one test.
class MidiPageTest : public PagesTest
{
protected:
    // The fake is held as a shared pointer so the test can still change the port lists and read
    // the recorded calls after MidiInterface takes ownership of the backend.
    void SetUp() override
    {
        PagesTest::SetUp();
        fake = std::make_shared<FakeMidi>();
        fake->inputPorts = {"Thru", "Keys"};
        fake->outputPorts = {"Pads"};
    }
    void TearDown() override
    {
        // The app's raw pointer is deleted and cleared here so the next test starts with no MIDI
        // object.
        delete wxGetApp().midi;
        wxGetApp().midi = nullptr;
        PagesTest::TearDown();
    }
    void Start(bool on, const char* in, const char* out)
    {
        // Builds the application's MIDI object from the enable flag and the remembered input and
        // output names, on a backend over the shared fake.
        wxGetApp().midi = new MidiInterface(on, in, out, std::make_unique<FakeMidiBackend>(fake));
    }
    static std::vector<wxString> ListOf(wxChoice* choice)
    {
        std::vector<wxString> entries;
        for (unsigned i = 0; i < choice->GetCount(); ++i) entries.push_back(choice->GetString(i));
        return entries;
    }
    std::shared_ptr<FakeMidi> fake;
};

using Entries = std::vector<wxString>;

} // namespace

// When MIDI is off, or on with no input ports, the input choice shows only a placeholder and is
// disabled. When on, "None" comes first, so "Keys" is at selection 2. The page has no Apply
// button.
TEST_F(MidiPageTest, ShowsThePortObject)
{
    struct Row {
        const char* what;
        bool on;
        const char* in;
        std::vector<std::string> inputPorts;
        Entries inputs;
        int inputSelection;
        bool inputEnabled;
        Entries outputs;
        int outputSelection;
    };
    const Row rows[] = {
        {"off", false, "Keys", {"Thru", "Keys"}, {"No inputs available"}, 0, false, {"No outputs available"}, 0},
        {"on with ports", true, "Keys", {"Thru", "Keys"}, {"None", "Thru", "Keys"}, 2, true, {"None", "Pads"}, 0},
        {"on, no input ports", true, "", {}, {"No inputs available"}, 0, false, {"None", "Pads"}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fake->inputPorts = row.inputPorts;
        Start(row.on, row.in, "");
        auto* page = new preferencesPanelMidi(frame);
        EXPECT_EQ(page->enableCheck->GetValue(), row.on);
        EXPECT_EQ(ListOf(page->inputChoice), row.inputs);
        EXPECT_EQ(page->inputChoice->GetSelection(), row.inputSelection);
        EXPECT_EQ(page->inputChoice->IsEnabled(), row.inputEnabled);
        EXPECT_EQ(ListOf(page->outputChoice), row.outputs);
        EXPECT_EQ(page->outputChoice->GetSelection(), row.outputSelection);
        EXPECT_EQ(page->GetApplyButton(), nullptr);
        page->Destroy();
        ProcessEvents();
        delete wxGetApp().midi;
        wxGetApp().midi = nullptr;
    }
}

// Picks take effect immediately. inputIndex is the port's place in the backend list: Keys is at 1
// in {Thru, Keys}, although it is entry 2 of the choice.
TEST_F(MidiPageTest, ChangesActAtOnceAndSwitchingBackReopensThePorts)
{
    Start(true, "", "");
    preferencesPanelMidi page(frame);
    MidiInterface& midi = *wxGetApp().midi;
    Pick(page.inputChoice, "Keys");
    Pick(page.outputChoice, "Pads");
    EXPECT_EQ(midi.inputIndex, 1);
    EXPECT_EQ(midi.GetOutputPortName(), "Pads");
    EXPECT_TRUE(fake->inputOpen);
    EXPECT_FALSE(page.IsModified()); // acted on, nothing left to apply

    // Switching off replaces the choices. Switching on again reopens the chosen ports, and the
    // open calls carry their backend indices 1 and 0.
    Tick(page.enableCheck, false);
    EXPECT_EQ(midi.GetStatus(), 0);
    EXPECT_FALSE(midi.IsWanted());
    EXPECT_EQ(ListOf(page.inputChoice), Entries{"No inputs available"});
    EXPECT_FALSE(page.outputChoice->IsEnabled());

    fake->calls.clear();
    Tick(page.enableCheck, true);
    EXPECT_EQ(midi.GetStatus(), 2);
    EXPECT_TRUE(midi.IsWanted());
    EXPECT_EQ(page.inputChoice->GetStringSelection(), "Keys");
    EXPECT_EQ(page.outputChoice->GetStringSelection(), "Pads");
    EXPECT_NE(std::find(fake->calls.begin(), fake->calls.end(), "in open 1 Veltamo MIDI in"), fake->calls.end());
    EXPECT_NE(std::find(fake->calls.begin(), fake->calls.end(), "out open 0 Veltamo MIDI out"), fake->calls.end());

    // Choosing "None" closes the input, clears its index to -1 and forgets its name, without any
    // message box.
    Pick(page.inputChoice, "None");
    EXPECT_EQ(midi.inputIndex, -1);
    EXPECT_FALSE(fake->inputOpen);
    EXPECT_EQ(midi.GetInputPortName(), "");
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);

    // Switching on where no sequencer runs: the box says so once, the tick
    // goes and MIDI is stored off, the choices stay disabled and no
    // hardware port is asked for.
    Tick(page.enableCheck, false);
    // With creation failing, switching on shows one box, clears the tick and stores MIDI as off.
    // It asks the backend for nothing, and the remembered output name still stays.
    fake->failCreate = true;
    fake->calls.clear();
    Tick(page.enableCheck, true);
    EXPECT_EQ(midi.GetStatus(), 0);
    EXPECT_FALSE(page.enableCheck->GetValue());
    EXPECT_FALSE(midi.IsWanted());
    EXPECT_FALSE(page.inputChoice->IsEnabled());
    EXPECT_TRUE(fake->calls.empty());
    EXPECT_EQ(Scripted().Count("MessageBox"), 1u);
    EXPECT_EQ(midi.GetOutputPortName(), "Pads");
}

// A remembered port that is not there is kept through switching MIDI off
// and on, and reopened by its name once its device is back, wherever the
// device now stands in the list; only choosing "None" forgets it.
TEST_F(MidiPageTest, RememberedPortsSurviveSwitchingOffAndOn)
{
    // Start asks for two ports that are absent, and one message box is expected for each.
    fake->inputPorts = {"Thru"};
    fake->outputPorts = {"Pads"};
    Start(true, "Keys", "Lights"); // neither is there now
    EXPECT_EQ(Scripted().Count("MessageBox"), 2u);
    preferencesPanelMidi page(frame);
    MidiInterface& midi = *wxGetApp().midi;
    auto opened = [&](const std::string& call) {
        return std::find(fake->calls.begin(), fake->calls.end(), call) != fake->calls.end();
    };
    // The calls are cleared between off and on, so only the calls made while reopening remain to
    // be checked.
    auto offAndOn = [&] {
        Tick(page.enableCheck, false);
        fake->calls.clear();
        Tick(page.enableCheck, true);
        EXPECT_EQ(midi.GetStatus(), 2);
    };
    // Each step acts and then states the remembered names, the shown selections and the open calls
    // expected, or "" where no open call may appear.
    struct Step
    {
        const char* what;
        std::function<void()> act;
        const char* inName;
        const char* outName;
        const char* inShown;
        const char* outShown;
        const char* inOpened;  // the open call seen, "" for none
        const char* outOpened;
    };
    // "back in another place" shows that ports are found by name: Keys is now at 0 and Lights at
    // 1, and the open calls use these new indices.
    const Step steps[] = {
        {"missing at start", [] {}, "Keys", "Lights", "None", "None", "", ""},
        {"off and on while missing", offAndOn, "Keys", "Lights", "None", "None", "", ""},
        {"devices back",
         [&] {
             fake->inputPorts = {"Thru", "Keys"};
             fake->outputPorts = {"Lights", "Pads"};
             offAndOn();
         },
         "Keys", "Lights", "Keys", "Lights", "in open 1 Veltamo MIDI in", "out open 0 Veltamo MIDI out"},
        {"open port's device gone",
         [&] {
             fake->inputPorts = {"Thru"};
             fake->outputPorts = {"Pads"};
             offAndOn();
         },
         "Keys", "Lights", "None", "None", "", ""},
        {"back in another place",
         [&] {
             fake->inputPorts = {"Keys", "Thru"};
             fake->outputPorts = {"Pads", "Lights"};
             offAndOn();
         },
         "Keys", "Lights", "Keys", "Lights", "in open 0 Veltamo MIDI in", "out open 1 Veltamo MIDI out"},
        {"None chosen",
         [&] {
             Pick(page.inputChoice, "None");
             Pick(page.outputChoice, "None");
         },
         "", "", "None", "None", "", ""},
        {"off and on after None", offAndOn, "", "", "None", "None", "", ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        fake->calls.clear();
        step.act();
        EXPECT_EQ(midi.GetInputPortName(), step.inName);
        EXPECT_EQ(midi.GetOutputPortName(), step.outName);
        EXPECT_EQ(page.inputChoice->GetStringSelection(), step.inShown);
        EXPECT_EQ(page.outputChoice->GetStringSelection(), step.outShown);
        // A non-empty name needs that exact call. An empty one needs no recorded call that starts
        // with "in open"; rfind from position 0 tests only that prefix.
        if (step.inOpened[0]) EXPECT_TRUE(opened(step.inOpened));
        else EXPECT_TRUE(std::none_of(fake->calls.begin(), fake->calls.end(),
                                      [](const std::string& c) { return c.rfind("in open", 0) == 0; }));
        if (step.outOpened[0]) EXPECT_TRUE(opened(step.outOpened));
        else EXPECT_TRUE(std::none_of(fake->calls.begin(), fake->calls.end(),
                                      [](const std::string& c) { return c.rfind("out open", 0) == 0; }));
    }
}
