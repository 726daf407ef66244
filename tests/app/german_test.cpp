// The program as a German desktop shows it: started under a German locale on
// the sample show, its menus, module panes, windows, dialogs and error
// messages speak German, the catalogue leaves no text of the template
// untranslated, and the help shows the German book.
#include <gtest/gtest.h>

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/dir.h>
#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/html/helpctrl.h>
#include <wx/html/helpfrm.h>
#include <wx/html/helpwnd.h>
#include <wx/menu.h>
#include <wx/preferences.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/stdpaths.h>

#include <map>
#include <string>

#include "GuiTest.h"
#include "alsa_test_config.h"
#include "in_process_program.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "app/VeltamoModule.h"
#include "audio_fixtures.h"
#include "modules/buttons/ButtonData.h"
#include "modules/buttons/samplerEditorActions.h"
#include "modules/buttons/samplerEditorDialog.h"
#include "modules/players/VeltamoModuleRadio.h"

namespace {

// msgid -> msgstr of a catalogue or template (no plural or context forms:
// the program marks none).
std::map<std::string, std::string> ReadCatalogue(const std::string& path)
{
    std::map<std::string, std::string> entries;
    wxFFile file(path, "r");
    wxString text;
    if (!file.IsOpened() || !file.ReadAll(&text, wxConvUTF8)) return entries;
    std::string id, str, *current = nullptr;
    bool inEntry = false;
    auto finish = [&] {
        if (inEntry && !id.empty()) entries[id] = str;
        id.clear();
        str.clear();
        inEntry = false;
        current = nullptr;
    };
    auto unquote = [](const std::string& line) {
        std::string out;
        const size_t open = line.find('"'), close = line.rfind('"');
        for (size_t i = open + 1; i < close; ++i) {
            if (line[i] == '\\' && i + 1 < close) {
                const char c = line[++i];
                out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
            } else {
                out += line[i];
            }
        }
        return out;
    };
    for (const wxString& l : wxSplit(text, '\n', '\0')) {
        const std::string line = l.utf8_string();
        if (line.rfind("msgid ", 0) == 0) {
            finish();
            inEntry = true;
            id = unquote(line);
            current = &id;
        } else if (line.rfind("msgstr ", 0) == 0) {
            str = unquote(line);
            current = &str;
        } else if (!line.empty() && line[0] == '"' && current) {
            *current += unquote(line);
        }
    }
    finish();
    return entries;
}

// Every window below root (root too) of the given class.
template <typename T> void Collect(wxWindow* root, std::vector<T*>& found)
{
    if (T* w = dynamic_cast<T*>(root)) found.push_back(w);
    for (wxWindow* child : root->GetChildren()) Collect(child, found);
}

template <typename T> std::vector<T*> All(wxWindow* root)
{
    std::vector<T*> found;
    if (root) Collect(root, found);
    return found;
}

wxArrayString PageTexts(const wxBookCtrlBase* book)
{
    wxArrayString texts;
    for (size_t i = 0; i < book->GetPageCount(); ++i) texts.push_back(book->GetPageText(i));
    return texts;
}

wxArrayString Labels(wxWindow* root)
{
    wxArrayString labels;
    for (wxWindow* w : All<wxWindow>(root))
        if (!w->GetLabel().empty()) labels.push_back(w->GetLabel());
    return labels;
}

class GermanTest : public ::testing::Test
{
protected:
    static bool started;

    static void SetUpTestSuite() { started = inprocess::StartProgram(""); }
};

bool GermanTest::started = false;

TEST_F(GermanTest, EveryTextOfTheTemplateHasAGermanTranslation)
{
    const std::string build = getenv("VELTAMO_BUILD_DIR"), source = getenv("VELTAMO_SOURCE_DIR");
    const auto templ = ReadCatalogue(build + "/locale/vlwx.pot");
    const auto german = ReadCatalogue(source + "/locale/de/vlwx.po");
    ASSERT_GT(templ.size(), 100u);
    for (const auto& [id, unused] : templ) {
        auto it = german.find(id);
        EXPECT_TRUE(it != german.end() && !it->second.empty()) << "no German text for: " << id;
    }
}

TEST_F(GermanTest, MenusAndModulePanesAreGerman)
{
    ASSERT_TRUE(started);
    VeltamoWXframeMain* frame = wxGetApp().mainFrame;
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(RunUntil([&] { return frame->IsShownOnScreen(); }));
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    wxArrayString menus;
    for (size_t i = 0; i < bar->GetMenuCount(); ++i) menus.push_back(bar->GetMenuLabelText(i));
    EXPECT_NE(menus.Index("Hilfe"), wxNOT_FOUND) << wxJoin(menus, ',');
    EXPECT_NE(menus.Index("Ansicht"), wxNOT_FOUND) << wxJoin(menus, ',');
    wxMenuItem* exit = bar->FindItem(wxID_EXIT);
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->GetItemLabelText(), "Beenden");

    // the panes every show has carry their translated titles
    wxArrayString captions;
    const wxAuiPaneInfoArray& panes = frame->dockManager.GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i) captions.push_back(panes[i].caption);
    EXPECT_NE(captions.Index("Audiomischpult"), wxNOT_FOUND) << wxJoin(captions, ',');
    EXPECT_NE(captions.Index("Metadatensammler"), wxNOT_FOUND) << wxJoin(captions, ',');
}

// The preferences window: its title and the stock General page come from the
// toolkit's own German catalogue, the pages' texts from the program's.
TEST_F(GermanTest, PreferencesWindowIsGerman)
{
    ASSERT_TRUE(started);
    VeltamoWXApp& app = wxGetApp();
    app.ShowPreferences();
    wxTopLevelWindow* window = nullptr;
    wxBookCtrlBase* pages = nullptr;
    ASSERT_TRUE(RunUntil([&] {
        for (wxWindow* top : wxTopLevelWindows) {
            if (top == app.mainFrame || !top->IsShown()) continue;
            for (wxBookCtrlBase* book : All<wxBookCtrlBase>(top)) {
                if (PageTexts(book).Index("OSC") != wxNOT_FOUND) {
                    window = static_cast<wxTopLevelWindow*>(top);
                    pages = book;
                }
            }
        }
        return pages != nullptr;
    }));
    EXPECT_EQ(window->GetTitle(), "Veltamo-Einstellungen");
    const wxArrayString names = PageTexts(pages);
    EXPECT_EQ(wxJoin(names, ','), "Allgemein,OSC,MIDI");
    pages->SetSelection(0);
    ProcessEvents();
    const wxArrayString general = Labels(pages->GetPage(0));
    EXPECT_NE(general.Index("Aufnahme"), wxNOT_FOUND) << wxJoin(general, '|');
    EXPECT_NE(general.Index("Bitrate für Aufnahmen in mp3-Dateien:"), wxNOT_FOUND) << wxJoin(general, '|');
    EXPECT_NE(general.Index("Änderungen übernehmen"), wxNOT_FOUND) << wxJoin(general, '|');
    app.DismissPreferences();
    ProcessEvents();
}

// The help shows the German book in a window whose own labels are German.
TEST_F(GermanTest, HelpWindowShowsTheGermanBook)
{
    ASSERT_TRUE(started);
    VeltamoWXApp& app = wxGetApp();
    ASSERT_NE(app.helpController, nullptr);
    Scripted().Reset();
    wxCommandEvent help(wxEVT_MENU, wxID_HELP);
    app.mainFrame->GetEventHandler()->ProcessEvent(help);
    wxHtmlHelpFrame* frame = app.helpController->GetFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(RunUntil([&] { return frame->IsShown(); }));
    ProcessEventsFor(300);

    const wxHtmlHelpDataItems& contents = app.helpController->GetHelpData()->GetContentsArray();
    ASSERT_FALSE(contents.empty()) << "the help window is empty";
    wxArrayString names;
    for (size_t i = 0; i < contents.size(); ++i) names.push_back(contents[i].name);
    EXPECT_EQ(names[0], "Veltamo-Hilfe");
    EXPECT_NE(names.Index("Erste Schritte"), wxNOT_FOUND) << wxJoin(names, '|');
    EXPECT_NE(names.Index("Tastenkürzel"), wxNOT_FOUND) << wxJoin(names, '|');
    EXPECT_EQ(frame->GetTitle(), "Veltamo - Online-Hilfe - Erste Schritte");
    wxHtmlWindow* page = frame->GetHelpWindow()->GetHtmlWindow();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->ToText().Contains("Veltamo spielt, mischt und verteilt Audio")) << page->ToText();

    wxArrayString tabs;
    for (wxBookCtrlBase* book : All<wxBookCtrlBase>(frame)) tabs = PageTexts(book);
    EXPECT_EQ(wxJoin(tabs, ','), "Inhalte,Index,Suchen");
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
    frame->Close(true);
    ProcessEventsFor(200);
}

// A language without a book of its own gets the English one; a help window
// with nothing in it is no help.
TEST_F(GermanTest, HelpFallsBackToTheEnglishBookWhereALanguageHasNone)
{
    const wxString prefix = wxString(fixtures::dir()) + "/prefix";
    for (const char* book : {"/doc/en", "/doc/de"}) {
        ASSERT_TRUE(wxFileName::Mkdir(prefix + book, 0777, wxPATH_MKDIR_FULL));
        wxFFile(prefix + book + "/help.htb", "w").Write("book");
    }
    // a folder of its own, but no book in it
    ASSERT_TRUE(wxFileName::Mkdir(prefix + "/doc/fr", 0777, wxPATH_MKDIR_FULL));
    const struct
    {
        const char* language;
        const char* folder;
    } cases[] = {{"de", "/doc/de"}, {"en", "/doc/en"}, {"fr", "/doc/en"}, {"nl", "/doc/en"}};
    for (const auto& c : cases)
        EXPECT_EQ(VeltamoWXApp::HelpFolder(prefix, c.language).utf8_string(), (prefix + c.folder).utf8_string())
            << c.language;
}

// A stream player as the operator adds it: its pane, the address it starts
// with, its status and its tooltips speak German.
TEST_F(GermanTest, StreamPlayerPaneIsGerman)
{
    ASSERT_TRUE(started);
    VeltamoWXframeMain* frame = wxGetApp().mainFrame;
    ASSERT_NE(frame, nullptr);
    const size_t before = wxGetApp().GetModulesByType("radio").size();
    wxCommandEvent add(wxEVT_MENU, frame->idAddStreamPlayer);
    frame->ProcessWindowEvent(add);
    const std::vector<VeltamoModule*> players = wxGetApp().GetModulesByType("radio");
    ASSERT_EQ(players.size(), before + 1);
    auto* player = dynamic_cast<VeltamoModuleRadio*>(players.back());
    ASSERT_NE(player, nullptr);
    // the sample show has a stream player already: this one is numbered
    const wxString caption = frame->dockManager.GetPane(player).caption;
    EXPECT_TRUE(caption.StartsWith("Streamplayer")) << caption;
    EXPECT_EQ(player->url, "nicht eingestellt");
    EXPECT_EQ(player->statusText->GetLabel(), "Kein Stream");
    EXPECT_EQ(player->stopButton->GetLabel(), "Stopp");
    EXPECT_EQ(player->startButton->GetToolTipText(),
              "Hier den Stream starten. Rechtsklick für Tastenkürzel oder MIDI-Auslöser.");
}

// The button editor: the Data and Actions tabs and the first help line of
// the Actions tab are German; the "Audio" tab and the lines on the action
// format stay as written.
TEST_F(GermanTest, ButtonEditorActionsTabIsGerman)
{
    ASSERT_TRUE(started);
    ButtonData data;
    data.path = fixtures::write("german-editor.wav", fixtures::Format::WavFloat,
                                fixtures::signal(48000, 2, 48000), 2, 48000);
    samplerEditorDialog dialog(data, wxGetApp().mainFrame, EditorForButton);
    auto* notebook = wxDynamicCast(dialog.FindWindow(dialog.notebookId), wxBookCtrlBase);
    ASSERT_NE(notebook, nullptr);
    EXPECT_EQ(wxJoin(PageTexts(notebook), ','), "Daten,Audio,Aktionen");
    wxString help;
    for (wxStaticText* text : All<wxStaticText>(dialog.actionsPage)) help += text->GetLabel();
    EXPECT_TRUE(help.StartsWith("Sie können eine Aktion pro Zeile festlegen.\n"
                                "First parameter: 1 = act on button click to start sound")) << help;
    EXPECT_TRUE(help.Contains("\"1;0;0;SendKey;MyOtherApp;A\": send a keystroke")) << help;
}

TEST_F(GermanTest, DialogCaptionsAndErrorsAreGerman)
{
    VeltamoWXframeMain* frame = wxGetApp().mainFrame;
    ASSERT_NE(frame, nullptr);
    Scripted().Reset();
    wxString title;
    Scripted().modalAnswers.push_back([&](wxDialog& dialog) {
        title = dialog.GetTitle();
        return wxID_CANCEL;
    });
    wxCommandEvent showLog(wxEVT_MENU, frame->idShowLog);
    frame->ProcessWindowEvent(showLog);
    EXPECT_EQ(title, "Protokollanzeige");

    // a file that is no showdeck: the file dialog and the error speak German
    const std::string notAShowdeck = fixtures::dir() + "/not-a-show.showdeck";
    {
        wxFFile f(notAShowdeck, "w");
        f.Write("this is not a database\n");
    }
    Scripted().Reset();
    Scripted().fileAnswers.push_back(notAShowdeck);
    wxCommandEvent open(wxEVT_MENU, frame->idOpenShowdeck);
    frame->ProcessWindowEvent(open);
    ASSERT_GE(Scripted().Count("FileSelector"), 1u);
    auto said = [] {
        wxString all;
        for (const auto& call : Scripted().calls)
            all += call.kind + ": " + call.caption + " | " + call.message + " | " + wxJoin(call.messages, '|') + "\n";
        return all;
    };
    // the refusal reaches the operator through the log's message window,
    // which the toolkit shows once it is idle
    EXPECT_TRUE(RunUntil([&] { return said().Contains("möglicherweise beschädigt"); })) << said();
    for (const auto& call : Scripted().calls) {
        if (call.kind == "FileSelector") {
            EXPECT_EQ(call.message, "Showdeck öffnen ...");
        }
    }

    // a Save as whose own step on the files fails says why in German: a
    // folder stands where the replaced show's copy goes
    const wxString place = wxString::FromUTF8(fixtures::dir() + "/german-save");
    ASSERT_TRUE(wxFileName::Mkdir(place + "/copy.showdeck.old", wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
    {
        wxFFile f(place + "/copy.showdeck", "w");
        f.Write("a show of someone else\n");
    }
    Scripted().Reset();
    Scripted().fileAnswers.push_back(place + "/copy");
    wxCommandEvent saveAs(wxEVT_MENU, frame->idSaveShowdeckAs);
    frame->ProcessWindowEvent(saveAs);
    EXPECT_TRUE(RunUntil([&] { return said().Contains("ein Ordner trägt den Namen, den die Datei braucht"); }))
        << said();
    EXPECT_FALSE(said().Contains("WXSQLITE")) << said();
    wxFileName::Rmdir(place, wxPATH_RMDIR_RECURSIVE);

    // closing asks in German; a show whose save fails (its file went from
    // under it) says why in German, in its one box
    const wxString showPath = wxGetApp().showdeckPath;
    ASSERT_TRUE(wxRenameFile(showPath, showPath + ".away", false));
    Scripted().Reset();
    Scripted().messageBoxAnswers = {wxYES, wxYES};
    frame->Close(false);
    ASSERT_TRUE(RunUntil([&] { return wxGetApp().mainFrame == nullptr || !wxGetApp().mainFrame->IsShown(); }));
    wxRenameFile(showPath + ".away", showPath, false);
    ASSERT_EQ(Scripted().Count("MessageBox"), 2u) << said();
    EXPECT_EQ(Scripted().calls[0].message, "Wollen Sie das Programm wirklich beenden?");
    EXPECT_EQ(Scripted().calls[0].caption, "Wirklich?");
    for (const auto& call : Scripted().calls) {
        if (call.kind != "MessageBox" || call.caption == "Wirklich?") continue;
        EXPECT_EQ(call.caption, "Ohne Speichern schließen?");
        EXPECT_TRUE(
            call.message.StartsWith("Die Show konnte nicht gespeichert werden: die Datei ist nicht mehr da.\n"))
            << call.message;
    }
    wxGetApp().OnExit();
}

} // namespace
