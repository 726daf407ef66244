// The program as a German desktop shows it: started under a German locale on
// the sample show, its menus, module panes, dialogs and error messages speak
// German, and the catalogue leaves no text of the template untranslated.
#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/ffile.h>
#include <wx/menu.h>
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
    EXPECT_TRUE(RunUntil([&] { return said().Contains("möglicherweise beschädigt"); }, 3000)) << said();
    for (const auto& call : Scripted().calls) {
        if (call.kind == "FileSelector") {
            EXPECT_EQ(call.message, "Showdeck öffnen ...");
        }
    }

    // closing asks in German
    Scripted().Reset();
    Scripted().messageBoxAnswers.push_back(wxYES);
    frame->Close(false);
    ASSERT_TRUE(RunUntil([&] { return wxGetApp().mainFrame == nullptr || !wxGetApp().mainFrame->IsShown(); }));
    ASSERT_GE(Scripted().Count("MessageBox"), 1u);
    EXPECT_EQ(Scripted().calls[0].message, "Wollen Sie das Programm wirklich beenden?");
    EXPECT_EQ(Scripted().calls[0].caption, "Wirklich?");
    wxGetApp().OnExit();
}

} // namespace
