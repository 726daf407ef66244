// What the jingle button shows and keeps: label, time, icons, info text,
// colours and layout, its registrations, the gain it saves, choosing its
// file, and the ticks that cost nothing at rest.
#include <wx/artprov.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/filefn.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "ArtTestSupport.h"
#include "Repaints.h"
#include "jingle_button_fixture.h"

using namespace playertest;
using namespace jingletest;

namespace {

// The window as the screen shows it, once it is painted. One picture per
// test: the toolkit's screen reading may keep the first one.
wxImage Shot(wxWindow* window)
{
    window->Refresh();
    window->Update();
    ProcessEventsFor(300);
    const wxPoint origin = window->ClientToScreen(wxPoint(0, 0));
    const wxSize size = window->GetClientSize();
    wxBitmap shot(size);
    {
        wxScreenDC screen;
        wxMemoryDC memory(shot);
        memory.Blit(0, 0, size.x, size.y, &screen, origin.x, origin.y);
    }
    return shot.ConvertToImage();
}

// How many pixels of the area differ from the colour, or are near it.
int Differing(const wxImage& image, const wxRect& area, const wxColour& colour)
{
    int count = 0;
    for (int y = std::max(area.y, 0); y < std::min(area.GetBottom() + 1, image.GetHeight()); ++y)
        for (int x = std::max(area.x, 0); x < std::min(area.GetRight() + 1, image.GetWidth()); ++x)
            if (wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)) != colour) ++count;
    return count;
}

int Near(const wxImage& image, const wxRect& area, const wxColour& colour)
{
    int count = 0;
    for (int y = std::max(area.y, 0); y < std::min(area.GetBottom() + 1, image.GetHeight()); ++y)
        for (int x = std::max(area.x, 0); x < std::min(area.GetRight() + 1, image.GetWidth()); ++x)
            if (std::abs(image.GetRed(x, y) - colour.Red()) + std::abs(image.GetGreen(x, y) - colour.Green()) +
                    std::abs(image.GetBlue(x, y) - colour.Blue()) <
                90)
                ++count;
    return count;
}

TEST_F(JingleButton, PaintsEachPartInItsPlace)
{
    // The icons are the program's own art.
    InstallArtProviders(BuildDir() + "/res/std.art#zip:");
    struct ArtGuard
    {
        ~ArtGuard() { RemoveArtProviders(); }
    } artGuard;
    const wxColour background(0, 0, 160);
    const wxColour labelColour(255, 255, 0);
    const wxSize icon = wxArtProvider::GetBitmap("stop", wxART_OTHER).GetSize();
    ASSERT_GT(icon.x, 0);
    struct Case
    {
        const char* name;
        bool file;
        bool loop;
        const char* hotkey;
    };
    const Case cases[] = {
        {"loaded, looping, with hotkey", true, true, "65,1,0,0"},
        {"loaded, once, no hotkey", true, false, ""},
        {"no file, with hotkey", false, true, "65,1,0,0"},
    };
    // Well inside the frame, all of it on the screen, the buttons side by
    // side.
    page->SetSize(wxSize(800, 300));
    std::vector<vltButtonController*> buttons;
    for (const Case& c : cases) {
        ButtonData record = Record();
        record.customlayout = true;
        record.color = background;
        record.colorlabel = labelColour;
        record.loop = c.loop;
        record.hotkey = c.hotkey;
        if (!c.file) record.path = fixtures::dir() + "/missing.wav";
        buttons.push_back(Make(record));
    }
    const wxImage image = Shot(page);
    for (size_t i = 0; i < buttons.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        vltButtonController* b = buttons[i];
        const wxSize size = b->GetClientSize();
        ASSERT_GT(size.x, 150);
        ASSERT_GT(size.y, 150);
        const wxPoint at = page->ScreenToClient(b->ClientToScreen(wxPoint(0, 0)));
        auto area = [&](int x, int y, int width, int height) { return wxRect(at.x + x, at.y + y, width, height); };
        const int row = 40;  // the bottom row: one line of text or an icon, and the space around it

        // A button whose file is missing says so in red.
        EXPECT_GT(Near(image, area(0, 0, size.x, row), c.file ? labelColour : wxColour(255, 0, 0)), 0)
            << "the label at the top";
        // (Below a missing file's label stands why it is missing.)
        if (c.file) {
            EXPECT_EQ(Differing(image, area(0, row, size.x, size.y - 2 * row), background), 0)
                << "nothing between label and bottom row";
        }
        // Time at the left, info text in the middle, the state icon at the
        // right end and the loop icon left of it.
        const wxRect time = area(0, size.y - row, size.x / 4, row);
        const wxRect info = area(size.x * 2 / 5, size.y - row, size.x / 5, row);
        const wxRect state = area(size.x - icon.x - 8, size.y - row, icon.x + 6, row);
        const wxRect loop = area(size.x - 2 * icon.x - 18, size.y - row, icon.x + 6, row);
        EXPECT_EQ(Differing(image, time, background) > 0, c.file) << "time";
        EXPECT_EQ(Differing(image, info, background) > 0, *c.hotkey != '\0') << "info text";
        EXPECT_EQ(Differing(image, state, background) > 0, c.file) << "state icon";
        EXPECT_EQ(Differing(image, loop, background) > 0, c.file && c.loop) << "loop icon";
    }
}

TEST_F(JingleButton, ShowsWhatItHolds)
{
    const std::vector<float> samples = fixtures::signal(44100, 2, 44100);
    struct Case
    {
        const char* name;
        std::string path;
        const char* description;  // given in the record
        const char* shown;
        const char* comment;
    };
    const Case cases[] = {
        {"no tags", fixtures::write("plain", fixtures::Format::WavFloat, samples, 2, 44100), "", "plain.wav", ""},
        {"title only",
         fixtures::write("titled", fixtures::Format::Mp3, samples, 2, 44100, "--add-id3v2 --tt 'Opener' --tc 'loud'"),
         "", "Opener", "loud"},
        {"artist and title",
         fixtures::write("both", fixtures::Format::Mp3, samples, 2, 44100, "--add-id3v2 --ta 'Band' --tt 'Song'"), "",
         "Band - Song", ""},
        {"own description wins", fixtures::write("own", fixtures::Format::WavFloat, samples, 2, 44100), "Applause",
         "Applause", ""},
        {"an ampersand is shown as written", fixtures::write("amp", fixtures::Format::WavFloat, samples, 2, 44100),
         "Tom & Jerry", "Tom & Jerry", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ButtonData record;
        record.path = c.path;
        record.description = c.description;
        vltButtonController* b = Make(record);
        EXPECT_TRUE(b->IsLoaded());
        EXPECT_EQ(b->GetData()->description, c.shown);
        EXPECT_EQ(b->GetLabelText(), c.shown);
        EXPECT_EQ(b->GetToolTipText(), wxString(c.shown) + "\n--\n" + c.comment);
        EXPECT_EQ(b->GetTimeText(), "- 00:01");
        b->Destroy();
    }

    // A file without extension: its name and the dot.
    const std::string bare = fixtures::dir() + "/bare";
    ASSERT_TRUE(wxCopyFile(cases[0].path, bare));
    ButtonData record;
    record.path = bare;
    EXPECT_EQ(Make(record)->GetData()->description, "bare.");
}

TEST_F(JingleButton, ShowsTimeAndIconsOnlyWithAFile)
{
    ButtonData record = Record();
    record.loop = true;
    vltButtonController* b = Make(record);
    EXPECT_TRUE(b->IsTimeShown());
    EXPECT_TRUE(b->IsLoopIconShown());
    EXPECT_TRUE(b->IsStateIconShown());
    record.loop = false;
    b->SetData(record);
    EXPECT_FALSE(b->IsLoopIconShown());
    EXPECT_TRUE(b->IsStateIconShown());
    record.path = fixtures::dir() + "/missing.wav";
    b->SetData(record);
    EXPECT_FALSE(b->IsLoaded());
    EXPECT_FALSE(b->IsTimeShown());
    EXPECT_FALSE(b->IsLoopIconShown());
    EXPECT_FALSE(b->IsStateIconShown());
    // A load failure says so under the description, in red, whatever the
    // layout, until a file loads.
    // (Compared without the spaces and line breaks that the wrapping moves.)
    auto squeezed = [](wxString text) {
        text.Replace(" ", "");
        text.Replace("\n", "");
        return text;
    };
    const wxString failure = squeezed("jingle\nFile '" + record.path + "' could not be loaded!");
    EXPECT_EQ(squeezed(b->GetLabelText()), failure);
    EXPECT_EQ(b->GetLabelColour(), wxColour(255, 0, 0));
    b->ApplyLayout(true);
    b->SetSize(b->GetSize() + wxSize(1, 1));
    EXPECT_EQ(squeezed(b->GetLabelText()), failure);
    EXPECT_EQ(b->GetLabelColour(), wxColour(255, 0, 0));
    record.path = tone;
    b->SetData(record);
    EXPECT_TRUE(b->IsLoaded());
    EXPECT_EQ(b->GetLabelText(), "jingle");
    EXPECT_NE(b->GetLabelColour(), wxColour(255, 0, 0));
}

TEST_F(JingleButton, SelectFileKeepsTheRestOfTheRecord)
{
    const std::string other =
        fixtures::write("chosen", fixtures::Format::WavFloat, fixtures::signal(44100, 2, 44100), 2, 44100);
    ButtonData record = Record();
    record.gain = 0.7f;
    record.hotkey = "68,0,0,0";
    vltButtonController* b = Make(record);

    // Cancelled: the record as it was.
    b->SelectFile();
    EXPECT_EQ(b->GetData()->path, tone);
    EXPECT_EQ(b->GetData()->description, "jingle");
    EXPECT_TRUE(b->IsLoaded());

    Scripted().fileAnswers.push_back(other);
    b->SelectFile();
    EXPECT_EQ(b->GetData()->path, other);
    EXPECT_EQ(b->GetData()->description, "chosen.wav");
    EXPECT_TRUE(b->IsLoaded());
    EXPECT_EQ(b->player->GetPath(), other);
    EXPECT_FLOAT_EQ(b->GetDataWithGain().gain, 0.7f);
    EXPECT_EQ(b->GetInfoText(), "D");
}

TEST_F(JingleButton, RegistersHotkeyAndTriggerOncePerRecord)
{
    struct Case
    {
        const char* name;
        const char* hotkey;
        const char* midi;
        const char* info;
        bool hasHotkey, hasTrigger;
    };
    const Case cases[] = {
        {"both", "65,1,0,0", "note_on;1;60", "Ctrl-A | C3", true, true},
        {"hotkey only", "65,1,0,0", "", "Ctrl-A", true, false},
        {"note only", "", "note_on;2;C#2", "C#2", false, true},
        {"a trigger that is no note still registers", "65,1,0,0", "nonsense", "Ctrl-A | ", true, true},
        {"neither", "", "", "", false, false},
    };
    const size_t hotkeys = wxGetApp().hotkeys.size(), triggers = wxGetApp().midiTriggers.size();
    vltButtonController* b = Make(ButtonData());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ButtonData record;
        record.hotkey = c.hotkey;
        record.midi_trigger = c.midi;
        // Applied twice: the second replaces the entries of the first.
        b->SetData(record);
        b->SetData(record);
        EXPECT_EQ(b->GetInfoText(), c.info);
        EXPECT_EQ(wxGetApp().hotkeys.size(), hotkeys + (c.hasHotkey ? 1 : 0));
        EXPECT_EQ(wxGetApp().midiTriggers.size(), triggers + (c.hasTrigger ? 1 : 0));
        if (c.hasHotkey) {
            EXPECT_EQ(HotkeyOf(b)->name, "jplayer");
            EXPECT_EQ(HotkeyOf(b)->module, nullptr);
        }
        if (c.hasTrigger) {
            EXPECT_EQ(TriggerOf(b)->name, "trigger");
            EXPECT_EQ(TriggerOf(b)->module, nullptr);
        }
    }
    ButtonData record;
    record.hotkey = "65,1,0,0";
    record.midi_trigger = "note_on;1;60";
    b->SetData(record);
    b->Destroy();
    EXPECT_EQ(wxGetApp().hotkeys.size(), hotkeys);
    EXPECT_EQ(wxGetApp().midiTriggers.size(), triggers);
}

TEST_F(JingleButton, TwoButtonsOnOneHotkeyOrNoteBothPlay)
{
    ButtonData record = Record();
    record.actions.clear();
    record.hotkey = "66,0,0,0";
    vltButtonController* a = Make(record);
    vltButtonController* b = Make(record);
    record.hotkey.clear();
    record.midi_trigger = "note_on;3;D4";
    vltButtonController* c = Make(record);
    vltButtonController* d = Make(record);
    Key('B');
    EXPECT_TRUE(a->player->IsPlaying());
    EXPECT_TRUE(b->player->IsPlaying());
    Note("note_on;3;D4");
    EXPECT_TRUE(c->player->IsPlaying());
    EXPECT_TRUE(d->player->IsPlaying());
}

TEST_F(JingleButton, ColoursFollowTransportAndTicks)
{
    ButtonData record = Record();
    record.actions.clear();
    const wxColour rest = page->layout.color;

    // Stop without fade: the rest colour at once.
    record.fadeout = 0;
    vltButtonController* b = Make(record);
    EXPECT_EQ(b->GetBackgroundColour(), rest);
    b->Play();
    EXPECT_EQ(b->GetBackgroundColour(), kRed);
    b->Tick(0);
    EXPECT_EQ(b->GetBackgroundColour(), rest);
    b->Tick(1);
    EXPECT_EQ(b->GetBackgroundColour(), kRed);
    b->Stop(-1);
    EXPECT_FALSE(b->player->IsPlaying());
    EXPECT_EQ(b->GetBackgroundColour(), rest);
    EXPECT_EQ(b->GetStateArt(), "stop");

    // With a fade: light red at once, blinking light red until the stop.
    record.fadeout = 500;
    b->SetData(record);
    b->Play();
    out.Pull(100);
    b->Stop(-1);
    EXPECT_EQ(b->GetBackgroundColour(), kLightRed);
    b->Tick(0);
    EXPECT_EQ(b->GetBackgroundColour(), rest);
    b->Tick(1);
    EXPECT_EQ(b->GetBackgroundColour(), kLightRed);
    out.PullFor(800);
    EXPECT_FALSE(b->player->IsPlaying());
    EXPECT_EQ(b->GetBackgroundColour(), rest);

    // Pause shows the rest colour and its icon; the time stays where it was.
    b->Play();
    out.Pull(1500);
    b->Tick(1);
    b->Pause();
    EXPECT_EQ(b->GetStateArt(), "pause");
    EXPECT_EQ(b->GetBackgroundColour(), rest);
    out.PullFor(800);
    EXPECT_FALSE(b->player->IsPlaying());
    b->Tick(0);
    EXPECT_EQ(b->GetTimeText(), b->player->GetRemainingTimeText());
    EXPECT_NE(b->GetTimeText(), "- 00:10");
}

TEST_F(JingleButton, OwnLayoutOrTheGroups)
{
    ButtonData record = Record();
    record.customlayout = true;
    record.color = wxColour(1, 2, 3);
    record.colorlabel = wxColour(4, 5, 6);
    vltButtonController* b = Make(record);
    EXPECT_EQ(b->GetBackgroundColour(), wxColour(1, 2, 3));
    EXPECT_EQ(b->GetLabelColour(), wxColour(4, 5, 6));
    EXPECT_EQ(b->GetRestColour(), wxColour(1, 2, 3));

    b->ApplyLayout(true);
    EXPECT_FALSE(b->GetData()->customlayout);
    EXPECT_EQ(b->GetBackgroundColour(), page->layout.color);
    EXPECT_EQ(b->GetLabelColour(), page->layout.labelcolor);

    // A group layout changed later shows after ApplyLayout and at rest.
    page->layout.color = wxColour(7, 8, 9);
    b->Tick(0);
    EXPECT_EQ(b->GetBackgroundColour(), wxColour(7, 8, 9));
}

TEST_F(JingleButton, KeepsItsGainWithoutAFile)
{
    ButtonData record = Record();
    record.gain = 0.5f;
    record.tempo = 10.0f;
    record.path = fixtures::dir() + "/missing.wav";
    vltButtonController* b = Make(record);
    EXPECT_FLOAT_EQ(b->GetDataWithGain().gain, 0.5f);
    EXPECT_FLOAT_EQ(b->GetDataWithGain().tempo, 10.0f);

    // With a file, the player's gain is the button's (the automatic gain
    // sets it on the player).
    record.path = tone;
    b->SetData(record);
    EXPECT_FLOAT_EQ(b->player->GetGain(), 0.5f);
    b->player->SetGain(0.8f);
    EXPECT_FLOAT_EQ(b->GetDataWithGain().gain, 0.8f);
}

// 200 buttons at rest: the ticks repaint none and leave every colour; a
// playing one is repainted on every tick.
TEST_F(JingleButton, IdleTicksCostNothing)
{
    const std::string shortFile = Tone("idle", 0.5f, 1.0);
    ButtonData record;
    record.path = shortFile;
    std::vector<vltButtonController*> buttons;
    int paints = 0;
    for (int i = 0; i < 200; ++i) {
        vltButtonController* b = Make(record);
        b->Bind(wxEVT_PAINT, [&paints](wxPaintEvent& e) {
            ++paints;
            e.Skip();
        });
        buttons.push_back(b);
    }
    page->SetSize(frame->GetClientSize());
    page->Layout();
    ProcessEventsFor(300);
    // The paint rounds are waited for on the page's corner, which the
    // buttons' borders leave free.
    const wxRect corner(0, 0, 2, 2);
    for (vltButtonController* b : buttons) ASSERT_FALSE(b->GetRect().Intersects(corner));
    // One tick may still settle a colour; after that nothing changes.
    page->Blink();
    ASSERT_TRUE(RepaintsSettle(paints, page, corner)) << "the buttons do not stop repainting";
    paints = 0;
    for (int i = 0; i < 6; ++i) {
        page->Blink();
        ProcessEventsFor(50);
    }
    ASSERT_TRUE(PaintedAfterwards(page, corner));
    EXPECT_EQ(paints, 0);
    for (vltButtonController* b : buttons) EXPECT_EQ(b->GetBackgroundColour(), page->layout.color);

    buttons.front()->Play();
    ProcessEventsFor(100);
    // The start's own repaints are not counted as a tick's.
    RepaintsSettle(paints, page, corner);
    for (int tick = 0; tick < 4; ++tick) {
        paints = 0;
        page->Blink();
        ASSERT_TRUE(PaintedAfterwards(page, corner));
        EXPECT_GE(paints, 1) << "tick " << tick;
    }
    buttons.front()->player->Stop(0);
}

// The page's own timer ticks loaded buttons only.
TEST_F(JingleButton, ANewTimeRepaintsOnlyTheBottomRow)
{
    ButtonData record = Record();
    record.fadeout = 0;
    vltButtonController* b = Make(record);
    b->Play();
    out.PullFor(1500);
    // The pause shows the time at the next tick, with the colour already
    // right.
    b->Pause();
    ASSERT_FALSE(b->player->IsPlaying());
    ProcessEventsFor(100);
    const wxString before = b->GetTimeText();
    wxRect repainted;
    b->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
        repainted.Union(b->GetUpdateRegion().GetBox());
        e.Skip();
    });
    b->Tick(0);
    ProcessEventsFor(100);
    EXPECT_NE(b->GetTimeText(), before);
    ASSERT_FALSE(repainted.IsEmpty());
    const wxSize size = b->GetClientSize();
    EXPECT_GE(repainted.y, size.y - 40) << "only the bottom row";
    EXPECT_LE(repainted.width, size.x / 2) << "only the time's cell";
}

TEST_F(JingleButton, PageTimerBlinksAPlayingButton)
{
    vltButtonController* b = Make(Record());
    b->Play();
    page->StartBlinking();
    std::set<uint32_t> seen;
    RunUntil([&] {
        out.Pull(10);
        seen.insert(b->GetBackgroundColour().GetRGB());
        return seen.size() >= 2;
    });
    EXPECT_EQ(seen.count(kRed.GetRGB()), 1u);
    EXPECT_EQ(seen.count(page->layout.color.GetRGB()), 1u);
    b->player->Stop(0);
}

}  // namespace
