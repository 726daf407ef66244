// The broadcaster module without a server: its controls, stored rows,
// source list, settings dialog, the texts it sends and the status texts it
// makes of the workers' reports.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/wxsqlite3.h>

#include <map>

#include "GuiTest.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoDatabase.h"
#include "audio/AudioChannelConfig.h"
#include "audio/VeltamoAudio.h"
#include "audio/vltAudioOutput.h"
#include "broadcast/VeltamoModuleCaster.h"
#include "broadcast/VeltamoModuleMetaCollector.h"
#include "broadcast/core/CastLink.h"

namespace {

// Turns a wxString into UTF-8 bytes, so comparisons with string literals and gtest failure
// messages show the real characters, non-ASCII ones included.
std::string S(const wxString& text)
{
    return std::string(text.utf8_str());
}

// Each test gets its own show database and a top-level frame that parents every broadcaster it
// makes. TearDown destroys the frame and lets its events run before deleting the app's outputs, so
// the broadcasters, which hold output pointers, are gone before the outputs they point at.
class CasterModule : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { InitAudioSystem(); }

    void SetUp() override
    {
        // Resets the scripted dialog answers, so an answer queued by an earlier test cannot be
        // used here.
        Scripted().Reset();
        VeltamoWXApp& app = wxGetApp();
        // The counter is incremented before it is used, so the files are caster1, caster2 and so
        // on, one per test. Rows stored by one test therefore never load in another, even when
        // tests repeat.
        static int counter = 0;
        app.database.Open(CreateShowdeckFile(wxGetHomeDir() + wxString::Format("/caster%d", ++counter)));
        frame = new wxFrame(nullptr, wxID_ANY, "casters");
    }
    void TearDown() override
    {
        // Destroy only schedules the deletion; processing events afterwards actually deletes the
        // frame and its child broadcasters.
        frame->Destroy();
        ProcessEvents();
        VeltamoWXApp& app = wxGetApp();
        // The app's output list holds raw pointers that this fixture created in AddOutputs, so it
        // deletes them here.
        for (vltAudioOutput* o : app.outputs) delete o;
        app.outputs.clear();
        ProcessEvents();
        app.database.Close();
        // A test may point the app at a collector whose parent was the frame destroyed above;
        // clearing the pointer keeps the next test from reaching a deleted window.
        app.metaCollector = nullptr;
    }

    // Adds one output per name on the dummy driver, using the name as both captions; the names are
    // what the broadcaster's source list shows.
    void AddOutputs(std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            AudioChannelConfig c;
            c.driver = "dummy";
            c.uuid = "dummy";
            c.caption = c.devicecaption = name;
            vltAudioOutput* o = new vltAudioOutput(name);
            wxGetApp().outputs.push_back(o);
            EXPECT_TRUE(o->Init(c, true));
        }
    }

    // Loads the stored rows right after construction, as the program does. The module key comes
    // from the id: 7 gives "caster_7".
    VeltamoModuleCaster* Make(int id = 7)
    {
        auto* caster = new VeltamoModuleCaster(frame, id);
        caster->LoadModuleData();
        return caster;
    }

    // Collects the rows into a map, so the comparison ignores their order; if a name came twice,
    // the later value would win.
    std::map<wxString, wxString> Rows(VeltamoModuleCaster* caster)
    {
        std::map<wxString, wxString> rows;
        for (const ModuleSettingRow& r : caster->ReadSettingRows()) rows[r.name] = r.value;
        return rows;
    }

    // Searches the tree depth first in pre-order and returns the first window that matches. A
    // predicate that always returns false makes this a walk over every descendant, which the
    // dialog tests use to collect controls.
    static wxWindow* Find(wxWindow* in, const std::function<bool(wxWindow*)>& match)
    {
        for (wxWindow* child : in->GetChildren()) {
            if (match(child)) return child;
            if (wxWindow* deeper = Find(child, match)) return deeper;
        }
        return nullptr;
    }
    // Matches the label text exactly, colon included.
    static wxStaticText* Label(wxWindow* in, const wxString& text)
    {
        return dynamic_cast<wxStaticText*>(
            Find(in, [&](wxWindow* w) { return dynamic_cast<wxStaticText*>(w) && w->GetLabel() == text; }));
    }

    wxFrame* frame = nullptr;
};

TEST_F(CasterModule, NewBroadcasterStartsIdleWithTheFirstOutput)
{
    AddOutputs({"Main", "Booth", "Web"});
    VeltamoModuleCaster* caster = Make();
    EXPECT_EQ(caster->GetModuleKey(), "caster_7");
    EXPECT_NE(Label(caster, "Source:"), nullptr);
    ASSERT_EQ(caster->sourceChoice->GetCount(), 3u);
    EXPECT_EQ(caster->sourceChoice->GetString(2), "Web");
    EXPECT_EQ(caster->sourceChoice->GetSelection(), 0);
    EXPECT_EQ(caster->sourceOutput, wxGetApp().outputs[0]);
    EXPECT_EQ(caster->statusText->GetLabel(), "");
    EXPECT_EQ(caster->infoBox->GetStaticBox()->GetLabel(), "icecast2: ");
    EXPECT_EQ(caster->startStopButton->GetLabel(), "Start");
    EXPECT_TRUE(caster->startStopButton->IsEnabled());
    EXPECT_TRUE(caster->sourceChoice->IsEnabled());
    EXPECT_TRUE(caster->timer.IsRunning());

    // Saves before reading, so the rows checked are the defaults the new broadcaster writes, such
    // as rate 128 and mixerchannel 0.
    caster->SaveModuleData(false);
    const std::map<wxString, wxString> expected = {
        {"type", "icecast2"}, {"server", ""}, {"port", ""},   {"mount", ""},  {"pass", ""},   {"rate", "128"},
        {"name", ""},         {"url", ""},    {"genre", ""},  {"desc", ""},   {"public", "0"}, {"mixerchannel", "0"}};
    EXPECT_EQ(Rows(caster), expected);

    // idle ticks say so
    wxTimerEvent tick(caster->timer);
    // Sends the timer event directly instead of waiting for the timer, so the idle status text is
    // checked at once.
    caster->ProcessWindowEvent(tick);
    wxString shown = caster->statusText->GetLabel();
    shown.Replace("\n", " ");  // wrapped to the pane's width
    EXPECT_EQ(shown, "Streamer service not running.");
}

// Each case stores a mixerchannel text and the number of outputs present at load. "2" with three
// outputs selects 2, but with two outputs index 2 does not exist and the first is taken. " +1x"
// reads as 1 despite the blank, sign and trailing letters, while "junk" and "-1" fall back to 0.
// The quotes in server and password check that stored texts come back unchanged.
TEST_F(CasterModule, StoredRowsComeBack)
{
    AddOutputs({"Main", "Booth", "Web"});
    struct Case
    {
        const char* mixerchannel;
        int outputs;  // outputs left when loading
        int selected;
    };
    const Case cases[] = {{"2", 3, 2}, {"2", 2, 0}, {" +1x", 3, 1}, {"junk", 3, 0}, {"-1", 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mixerchannel);
        ModuleSettingRow rowsIn[] = {{"type", "shoutcast2"}, {"server", "host 'x'"}, {"port", "8000"},
                                     {"mount", "1"},         {"pass", "pa'ss\"w"},   {"rate", "192"},
                                     {"public", "1"},        {"other", "ignored"},   {"mixerchannel", c.mixerchannel}};
        VeltamoModule::WriteSettingRows(wxGetApp().database, "caster_9",
                                        std::vector<ModuleSettingRow>(std::begin(rowsIn), std::end(rowsIn)), false);
        // Drops outputs from the end down to the case's count before loading; the end of the loop
        // adds "Web" back, so every case starts from the same three names.
        while (static_cast<int>(wxGetApp().outputs.size()) > c.outputs) {
            delete wxGetApp().outputs.back();
            wxGetApp().outputs.pop_back();
        }
        VeltamoModuleCaster* caster = Make(9);
        const CasterSettings s = caster->GetSettings();
        EXPECT_EQ(s.type, "shoutcast2");
        EXPECT_EQ(s.server, "host 'x'");
        EXPECT_EQ(s.pass, "pa'ss\"w");
        EXPECT_EQ(s.rate, "192");
        EXPECT_TRUE(s.isPublic);
        EXPECT_EQ(caster->sourceChoice->GetSelection(), c.selected);
        EXPECT_EQ(caster->sourceOutput, wxGetApp().outputs[c.selected]);
        EXPECT_EQ(caster->infoBox->GetStaticBox()->GetLabel(), "shoutcast2: host 'x'");
        // The caster is deleted before the next case, which makes another one with the same id.
        caster->Destroy();
        ProcessEvents();
        if (c.outputs < 3) AddOutputs({"Web"});
    }
}

TEST_F(CasterModule, SourceListFollowsTheOutputs)
{
    AddOutputs({"Main", "Booth", "Web"});
    VeltamoModuleCaster* caster = Make();
    // choosing in the list
    caster->sourceChoice->SetSelection(1);
    wxCommandEvent chosen(wxEVT_CHOICE, caster->sourceChoiceId);
    chosen.SetInt(1);
    chosen.SetEventObject(caster->sourceChoice);
    caster->sourceChoice->ProcessWindowEvent(chosen);
    EXPECT_EQ(caster->sourceOutput, wxGetApp().outputs[1]);
    // another output going keeps the source
    delete wxGetApp().outputs[0];
    wxGetApp().outputs.erase(wxGetApp().outputs.begin());
    // After "Main" goes, the rebuilt list keeps "Booth" selected, now at index 0, instead of
    // keeping the old index.
    caster->UpdateSourceList(0);
    EXPECT_EQ(caster->sourceChoice->GetSelection(), 0);
    EXPECT_EQ(caster->sourceChoice->GetStringSelection(), "Booth");
    EXPECT_EQ(caster->ValidSourceOutput(), wxGetApp().outputs[0]);
    // the source going: it counts as none at once, the rebuilt list takes the first
    delete wxGetApp().outputs[0];
    wxGetApp().outputs.erase(wxGetApp().outputs.begin());
    // Right after the source is deleted and before any rebuild, ValidSourceOutput already reports
    // none.
    EXPECT_EQ(caster->ValidSourceOutput(), nullptr);
    caster->UpdateSourceList(0);
    EXPECT_EQ(caster->sourceChoice->GetCount(), 1u);
    EXPECT_EQ(caster->sourceOutput, wxGetApp().outputs[0]);
    // no output at all: Start has nothing to send and stays idle
    delete wxGetApp().outputs[0];
    wxGetApp().outputs.clear();
    caster->UpdateSourceList(0);
    EXPECT_EQ(caster->sourceOutput, nullptr);
    // With no output the Start press makes no encoder, and the button stays enabled and labelled
    // Start.
    wxCommandEvent press(wxEVT_BUTTON, caster->startStopButtonId);
    caster->ProcessWindowEvent(press);
    EXPECT_EQ(caster->GetEncoder(), 0u);
    EXPECT_TRUE(caster->startStopButton->IsEnabled());
    EXPECT_EQ(caster->startStopButton->GetLabel(), "Start");
}

// The settings dialog comes up sized so that every control reads, its two
// buttons labelled in full: the first time as every time, from a pane that
// is shown or one that is hidden in the program's window.
TEST_F(CasterModule, DialogIsSizedToBeReadEveryTime)
{
    AddOutputs({"Main"});
    struct Case
    {
        const char* name;
        bool paneShown;
    };
    const Case cases[] = {
        {"the first time, its pane shown", true},
        {"again, its pane shown", true},
        {"its pane hidden", false},
    };
    // A fixed, shown frame gives the broadcaster a real place on screen, so the "shown pane" cases
    // check sizes of a visible parent.
    frame->SetSize(wxRect(200, 150, 500, 400));
    frame->Show();
    ProcessEvents();
    VeltamoModuleCaster* caster = Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Shown or hidden per case; the third case opens the dialog from a hidden pane.
        caster->Show(c.paneShown);
        bool asked = false;
        // The queued answer gets the dialog instead of a modal loop, and the int it returns
        // becomes the dialog's result.
        Scripted().modalAnswers.push_back([&](wxDialog& dialog) {
            asked = true;
            // Shown as the modal loop shows it, so the sizes are those the
            // operator sees.
            dialog.Show();
            EXPECT_TRUE(RunUntil([&] { return dialog.IsShownOnScreen(); }));
            // Until the toolkit has settled the size: the client area then
            // holds what the controls need.
            EXPECT_TRUE(RunUntil([&] {
                // The client area must reach at least the sizer's minimum size in both directions.
                const wxSize least = dialog.GetSizer()->GetMinSize(), client = dialog.GetClientSize();
                return client.x >= least.x && client.y >= least.y;
            })) << dialog.GetClientSize().x << "x" << dialog.GetClientSize().y;
            ProcessEvents();
            std::vector<wxWindow*> controls;
            // Used only to collect: the predicate always answers false, so every descendant is
            // visited.
            Find(&dialog, [&](wxWindow* w) {
                if (dynamic_cast<wxButton*>(w) || dynamic_cast<wxTextCtrl*>(w) || dynamic_cast<wxChoice*>(w) ||
                    dynamic_cast<wxCheckBox*>(w) || dynamic_cast<wxStaticText*>(w))
                    controls.push_back(w);
                return false;
            });
            size_t buttons = 0;
            for (wxWindow* w : controls) {
                // Hidden controls are skipped because the dialog hides fields that do not belong
                // to the chosen server type.
                if (!w->IsShown()) continue;
                const std::string what = S(w->GetLabel()) + " " + S(w->GetClassInfo()->GetClassName());
                const wxSize best = w->GetBestSize();
                const wxSize size = w->GetSize();
                EXPECT_GE(size.x, best.x) << what;
                EXPECT_GE(size.y, best.y) << what;
                // Every visible control must lie wholly inside the client area, so nothing is cut
                // off at the dialog's edges.
                EXPECT_TRUE(wxRect(dialog.GetClientSize()).Contains(wxRect(w->GetPosition(), size))) << what;
                if (auto* button = dynamic_cast<wxButton*>(w)) {
                    ++buttons;
                    // Mnemonic markers are stripped before measuring; the button must be strictly
                    // wider and taller than its text.
                    const wxSize text = button->GetTextExtent(wxStripMenuCodes(button->GetLabel()));
                    EXPECT_GT(size.x, text.x) << what;
                    EXPECT_GT(size.y, text.y) << what;
                }
            }
            EXPECT_EQ(buttons, 2u);
            dialog.Hide();
            // Cancelling leaves the settings as they were, so every case opens the same dialog.
            return int(wxID_CANCEL);
        });
        wxCommandEvent press(wxEVT_BUTTON, caster->settingsButtonId);
        caster->ProcessWindowEvent(press);
        EXPECT_TRUE(asked);
    }
}

TEST_F(CasterModule, DialogAdaptsToTheServerTypeAndStoresTrimmedTexts)
{
    AddOutputs({"Main"});
    VeltamoModuleCaster* caster = Make();
    // An unknown type and a rate that is not among the offered ones: the dialog opens on the first
    // type, and after OK the rate is stored as 128.
    caster->settings.type = "something else";
    caster->settings.rate = "100";
    std::map<std::string, bool> localShown;
    wxString mountLabels;
    Scripted().modalAnswers.push_back([&](wxDialog& dialog) {
        EXPECT_EQ(dialog.GetTitle(), "Broadcaster settings");
        auto* type = dynamic_cast<wxChoice*>(dialog.FindWindow(caster->serverTypeChoiceId));
        EXPECT_EQ(type->GetSelection(), 0);  // an unknown stored type opens on Icecast 2
        // Acts like a user's pick: it sets the selection and sends the event, so the dialog's
        // handler shows or hides the fields for that type.
        auto choose = [&](int index) {
            type->SetSelection(index);
            wxCommandEvent e(wxEVT_CHOICE, caster->serverTypeChoiceId);
            e.SetInt(index);
            e.SetEventObject(type);
            type->ProcessWindowEvent(e);
        };
        auto mountLabel = [&]() -> wxString {
            for (const char* l : {"Mount point:", "Stream id:"})
                if (wxStaticText* t = Label(&dialog, l); t && t->IsShown()) return l;
            return "hidden";
        };
        // Index 1 labels the field "Stream id:", index 2 hides it, and index 0 (Icecast 2) calls
        // it "Mount point:". Index 3 is the type stored as "local", whose visible labels are
        // collected next.
        choose(1);
        mountLabels += mountLabel() + "|";
        choose(2);
        mountLabels += mountLabel() + "|";
        choose(0);
        mountLabels += mountLabel() + "|";
        choose(3);
        for (const char* label : {"Server type:", "Server:", "Port:", "Source password:", "Bitrate:",
                                  "Stream name:", "Stream url:", "Genre:", "Description:"})
            localShown[label] = Label(&dialog, label) && Label(&dialog, label)->IsShown();
        localShown["Public"] = Find(&dialog, [](wxWindow* w) {
                                   return dynamic_cast<wxCheckBox*>(w) && w->GetLabel() == "Public";
                               })->IsShown();
        // texts typed with blanks around them
        std::vector<wxTextCtrl*> fields;
        Find(&dialog, [&](wxWindow* w) {
            if (auto* t = dynamic_cast<wxTextCtrl*>(w)) fields.push_back(t);
            return false;
        });
        // Eight text fields, matching the eight texts checked after OK. Each gets blanks and a tab
        // around "x<i>", so the trimming on OK can be seen.
        EXPECT_EQ(fields.size(), 8u);
        for (size_t i = 0; i < fields.size(); ++i) fields[i]->ChangeValue(wxString::Format("  x%zu \t", i));
        return int(wxID_OK);
    });
    wxCommandEvent press(wxEVT_BUTTON, caster->settingsButtonId);
    caster->ProcessWindowEvent(press);

    EXPECT_EQ(mountLabels, "Stream id:|hidden|Mount point:|");
    const std::map<std::string, bool> expectedLocal = {
        {"Server type:", true}, {"Server:", false}, {"Port:", true},         {"Source password:", false},
        {"Bitrate:", true},     {"Stream name:", true}, {"Stream url:", false}, {"Genre:", false},
        {"Description:", false}, {"Public", false}};
    EXPECT_EQ(localShown, expectedLocal);
    const CasterSettings s = caster->GetSettings();
    EXPECT_EQ(s.type, "local");
    EXPECT_EQ(s.rate, "128");  // no offered rate was selected
    for (const wxString& text : {s.server, s.port, s.mount, s.pass, s.name, s.url, s.genre, s.desc}) {
        EXPECT_TRUE(text.StartsWith("x")) << S(text);
        EXPECT_FALSE(text.EndsWith(" ") || text.EndsWith("\t")) << S(text);
    }
    EXPECT_EQ(caster->infoBox->GetStaticBox()->GetLabel(), "local: " + s.server);

    // Cancel changes nothing but the label is refreshed all the same
    caster->settings.server = "changed behind";
    caster->ProcessWindowEvent(press);
    EXPECT_EQ(caster->GetSettings().type, "local");
    EXPECT_EQ(caster->infoBox->GetStaticBox()->GetLabel(), "local: changed behind");
}

TEST_F(CasterModule, CollectorHandsEveryTrackToItsBroadcasters)
{
    AddOutputs({"Main"});
    // The collector is made and set in the app before the broadcasters, and its list then holds
    // both in the order they were made.
    auto* collector = new VeltamoModuleMetaCollector(frame, 1);
    collector->useItunes = false;
    wxGetApp().metaCollector = collector;
    VeltamoModuleCaster* first = Make(1);
    VeltamoModuleCaster* second = Make(2);
    EXPECT_EQ(collector->casters, (std::vector<VeltamoModuleCaster*>{first, second}));
    // The data reaches the broadcasters only once events are processed.
    collector->SetData("Band", "Song");
    ProcessEvents();
    EXPECT_EQ(first->metaData.title, "Song");
    EXPECT_EQ(second->metaData.artist, "Band");
    // A destroyed broadcaster leaves the collector's list, so the next track goes only to the
    // remaining one.
    first->Destroy();
    ProcessEvents();
    EXPECT_EQ(collector->casters, std::vector<VeltamoModuleCaster*>{second});
    // An empty artist still hands on the title.
    collector->SetData("", "Next");
    ProcessEvents();
    EXPECT_EQ(second->metaData.title, "Next");
}

// For icecast2, an empty mount or a bare "/" gives "/stream", a mount without a slash gets one,
// and leading slashes collapse to one, so "//a/b" gives "/a/b". For shoutcast2 the mount becomes
// ",id" with 1 when empty; shoutcast and unknown types ignore it.
TEST(CasterTexts, ServerAddresses)
{
    struct Case
    {
        const char* type;
        const char* mount;
        const char* address;
    };
    const Case cases[] = {{"icecast2", "", "h:8000/stream"},   {"icecast2", "live", "h:8000/live"},
                          {"icecast2", "/live", "h:8000/live"}, {"icecast2", "//a/b", "h:8000/a/b"},
                          {"icecast2", "/", "h:8000/stream"},
                          {"shoutcast2", "1", "h:8000,1"},     {"shoutcast2", "", "h:8000,1"},
                          {"shoutcast", "live", "h:8000"},     {"other", "live", "h:8000"}};
    for (const Case& c : cases) {
        CasterSettings s;
        s.type = c.type;
        s.server = "h";
        s.port = "8000";
        s.mount = c.mount;
        EXPECT_EQ(VeltamoModuleCaster::ServerAddress(s), c.address) << c.type << " " << c.mount;
    }
}

// " - " joins artist and title only when both are present, and the stream title is not escaped.
TEST(CasterTexts, TitlesAndDocuments)
{
    struct Case
    {
        const char* artist;
        const char* title;
        const char* streamTitle;
    };
    const Case cases[] = {
        {"A & B", "It's", "A & B - It's"}, {"", "Only", "Only"}, {"Solo", "", "Solo"}, {"", "", ""}};
    for (const Case& c : cases) {
        TrackMetaData d;
        d.artist = c.artist;
        d.title = c.title;
        EXPECT_EQ(VeltamoModuleCaster::StreamTitle(d), c.streamTitle);
    }
    TrackMetaData d;
    d.artist = "A & B";
    d.title = "It's";
    // The album mixes a non-ASCII letter, a control character and quotes. The expected document
    // drops the control character, escapes the brackets and quotes, and keeps the letter as UTF-8.
    d.album = wxString::FromUTF8("<Caf\xC3\xA9>") + wxUniChar(0x1) + "\"x\"";
    CasterSettings s;
    s.name = "Radio";
    s.url = "http://r.example/?a=1&b=2";
    const wxString doc = VeltamoModuleCaster::MetaDocument(d, s);
    // The text inside TENC is not compared; only what comes before and after it is.
    EXPECT_TRUE(doc.StartsWith(wxString::FromUTF8("<?xml version=\"1.0\" encoding=\"UTF-8\" ?><metadata><TIT2>"
                                                  "It&apos;s</TIT2><TPE1>A &amp; B</TPE1>"
                                                  "<TALB>&lt;Caf\xC3\xA9&gt;&quot;x&quot;</TALB><TENC>")))
        << S(doc);
    EXPECT_TRUE(doc.EndsWith("</TENC><TRSN>Radio</TRSN><WORS>http://r.example/?a=1&amp;b=2</WORS></metadata>"))
        << S(doc);
    // The document must be a single line.
    EXPECT_EQ(doc.Find('\n'), wxNOT_FOUND);
}

TEST(CasterTexts, StatusTexts)
{
    // A report counts as having stats exactly when a stats text is given; the port passed is what
    // the local text shows.
    auto status = [](vlt::CastServerType type, bool active, const char* stats, int clients = 0) {
        vlt::CastReport r;
        r.type = type;
        r.active = active;
        r.hasStats = stats != nullptr;
        r.stats = stats ? stats : "";
        r.clients = clients;
        return S(VeltamoModuleCaster::StatusText(r, "8100"));
    };
    using T = vlt::CastServerType;
    const std::string connected = "Service is running\nand currently connected.";
    struct Case
    {
        std::string got, expected;
    };
    // Icecast listeners come only from a listeners element directly inside the first source, so
    // the nested one yields an empty count. Shoutcast reads CURRENTLISTENERS, and a missing
    // element or broken XML also leaves "Listeners: " empty. Without stats only the connected line
    // remains, and an inactive report gives the reconnect text.
    const Case cases[] = {
        {status(T::Icecast2, true,
                "<?xml version=\"1.0\"?>\n<icestats><source mount=\"/x\">\n <title>t</title>\n"
                " <listeners>3</listeners></source></icestats>"),
         connected + "\nListeners: 3"},
        // the count is the first source's, not a deeper element's
        {status(T::Icecast2, true, "<icestats><source><x><listeners>9</listeners></x></source></icestats>"),
         connected + "\nListeners: "},
        {status(T::Shoutcast2, true, "<SHOUTCASTSERVER><CURRENTLISTENERS>12</CURRENTLISTENERS></SHOUTCASTSERVER>"),
         connected + "\nListeners: 12"},
        {status(T::Shoutcast, true, "<SHOUTCASTSERVER><x/></SHOUTCASTSERVER>"), connected + "\nListeners: "},
        {status(T::Shoutcast, true, "not <xml"), connected + "\nListeners: "},
        {status(T::Icecast2, true, nullptr), connected},
        {status(T::Icecast2, false, nullptr),
         "Service is running\nbut currently not connected.\nTrying to reconnect."},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
    // Only the start and end of the local text are checked, because the host between them is not
    // fixed.
    const std::string local = status(T::Local, true, nullptr, 2);
    EXPECT_EQ(local.rfind("Local server running at http://", 0), 0u) << local;
    EXPECT_NE(local.find(":8100 with 2 clients connected"), std::string::npos) << local;
}

TEST(CasterTexts, ConnectionErrors)
{
    struct Case
    {
        int code;
        const char* start;
        const char* reconnect;
    };
    // The same code can read differently on start and on reconnect: 1 and 40 have a start text but
    // are unknown on reconnect, 2 and 2100 read the same on both, and 99 is unknown on both.
    const Case cases[] = {{1, "There is insufficient memory", "An unknown error occured"},
                          {2, "Could not connect to the server", "Could not connect to the server"},
                          {40, "Server connection timed out", "An unknown error occured"},
                          {2100, "The provided password is not valid", "The provided password is not valid"},
                          {99, "An unknown error occured", "An unknown error occured"}};
    for (const Case& c : cases) {
        EXPECT_EQ(VeltamoModuleCaster::ConnectionErrorText(c.code, false), c.start) << c.code;
        EXPECT_EQ(VeltamoModuleCaster::ConnectionErrorText(c.code, true), c.reconnect) << c.code;
    }
    // The texts are compared exactly, so the unknown code's trailing newline and its absence after
    // code 2 both count.
    EXPECT_STREQ(vlt::EncoderNotifyText(0x4711), "Unknown error.\n");
    EXPECT_STREQ(vlt::EncoderNotifyText(2), "Cast server connection died.");
}

} // namespace
