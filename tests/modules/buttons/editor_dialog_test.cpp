// The button editor on real players and generated files: which pages each
// mode shows, every field through the dialog and back, the trigger buttons
// with their selection dialogs, and the audio page's preview on the
// pre-listen output with its guarded gain and tempo sliders.
#include <gtest/gtest.h>

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clrpicker.h>
#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "ArtTestSupport.h"
#include "LogCapture.h"
#include "app/VeltamoFrameMain.h"
#include "controls/audioDisplay.h"
#include "controls/vltDialogHotkeySelect.h"
#include "controls/vltDialogMidiTriggerSelect.h"
#include "controls/vltFadeTimeChoice.h"
#include "controls/vltFader.h"
#include "controls/vltPanelJingleLayout.h"
#include "modules/buttons/samplerEditorActions.h"
#include "modules/buttons/samplerEditorAudio.h"
#include "modules/buttons/samplerEditorData.h"
#include "modules/buttons/samplerEditorDialog.h"
#include "player_support.h"
#include "remote/MidiInterface.h"
#include "remote/vltMidiEvent.h"

using namespace playertest;

namespace {

// Sample rate of the generated tone. kFrame is the byte size of one frame, 2 channels × 4-byte
// float = 8, so kSecond = 96000 × 8 = 768000 bytes. The record's points are byte offsets in this
// decoded stream; the 3-second tone ends at 3 * kSecond = 2304000.
constexpr int kRate = 96000;
constexpr int64_t kFrame = 8;  // stereo float, as the player decodes
constexpr int64_t kSecond = kRate * kFrame;

// The static local makes the tone file be generated on the first call only; every later call
// returns the same path.
std::string ToneFile()
{
    // Peak 0.25: the measured maximum gain is 4.0.
    static const std::string file = Tone("editor", 0.25f, 3.0, 2, kRate);
    return file;
}

// Every field away from its default.
ButtonData FullRecord(const wxString& path)
{
    // Each field set below differs from a default-built record, so a field the dialog drops or
    // resets shows up in ExpectSameRecord. The points, 0.5 s = 384000 and 2 s = 1536000, lie
    // inside the 3-second tone. The hotkey "65,1,0,1" is shown as "Ctrl-Shift-A" and the MIDI text
    // "note_on;2;60" as "C3". The actions hold an empty line and a trailing newline, which must
    // come back as they are.
    ButtonData d;
    d.path = path;
    d.shouldstopothers = true;
    d.canbestopped = false;
    d.description = "Intro\nsecond line";
    // FromUTF8 makes the quotes, the dash and the accented letters decode the same way on every
    // platform.
    d.comment = wxString::FromUTF8("\"quoted\" comment – ünïcode");
    d.color = wxColour(10, 20, 30);
    d.colorlabel = wxColour(200, 100, 50);
    d.fadein = 250;
    d.fadeout = 1234;
    d.loop = true;
    d.gain = 1.5f;
    d.tempo = 20.0f;
    d.pointstart = kSecond / 2;
    d.pointend = 2 * kSecond;
    d.font = wxFont(wxFontInfo(14).FaceName("Sans").Bold().Italic());
    d.customlayout = true;
    d.hotkey = "65,1,0,1";
    d.midi_trigger = "note_on;2;60";
    d.actions = "1;0;0;UserMessage;hello\n\n0;1;0;InternalOSC;/x\n";
    d.triggermode = Punch;
    return d;
}

// Compares every field that FullRecord sets. Gain and tempo are compared within a few float ULPs,
// and the font here also includes its style, unlike the layout helper of the other test.
void ExpectSameRecord(const ButtonData& got, const ButtonData& want)
{
    EXPECT_EQ(got.path, want.path);
    EXPECT_EQ(got.shouldstopothers, want.shouldstopothers);
    EXPECT_EQ(got.canbestopped, want.canbestopped);
    EXPECT_EQ(got.description, want.description);
    EXPECT_EQ(got.comment, want.comment);
    EXPECT_EQ(got.color, want.color);
    EXPECT_EQ(got.colorlabel, want.colorlabel);
    EXPECT_EQ(got.fadein, want.fadein);
    EXPECT_EQ(got.fadeout, want.fadeout);
    EXPECT_EQ(got.loop, want.loop);
    EXPECT_FLOAT_EQ(got.gain, want.gain);
    EXPECT_FLOAT_EQ(got.tempo, want.tempo);
    EXPECT_EQ(got.pointstart, want.pointstart);
    EXPECT_EQ(got.pointend, want.pointend);
    EXPECT_EQ(got.font.GetFaceName(), want.font.GetFaceName());
    EXPECT_EQ(got.font.GetPointSize(), want.font.GetPointSize());
    EXPECT_EQ(got.font.GetWeight(), want.font.GetWeight());
    EXPECT_EQ(got.font.GetStyle(), want.font.GetStyle());
    EXPECT_EQ(got.customlayout, want.customlayout);
    EXPECT_EQ(got.hotkey, want.hotkey);
    EXPECT_EQ(got.midi_trigger, want.midi_trigger);
    EXPECT_EQ(got.actions, want.actions);
    EXPECT_EQ(got.triggermode, want.triggermode);
}

std::vector<wxString> PageTitles(const samplerEditorDialog& dialog)
{
    // The notebook is looked up by the dialog's notebookId; if none is found the list stays empty,
    // so the comparison fails with a readable difference instead of a null dereference.
    auto* notebook = wxDynamicCast(dialog.FindWindow(dialog.notebookId), wxNotebook);
    std::vector<wxString> titles;
    if (!notebook) return titles;
    for (size_t i = 0; i < notebook->GetPageCount(); ++i) titles.push_back(notebook->GetPageText(i));
    return titles;
}

// What the toolkit sends when the user moves a slider or picks a choice.
void MoveSlider(vltFader* slider, int value)
{
    // The value is set before the event goes out, so a handler that reads the control sees the
    // same number as the event carries.
    slider->SetValue(value);
    wxCommandEvent event(wxEVT_SLIDER, slider->GetId());
    event.SetEventObject(slider);
    event.SetInt(value);
    slider->ProcessWindowEvent(event);
}

void Choose(vltFadeTimeChoice* choice, const wxString& item)
{
    // Looks the item up by its visible text. An ASSERT in a void helper returns only from the
    // helper, so the calling test goes on with the choice unchanged.
    const int index = choice->FindString(item);
    ASSERT_NE(index, wxNOT_FOUND) << item;
    choice->SetSelection(index);
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetEventObject(choice);
    event.SetInt(index);
    choice->ProcessWindowEvent(event);
}

void Click(wxButton* button)
{
    // Processed on the button, so the command event propagates up to the handler the page or
    // dialog binds for this id.
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
}

void Tool(samplerEditorAudio* page, int id)
{
    // A tool event carries the tool id rather than the toolbar's id, and it is processed on the
    // page's toolbar so it travels up to the page's handler for that tool.
    wxCommandEvent event(wxEVT_TOOL, id);
    event.SetEventObject(page->toolbar);
    page->toolbar->ProcessWindowEvent(event);
}

void NoteOnFromInputThread(int channel, int note)
{
    // Queues a note-on from its own thread, the way input arrives from a MIDI device: status byte
    // 0x90 + channel − 1 (channel 3 gives 0x92), the note and velocity 100. The join makes the
    // message queued before the call returns; its delivery to the dialog happens later, in GUI
    // event processing.
    std::thread input([=] {
        MidiInterface::QueueInput(
            {static_cast<unsigned char>(0x90 + channel - 1), static_cast<unsigned char>(note), 100});
    });
    input.join();
}

class EditorTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Runs once for the whole suite: the audio system and the art providers from the build's
        // std.art archive, which the toolbar bitmaps and the bitmap comparisons below rely on.
        InitAudioSystem();
        InstallArtProviders(BuildDir() + "/res/std.art#zip:");
    }
    static void TearDownTestSuite() { RemoveArtProviders(); }

    void SetUp() override
    {
        Scripted().Reset();
        // pre-listen reaches an open output, as the preview needs
        out.Reach();
        // The preview plays on the app's pre-listen output, so pointing it at the fixture's output
        // lets the tests pull and measure what the preview plays.
        wxGetApp().pflOutput = out.output;
        frame = new wxFrame(nullptr, wxID_ANY, "editor", wxPoint(40, 40), wxSize(400, 300));
        frame->Show();
        ProcessEvents();
    }
    void TearDown() override
    {
        frame->Destroy();
        ProcessEvents();
        // Cleared before the fixture's Output member is destroyed, so the app keeps no pointer to
        // an output that no longer exists.
        wxGetApp().pflOutput = nullptr;
        Scripted().Reset();
    }

    Output out;
    wxFrame* frame = nullptr;
};

}  // namespace

TEST_F(EditorTest, PagesAndRowsByModeAndFile)
{
    // One mode and file combination with the page titles it must show and whether the trigger rows
    // and the audio extras are visible.
    struct Case
    {
        int mode;
        bool withFile;
        std::vector<wxString> pages;
        bool triggerRows;
        bool audioExtras;  // loop, fades and gain
    };
    // Audio appears only with a readable file and Actions only for buttons. Track mode hides the
    // layout, hotkey and MIDI rows and the loop, fade and gain controls, but keeps the tempo
    // slider and the toolbar.
    const Case cases[] = {
        {EditorForButton, true, {"Data", "Audio", "Actions"}, true, true},
        {EditorForButton, false, {"Data", "Actions"}, true, true},
        {EditorForTrack, true, {"Data", "Audio"}, false, false},
        {EditorForTrack, false, {"Data"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.withFile ? " with" : " without") << " file");
        const wxString path = c.withFile ? wxString(ToneFile()) : wxString();
        samplerEditorDialog dialog(FullRecord(path), frame, c.mode);
        EXPECT_EQ(PageTitles(dialog), c.pages);
        EXPECT_EQ(dialog.GetTitle(), "Editor");

        samplerEditorData* data = dialog.dataPage;
        EXPECT_TRUE(data->labelText->IsShown());
        EXPECT_TRUE(data->commentText->IsShown());
        EXPECT_EQ(data->layoutPanel->IsShown(), c.triggerRows);
        EXPECT_EQ(data->layoutPanel->IsThisEnabled(), c.triggerRows);
        EXPECT_EQ(data->hotkeyButton->IsShown(), c.triggerRows);
        EXPECT_EQ(data->midiTriggerButton->IsShown(), c.triggerRows);
        // The data page names the file it loaded, or says that none was loaded when the path is
        // empty.
        const wxString fileLine = "File: " + (c.withFile ? path : wxString("No audio file loaded"));
        EXPECT_TRUE(data->FindWindowByLabel(fileLine, data)) << fileLine;

        // The audio page is built even where the notebook does not show it, as in track mode
        // without a file, so its controls can still be checked here.
        samplerEditorAudio* audio = dialog.audioPage;
        EXPECT_EQ(audio->loopCheck->IsShown(), c.audioExtras);
        EXPECT_EQ(audio->fadeInChoice->IsShown(), c.audioExtras);
        EXPECT_EQ(audio->fadeOutChoice->IsShown(), c.audioExtras);
        EXPECT_EQ(audio->gainSlider->IsShown(), c.audioExtras);
        EXPECT_EQ(audio->gainSlider->IsThisEnabled(), c.audioExtras);
        EXPECT_TRUE(audio->tempoSlider->IsShown());
        EXPECT_EQ(audio->tempoSlider->GetToolTipText().utf8_string(), "Change the tempo of the track");
        EXPECT_TRUE(audio->toolbar->IsShown());

        // Every page can be read, shown or not.
        ExpectSameRecord(dialog.GetData(), FullRecord(path));
    }
}

TEST_F(EditorTest, RecordRoundTripInEveryModeAndPathKind)
{
    // A missing file leaves the preview player without a stream: points,
    // tempo and loop stay in it, and the record keeps its own gain.
    const wxString paths[] = {ToneFile(), "", "/nonexistent/folder/jingle.wav",
                              "C:\\Jingles\\back\\slash.wav"};
    for (const int mode : {EditorForButton, EditorForTrack}) {
        for (const wxString& path : paths) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " path '" << path << "'");
            const ButtonData record = FullRecord(path);
            samplerEditorDialog dialog(record, frame, mode);
            ExpectSameRecord(dialog.GetData(), record);
            // Reading twice gives the same again.
            ExpectSameRecord(dialog.GetData(), record);
        }
    }
}

TEST_F(EditorTest, EndOfFileComesBackAsTheFileLength)
{
    // With a file, an end point of 0 means the end of the file: it comes back as the measured
    // length, 3 * kSecond = 2304000 bytes, while the start of 0 stays 0.
    ButtonData record = FullRecord(ToneFile());
    record.pointstart = 0;
    record.pointend = 0;
    record.tempo = 0.0f;
    samplerEditorDialog dialog(record, frame, EditorForButton);
    const ButtonData got = dialog.GetData();
    EXPECT_EQ(got.pointstart, 0);
    EXPECT_EQ(got.pointend, 3 * kSecond);

    // Without a file there is nothing to measure: 0 stays 0.
    record.path = "/nonexistent/jingle.wav";
    samplerEditorDialog missing(record, frame, EditorForButton);
    EXPECT_EQ(missing.GetData().pointend, 0);
}

// Negative points are no positions: the button plays such a record from the
// start to the end of the file, and so does the preview; what comes back
// from the dialog holds no negative point either.
TEST_F(EditorTest, NegativePointsPreviewAndComeBackAsTheButtonPlaysThem)
{
    // Each case holds the record's points and the start and end the player is expected to use for
    // them.
    struct Case
    {
        const char* name;
        int64_t start, end;
        int64_t playedStart, playedEnd;
    };
    // Each negative point becomes its end of the file: a start of −kSecond becomes 0 while the end
    // keeps 2 * kSecond, and an end of −5 becomes 3 * kSecond while the start keeps kSecond / 2.
    // INT64_MIN checks the lowest value as well.
    const Case cases[] = {
        {"both -1", -1, -1, 0, 3 * kSecond},
        {"negative start", -kSecond, 2 * kSecond, 0, 2 * kSecond},
        {"negative end", kSecond / 2, -5, kSecond / 2, 3 * kSecond},
        {"the lowest number", INT64_MIN, INT64_MIN, 0, 3 * kSecond},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ButtonData record = FullRecord(ToneFile());
        record.tempo = 0.0f;
        record.pointstart = c.start;
        record.pointend = c.end;
        {
            samplerEditorDialog dialog(record, frame, EditorForButton);
            samplerEditorAudio* page = dialog.audioPage;
            // ASSERT, so the position checks never run on a player that has no stream.
            ASSERT_TRUE(page->player->IsLoaded());
            EXPECT_EQ(page->player->GetStartPosition(), uint64_t(c.playedStart));
            EXPECT_EQ(page->player->GetEndPosition(), uint64_t(c.playedEnd));
            EXPECT_EQ(page->player->GetPosition().first, uint64_t(c.playedStart));
            const ButtonData got = dialog.GetData();
            EXPECT_EQ(got.pointstart, c.playedStart);
            EXPECT_EQ(got.pointend, c.playedEnd);
        }
        // Without a file the points come back as the button holds them.
        record.path = "/nonexistent/jingle.wav";
        samplerEditorDialog missing(record, frame, EditorForButton);
        const ButtonData got = missing.GetData();
        // Without a file nothing can be measured: a negative point comes back as 0 and any other
        // point as it was. The explicit int64_t keeps both arguments of std::max the same type.
        EXPECT_EQ(got.pointstart, std::max<int64_t>(c.start, 0));
        EXPECT_EQ(got.pointend, std::max<int64_t>(c.end, 0));
    }
}

TEST_F(EditorTest, EditsOnEveryPageComeBack)
{
    const ButtonData record = FullRecord(ToneFile());
    samplerEditorDialog dialog(record, frame, EditorForButton);
    samplerEditorData* data = dialog.dataPage;
    samplerEditorAudio* audio = dialog.audioPage;

    // A trailing newline in the label must come back too.
    data->labelText->SetValue("New\nlabel\n");
    // The comment is compared with the control's own value below, because a text control may
    // change CRLF line ends depending on the platform; only the text is checked.
    data->commentText->SetValue("line one\r\nline two");
    wxColourPickerEvent picked(data->layoutPanel->colourPicker, data->layoutPanel->colourPicker->GetId(),
                               wxColour(1, 2, 3));
    // The picker is set and its event processed by hand; that event is what marks the layout as
    // the button's own.
    data->layoutPanel->colourPicker->SetColour(wxColour(1, 2, 3));
    data->layoutPanel->colourPicker->ProcessWindowEvent(picked);
    // Leading, inner and trailing empty lines must all come back byte for byte.
    const wxString actions = "\n1;0;0;SendKey;App;A\n\n\n";
    dialog.actionsPage->actionsText->SetValue(actions);
    Choose(audio->fadeInChoice, "1000 ms");
    Choose(audio->fadeOutChoice, "0 ms");
    // SetValue on a checkbox sends no event, so the wxEVT_CHECKBOX with an int of 0 stands for the
    // user's untick.
    audio->loopCheck->SetValue(false);
    wxCommandEvent unticked(wxEVT_CHECKBOX, audio->loopCheck->GetId());
    unticked.SetEventObject(audio->loopCheck);
    unticked.SetInt(0);
    audio->loopCheck->ProcessWindowEvent(unticked);
    // The gain slider counts hundredths, so 80 comes back as a gain of 0.8; the tempo slider's −30
    // comes back as a tempo of −30.
    MoveSlider(audio->gainSlider, 80);
    MoveSlider(audio->tempoSlider, -30);

    const ButtonData got = dialog.GetData();
    EXPECT_EQ(got.description, "New\nlabel\n");
    EXPECT_EQ(got.comment, data->commentText->GetValue());
    EXPECT_TRUE(got.comment.Contains("line two"));
    EXPECT_EQ(got.color, wxColour(1, 2, 3));
    EXPECT_TRUE(got.customlayout);
    EXPECT_EQ(got.actions, actions);
    EXPECT_EQ(got.fadein, 1000);
    EXPECT_EQ(got.fadeout, 0);
    EXPECT_FALSE(got.loop);
    EXPECT_FLOAT_EQ(got.gain, 0.8f);
    EXPECT_FLOAT_EQ(got.tempo, -30.0f);
    // What has no control comes back as given.
    EXPECT_EQ(got.path, record.path);
    EXPECT_EQ(got.triggermode, record.triggermode);
    EXPECT_EQ(got.shouldstopothers, record.shouldstopothers);
    EXPECT_EQ(got.canbestopped, record.canbestopped);
    EXPECT_EQ(got.pointstart, record.pointstart);
    EXPECT_EQ(got.pointend, record.pointend);
}

TEST_F(EditorTest, LayoutOfARecordWithoutOwnLayoutBecomesOwnOnlyWhenChanged)
{
    // A record without its own layout must stay so after a read with no changes; only a layout
    // event from the panel turns customlayout on.
    ButtonData record = FullRecord("");
    record.customlayout = false;
    samplerEditorDialog dialog(record, frame, EditorForButton);
    EXPECT_FALSE(dialog.GetData().customlayout);
    auto* picker = dialog.dataPage->layoutPanel->colourPicker;
    picker->SetColour(wxColour(9, 9, 9));
    wxColourPickerEvent picked(picker, picker->GetId(), wxColour(9, 9, 9));
    picker->ProcessWindowEvent(picked);
    EXPECT_TRUE(dialog.GetData().customlayout);
}

TEST_F(EditorTest, HotkeyButton)
{
    using Answer = std::function<int(wxDialog&)>;
    // answer replaces the selection dialog's modal run and returns its result; label is the button
    // text afterwards and text is the hotkey read back.
    struct Case
    {
        const char* what;
        Answer answer;
        wxString label;
        wxString text;
    };
    // Hotkey text is code,ctrl,alt,shift. Key 'A' is 65 with modifiers 1 | 4 (Ctrl, Alt), so it
    // becomes "65,1,1,0" and "Ctrl-Alt-A". Backspace goes through the dialog's own key handler and
    // is answered with its return code; a cancel keeps the record's "Ctrl-Shift-A".
    const Case cases[] = {
        {"a new key",
         [](wxDialog& d) {
             auto& select = static_cast<vltDialogHotkeySelect&>(d);
             select.keyCode = 'A';
             select.modifiers = 1 | 4;  // Ctrl, Alt
             return int(wxID_OK);
         },
         "Ctrl-Alt-A", "65,1,1,0"},
        {"deleted with Backspace",
         [](wxDialog& d) {
             auto& select = static_cast<vltDialogHotkeySelect&>(d);
             wxKeyEvent back(wxEVT_KEY_DOWN);
             back.m_keyCode = WXK_BACK;
             select.OnKeyDown(back);
             return d.GetReturnCode();
         },
         "No hotkey", ""},
        {"cancelled", [](wxDialog&) { return int(wxID_CANCEL); }, "Ctrl-Shift-A", "65,1,0,1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        samplerEditorDialog dialog(FullRecord(""), frame, EditorForButton);
        samplerEditorData* data = dialog.dataPage;
        EXPECT_EQ(data->hotkeyButton->GetLabel(), "Ctrl-Shift-A");
        // Reset after the dialog is built, so the ShowModal count below covers only the click.
        Scripted().Reset();
        wxWindow* parent = nullptr;
        // The wrapper records the selection dialog's parent before handing over to the case's
        // answer.
        Scripted().modalAnswers.push_back([&](wxDialog& d) {
            parent = d.GetParent();
            return c.answer(d);
        });
        Click(data->hotkeyButton);
        EXPECT_EQ(Scripted().Count("ShowModal"), 1u);
        EXPECT_EQ(parent, &dialog) << "the selection dialog belongs to the editor";
        EXPECT_EQ(data->hotkeyButton->GetLabel(), c.label);
        EXPECT_EQ(dialog.GetData().hotkey, c.text);
    }

    // An empty hotkey shows "No hotkey" and comes back empty.
    ButtonData none = FullRecord("");
    none.hotkey.clear();
    samplerEditorDialog dialog(none, frame, EditorForButton);
    EXPECT_EQ(dialog.dataPage->hotkeyButton->GetLabel(), "No hotkey");
    EXPECT_EQ(dialog.GetData().hotkey, "");
}

// A key that is a mnemonic sign for the toolkit is shown as the key, both
// for the record's hotkey and for one chosen in the selection dialog.
TEST_F(EditorTest, HotkeyButtonShowsTheKeyAsItIs)
{
    struct Case
    {
        const char* what;
        wxString stored;  // the record's hotkey
        int chosenCode;   // 0: the dialog is not opened
        unsigned char chosenModifiers;
        wxString shown;
    };
    // 38 is the code of '&'. A toolkit label shows a lone '&' as a mnemonic sign, and GetLabelText
    // strips mnemonics, so "&" is read back only if the button escaped it. Modifiers 2 is Shift,
    // giving "Shift-&".
    const Case cases[] = {
        {"stored &", "38,0,0,0", 0, 0, "&"},
        {"stored Ctrl-&", "38,1,0,0", 0, 0, "Ctrl-&"},
        {"chosen &", "65,0,0,0", '&', 0, "&"},
        {"chosen Shift-&", "", '&', 2, "Shift-&"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ButtonData record = FullRecord("");
        record.hotkey = c.stored;
        samplerEditorDialog dialog(record, frame, EditorForButton);
        wxButton* button = dialog.dataPage->hotkeyButton;
        if (c.chosenCode != 0) {
            // The answer captures the case by reference; that case lives until the end of the loop
            // body, past the click.
            Scripted().modalAnswers.push_back([&c](wxDialog& d) {
                auto& select = static_cast<vltDialogHotkeySelect&>(d);
                select.keyCode = c.chosenCode;
                select.modifiers = c.chosenModifiers;
                return int(wxID_OK);
            });
            Click(button);
        }
        EXPECT_EQ(button->GetLabelText(), c.shown);
    }
}

// Binds the app's MIDI message handler, so queued input reaches the learn target, and replaces the
// input status function. A status above 1 opens no message box; a lower one shows one.
class EditorMidiTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        wxGetApp().Bind(vltEVT_MIDI_MESSAGE, &VeltamoWXApp::OnMidiEvent, &wxGetApp());
        vltDialogMidiTriggerSelect::midiStatus = [] { return 2; };
    }
    void TearDown() override
    {
        // Pending MIDI events are processed while the handler is still bound; then the binding,
        // the status function and the learn target are restored before the base fixture's
        // teardown.
        ProcessEvents();
        wxGetApp().Unbind(vltEVT_MIDI_MESSAGE, &VeltamoWXApp::OnMidiEvent, &wxGetApp());
        vltDialogMidiTriggerSelect::midiStatus = defaultStatus;
        wxGetApp().midiLearnTarget = nullptr;
        EditorTest::TearDown();
    }
    // Captured when the fixture is constructed, before SetUp replaces the function, so TearDown
    // can put the original back.
    int (*const defaultStatus)() = vltDialogMidiTriggerSelect::midiStatus;
};

TEST_F(EditorMidiTest, MidiTriggerButton)
{
    // Each answer runs the selection dialog's real modal loop, so a note
    // travels the input path to the learn target and the Backspace key the
    // dialog's own handler.
    using Act = std::function<void(wxDialog&)>;
    struct Case
    {
        const char* what;
        int status;  // of the MIDI input
        Act act;
        wxString label;
        wxString text;
    };
    // Channel 3 note 64 becomes "note_on;3;64" and is shown as "E3", four semitones above the
    // record's 60 shown as "C3". Escape and a missing input (status 0) keep the record's trigger.
    const Case cases[] = {
        {"a learnt note", 2, [](wxDialog&) { NoteOnFromInputThread(3, 64); }, "E3", "note_on;3;64"},
        {"deleted with Backspace", 2,
         [](wxDialog& d) {
             wxKeyEvent back(wxEVT_KEY_DOWN);
             back.m_keyCode = WXK_BACK;
             static_cast<vltDialogMidiTriggerSelect&>(d).OnKeyDown(back);
         },
         "No midi trigger assigned", ""},
        {"cancelled with Escape", 2,
         [](wxDialog& d) {
             wxKeyEvent escape(wxEVT_KEY_DOWN);
             escape.m_keyCode = WXK_ESCAPE;
             static_cast<vltDialogMidiTriggerSelect&>(d).OnKeyDown(escape);
         },
         "C3", "note_on;2;60"},
        {"no MIDI input", 0, [](wxDialog&) {}, "C3", "note_on;2;60"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // midiStatus is a plain function pointer, so the lambda cannot capture; it reads a static
        // that each case sets instead.
        static int status;
        status = c.status;
        vltDialogMidiTriggerSelect::midiStatus = [] { return status; };
        samplerEditorDialog dialog(FullRecord(""), frame, EditorForButton);
        samplerEditorData* data = dialog.dataPage;
        EXPECT_EQ(data->midiTriggerButton->GetLabel(), "C3");
        Scripted().Reset();
        bool wasTarget = false;
        // While the selection dialog runs it must be the app's learn target; the answer records
        // this and then runs the dialog's real modal loop with the case's act.
        Scripted().modalAnswers.push_back([&](wxDialog& d) {
            wasTarget = wxGetApp().midiLearnTarget == &d;
            return ScriptedInteraction::RunModal(d, c.act);
        });
        Click(data->midiTriggerButton);
        EXPECT_TRUE(wasTarget);
        // After the run no learn target may stay behind, whichever way the dialog ended.
        EXPECT_EQ(wxGetApp().midiLearnTarget, nullptr);
        EXPECT_EQ(Scripted().Count("MessageBox"), c.status > 1 ? 0u : 1u);
        EXPECT_EQ(data->midiTriggerButton->GetLabel(), c.label);
        EXPECT_EQ(dialog.GetData().midi_trigger, c.text);
    }
}

TEST_F(EditorTest, UnreadableMidiTriggerTextShowsNoNoteAndComesBackUnchanged)
{
    // A note-off, channel 0 and text that does not parse show an empty label and must come back
    // unchanged, not replaced by a parsed form.
    for (const wxString text : {"note_off;1;60", "note_on;0;60", "garbage"}) {
        SCOPED_TRACE(text);
        ButtonData record = FullRecord("");
        record.midi_trigger = text;
        samplerEditorDialog dialog(record, frame, EditorForButton);
        EXPECT_EQ(dialog.dataPage->midiTriggerButton->GetLabel(), "");
        EXPECT_EQ(dialog.GetData().midi_trigger, text);
    }
    ButtonData none = FullRecord("");
    none.midi_trigger.clear();
    samplerEditorDialog dialog(none, frame, EditorForButton);
    EXPECT_EQ(dialog.dataPage->midiTriggerButton->GetLabel(), "No midi trigger assigned");
}

TEST_F(EditorTest, ModalRunEndsWithTheButtonPressed)
{
    // Each id is pressed inside the real modal loop and must come back as its result.
    for (const int id : {wxID_OK, wxID_CANCEL}) {
        samplerEditorDialog dialog(FullRecord(ToneFile()), frame, EditorForButton);
        const int result = ScriptedInteraction::RunModal(
            dialog, [id](wxDialog& d) { ScriptedInteraction::PressButton(d, id); });
        EXPECT_EQ(result, id);
    }
}

TEST_F(EditorTest, ActionsHelpNamesEveryKindOfAction)
{
    const wxString help = samplerEditorActions::HelpText();
    EXPECT_TRUE(help.StartsWith("You can define one action per line.\n"));
    EXPECT_TRUE(help.EndsWith("\n"));
    // Each action kind must appear in the help as a quoted example line that begins with 1;0;0;.
    for (const char* kind : {"SendKey", "ForwardHotKey", "UserMessage", "MidiOut;note_on", "MidiOut;note_off",
                             "HttpRequest;http://", "InternalOSC"})
        EXPECT_TRUE(help.Contains(wxString("\"1;0;0;") + kind)) << kind;
}

// ---- the audio page ----

TEST_F(EditorTest, PreviewPlaysOnThePreListenOutputWithTheRecordsGain)
{
    ButtonData record = FullRecord(ToneFile());
    record.loop = false;
    record.tempo = 0.0f;
    record.gain = 2.0f;
    record.fadein = 2000;  // the preview ignores the button's fades
    samplerEditorDialog dialog(record, frame, EditorForButton);
    samplerEditorAudio* page = dialog.audioPage;
    ASSERT_TRUE(page->player->IsLoaded());

    // No sound reaches the output until play is pressed.
    EXPECT_LT(Peak(out.Pull(50)), 1e-6f) << "nothing plays before play is pressed";
    Tool(page, page->playToolId);
    EXPECT_TRUE(page->player->IsPlaying());
    // Straight at full level: 0.25 × 2.
    const std::vector<float> first = out.Pull(20);
    EXPECT_NEAR(Peak(first), 0.5f, 0.02f);
    // While it plays, the preview player is listed among the app's playing players.
    EXPECT_TRUE(std::find(wxGetApp().playingPlayers.begin(), wxGetApp().playingPlayers.end(), page->player) !=
                wxGetApp().playingPlayers.end());

    // Play again pauses; play after that goes on from there.
    Tool(page, page->playToolId);
    EXPECT_FALSE(page->player->IsPlaying());
    // The paused position; the next play must go on from it or beyond, not from the start point.
    const uint64_t paused = page->player->GetPosition().first;
    EXPECT_LT(Peak(out.Pull(20)), 1e-6f);
    Tool(page, page->playToolId);
    EXPECT_GE(page->player->GetPosition().first, paused);
    EXPECT_NEAR(Peak(out.Pull(20)), 0.5f, 0.02f);

    // Stop rewinds to the start point, and the position label follows.
    out.Pull(300);
    Tool(page, page->stopToolId);
    EXPECT_FALSE(page->player->IsPlaying());
    EXPECT_EQ(page->player->GetPosition().first, uint64_t(record.pointstart));
    // The position label follows through events, so the check waits with RunUntil rather than
    // reading it at once.
    EXPECT_TRUE(RunUntil([&] { return page->positionLabel->GetLabel() == "00:00:500"; }))
        << page->positionLabel->GetLabel();
    EXPECT_EQ(page->startLabel->GetLabel(), "00:00:500");
    EXPECT_EQ(page->endLabel->GetLabel(), "00:02:000");

    // Zoom stays at 1 or more.
    Tool(page, page->zoomOutToolId);
    EXPECT_DOUBLE_EQ(page->display->GetZoom(), 1.0);
    Tool(page, page->zoomInToolId);
    EXPECT_DOUBLE_EQ(page->display->GetZoom(), 2.0);
}

// Pre-listen that reaches no open output (its card away, its route
// unticked): the preview's play is refused, and a preview that plays when it
// goes is stopped, with the line the modules give, in the information bar,
// instead of standing still shown as playing and jumping in on the
// headphones mid-file once the card is back.
TEST_F(EditorTest, PreviewIntoAPreListenOutputThatReachesNoCardIsRefusedOrStopped)
{
    VeltamoWXApp& app = wxGetApp();
    // A main frame set as the app's mainFrame, so the information-bar line has a frame to appear
    // in; it is cleared and destroyed at the end.
    auto* main = new VeltamoWXframeMain(nullptr, "Veltamo");
    app.mainFrame = main;
    ButtonData record = FullRecord(ToneFile());
    record.loop = false;
    record.tempo = 0.0f;
    record.gain = 1.0f;
    samplerEditorDialog dialog(record, frame, EditorForButton);
    samplerEditorAudio* page = dialog.audioPage;
    ASSERT_TRUE(page->player->IsLoaded());
    // True when the play tool's bitmap has the same pixels as the named art, which tells which
    // action a press would take.
    const auto shows = [&](const char* art) {
        const wxToolBarToolBase* tool = page->toolbar->FindById(page->playToolId);
        return tool && SamePixels(tool->GetNormalBitmap(), wxArtProvider::GetBitmap(art, wxART_OTHER));
    };
    // Two ways to cut the pre-listen output from its card: uninitialising the device, or
    // disconnecting the route. bringBack re-initialises it with its own config or reconnects the
    // last app output; an ASSERT inside the lambda returns from the lambda only.
    struct Way
    {
        const char* what;
        std::function<void()> takeAway, bringBack;
    } ways[] = {
        {"its card away", [&] { out.device->Uninit(); },
         [&] { ASSERT_TRUE(out.device->Init(out.device->GetConfig(), true)); }},
        {"its route unticked", [&] { out.output->DisconnectOutput(out.device); },
         [&] { ASSERT_TRUE(out.output->ConnectOutput(unsigned(app.outputs.size() - 1))); }},
    };
    for (const Way& way : ways) {
        for (const bool midPreview : {false, true}) {
            SCOPED_TRACE(std::string(way.what) + (midPreview ? ", mid-preview" : ", before play"));
            // The info line, the scripted counts and the captured log start empty each round, so
            // the checks below count this round alone.
            main->ShowInfoMessage(wxEmptyString);
            Scripted().Reset();
            LogCapture log;
            // In the mid-preview round playback has already started and sound has been pulled, so
            // the player is really running when the output goes away.
            if (midPreview) {
                Tool(page, page->playToolId);
                ASSERT_TRUE(page->player->IsPlaying());
                out.Pull(50);
            }
            way.takeAway();
            if (midPreview) {
                // The player must notice the lost output and stop by itself.
                ASSERT_TRUE(RunUntil([&] { return !page->player->IsPlaying(); }));
            }
            // In the before-play round the press comes while no output is open and must be
            // refused.
            if (!midPreview) Tool(page, page->playToolId);
            ProcessEvents();
            EXPECT_FALSE(page->player->IsPlaying());
            EXPECT_TRUE(shows("media-playback-start-8"));
            // One line in the information bar, no message box and exactly one log line for each
            // round.
            EXPECT_EQ(main->shownInfoMessage.ToStdString(),
                      "Could not start playing: the output of Player is not open.");
            EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
            EXPECT_EQ(log.Count("the output is not open"), 1u) << "one line";
            way.bringBack();
            ProcessEvents();
            // Once the output is back the preview must not resume by itself; the output stays
            // silent until play is pressed again.
            EXPECT_FALSE(page->player->IsPlaying()) << "came in by itself";
            EXPECT_LT(Peak(out.Pull(50)), 1e-6f);
            // with the card back the preview plays
            Tool(page, page->playToolId);
            EXPECT_TRUE(page->player->IsPlaying());
            // Gain 1.0, so the peak is the tone's own 0.25.
            EXPECT_NEAR(Peak(out.Pull(20)), 0.25f, 0.02f);
            Tool(page, page->stopToolId);
        }
    }
    app.mainFrame = nullptr;
    main->Destroy();
    ProcessEvents();
}

TEST_F(EditorTest, PreviewLoopsBetweenThePoints)
{
    // Points at 0.1 s = 76800 and 0.2 s = 153600 bytes; FullRecord's loop is on, so the check box
    // and the player both start looping.
    ButtonData record = FullRecord(ToneFile());
    record.tempo = 0.0f;
    record.pointstart = kSecond / 10;
    record.pointend = kSecond / 5;  // 100 ms between the points
    samplerEditorDialog dialog(record, frame, EditorForButton);
    samplerEditorAudio* page = dialog.audioPage;
    EXPECT_TRUE(page->loopCheck->GetValue());
    EXPECT_TRUE(page->player->GetLoop());
    std::vector<std::string> notes;
    // Collects every notification text the player sends; Skip lets the page's own handlers see
    // them too.
    page->Bind(vltEVT_PLAYER, [&](wxCommandEvent& e) {
        notes.push_back(e.GetString().ToStdString());
        e.Skip();
    });
    Tool(page, page->playToolId);
    const std::vector<float> heard = out.PullFor(400);
    EXPECT_TRUE(page->player->IsPlaying());
    EXPECT_GT(Peak(heard, heard.size() - 2000), 0.2f) << "the loop still sounds after four rounds";
    // While looping, the player never reports reaching the end.
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "end"), 0);
    Tool(page, page->stopToolId);
}

TEST_F(EditorTest, GainSliderFollowsTheRecordAndTheMeasuredMaximum)
{
    struct Case
    {
        float gain;
        int max;
        int value;
    };
    // Before measuring, the slider's maximum is the larger of 100 and gain × 100, and its value is
    // gain × 100: 1.5 gives 150/150 and 0.5 gives 100/50. After measuring, the maximum becomes
    // about 400, the tone's 4.0 × 100.
    const Case cases[] = {{1.5f, 150, 150}, {0.5f, 100, 50}, {1.0f, 100, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        ButtonData record = FullRecord(ToneFile());
        record.gain = c.gain;
        samplerEditorDialog dialog(record, frame, EditorForButton);
        vltFader* slider = dialog.audioPage->gainSlider;
        EXPECT_EQ(slider->GetMin(), 0);
        EXPECT_EQ(slider->GetMax(), c.max);
        EXPECT_EQ(slider->GetValue(), c.value);
        // The tone's peak is a quarter of full scale.
        ASSERT_TRUE(RunUntil([&] { return slider->GetMax() != c.max; }));
        EXPECT_NEAR(slider->GetMax(), 400, 1);
        EXPECT_EQ(slider->GetValue(), c.value) << "the measurement does not change the gain";
        EXPECT_FLOAT_EQ(dialog.GetData().gain, c.gain);
    }
}

TEST_F(EditorTest, MeasuredMaximumBelowTheHeldGainKeepsTheSliderOnIt)
{
    ButtonData record = FullRecord(ToneFile());
    // A gain of 6 is above the measured 4.0, so the slider keeps 600 as its maximum instead of
    // dropping to 400.
    record.gain = 6.0f;
    samplerEditorDialog dialog(record, frame, EditorForButton);
    samplerEditorAudio* page = dialog.audioPage;
    // The analysis must finish and its result reach the slider through the event queue before the
    // slider is read.
    ASSERT_TRUE(RunUntil([&] { return !page->player->IsAnalysing(); }));
    ProcessEvents();
    ASSERT_GE(page->player->maxGain.load(), 3.9f);
    EXPECT_EQ(page->gainSlider->GetMax(), 600);
    EXPECT_EQ(page->gainSlider->GetValue(), 600);
}

TEST_F(EditorTest, UnusableGainsAreNeitherAppliedNorHandedBack)
{
    // NaN, both infinities, a negative gain, 0, 1e30 and 100.5 are each replaced by 1.0 in the
    // player, on the slider (100 of 100) and in the record handed back, with or without a file.
    const float unusable[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), -1.0f, 0.0f, 1e30f, 100.5f};
    for (const bool withFile : {true, false}) {
        for (const float gain : unusable) {
            SCOPED_TRACE(testing::Message() << gain << (withFile ? " with file" : " without file"));
            ButtonData record = FullRecord(withFile ? wxString(ToneFile()) : wxString("/nonexistent/a.wav"));
            record.gain = gain;
            samplerEditorDialog dialog(record, frame, EditorForButton);
            samplerEditorAudio* page = dialog.audioPage;
            EXPECT_FLOAT_EQ(page->player->GetGain(), 1.0f);
            EXPECT_EQ(page->gainSlider->GetMax(), 100);
            EXPECT_EQ(page->gainSlider->GetValue(), 100);
            EXPECT_FLOAT_EQ(dialog.GetData().gain, 1.0f);
        }
    }
    // The highest usable gain is taken as it is.
    ButtonData loudest = FullRecord(ToneFile());
    loudest.gain = samplerEditorAudio::kMaxGain;
    samplerEditorDialog dialog(loudest, frame, EditorForButton);
    // The slider's maximum of 10000 is kMaxGain × 100, taken without clamping.
    EXPECT_EQ(dialog.audioPage->gainSlider->GetMax(), 10000);
    EXPECT_FLOAT_EQ(dialog.GetData().gain, samplerEditorAudio::kMaxGain);
}

TEST_F(EditorTest, GainSliderAtTheBottomGivesTheQuietestGainNotTheOldOne)
{
    samplerEditorDialog dialog(FullRecord(ToneFile()), frame, EditorForButton);
    // The slider's bottom gives 0.01, the quietest usable gain, rather than 0, which counts as
    // unusable; 120 gives 1.2.
    MoveSlider(dialog.audioPage->gainSlider, 0);
    EXPECT_FLOAT_EQ(dialog.GetData().gain, 0.01f);
    MoveSlider(dialog.audioPage->gainSlider, 120);
    EXPECT_FLOAT_EQ(dialog.GetData().gain, 1.2f);
}

TEST_F(EditorTest, TempoSliderStaysWithinItsRange)
{
    struct Case
    {
        float tempo;
        int slider;
    };
    // The tempo slider runs from −50 to 150: −12.7 is cut toward zero to −12, values beyond the
    // range stop at its ends, and NaN gives 0.
    const Case cases[] = {{20.0f, 20},   {-12.7f, -12}, {1e9f, 150}, {-1e9f, -50},
                          {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tempo);
        ButtonData record = FullRecord(ToneFile());
        record.tempo = c.tempo;
        samplerEditorDialog dialog(record, frame, EditorForButton);
        EXPECT_EQ(dialog.audioPage->tempoSlider->GetValue(), c.slider);
    }
}

TEST_F(EditorTest, WithoutAStreamTheRecordsGainSurvivesEdits)
{
    // The player cannot hold a gain without its file: sliders and fades may
    // be touched, the gain the button had stays.
    ButtonData record = FullRecord("/nonexistent/drive/jingle.wav");
    // With no stream, play gives silence and the fade and tempo come back from their controls,
    // while the gain stays the record's 0.7.
    record.gain = 0.7f;
    samplerEditorDialog dialog(record, frame, EditorForButton);
    samplerEditorAudio* page = dialog.audioPage;
    EXPECT_FALSE(page->player->IsLoaded());
    Tool(page, page->playToolId);
    EXPECT_LT(Peak(out.Pull(20)), 1e-6f);
    Choose(page->fadeOutChoice, "4000 ms");
    MoveSlider(page->tempoSlider, 10);
    const ButtonData got = dialog.GetData();
    EXPECT_FLOAT_EQ(got.gain, 0.7f);
    EXPECT_EQ(got.fadeout, 4000);
    EXPECT_FLOAT_EQ(got.tempo, 10.0f);
}

TEST_F(EditorTest, PlayToolShowsWhatAPressWouldDo)
{
    ButtonData record = FullRecord(ToneFile());
    record.loop = false;
    record.tempo = 0.0f;
    record.pointstart = 0;
    // With the end point at 0.1 s and no loop, playback soon reaches the end point and the player
    // stops itself.
    record.pointend = kSecond / 10;
    samplerEditorDialog dialog(record, frame, EditorForButton);
    samplerEditorAudio* page = dialog.audioPage;
    const auto shows = [&](const char* art) {
        const wxToolBarToolBase* tool = page->toolbar->FindById(page->playToolId);
        return tool && SamePixels(tool->GetNormalBitmap(), wxArtProvider::GetBitmap(art, wxART_OTHER));
    };
    EXPECT_TRUE(shows("media-playback-start-8"));
    Tool(page, page->playToolId);
    EXPECT_TRUE(shows("media-playback-pause-8"));
    Tool(page, page->stopToolId);
    EXPECT_TRUE(shows("media-playback-start-8"));

    // Played to the end point: the player stops itself and says so.
    Tool(page, page->playToolId);
    EXPECT_TRUE(shows("media-playback-pause-8"));
    // Advances the output past the end point; the play tool must then show start again without a
    // stop being pressed.
    out.PullFor(300);
    EXPECT_TRUE(RunUntil([&] { return !page->player->IsPlaying(); }));
    EXPECT_TRUE(shows("media-playback-start-8"));
}
