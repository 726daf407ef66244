// The fixture of the module pane tests: the whole program started once on
// the default sound output, fresh copies of the sample show opened into a
// frame of a given size, modules added and shown from the menus, the show
// loaded or started again, and every line the toolkit prints to the
// terminal watched.
#pragma once

#include <gtest/gtest.h>

#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "GuiTest.h"
#include "StderrWatch.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "app/VeltamoModule.h"
#include "audio_fixtures.h"
#include "in_process_program.h"

namespace panestest {

inline std::string defaultTap;
inline std::unique_ptr<StderrWatch> terminal;

inline VeltamoWXframeMain* Frame()
{
    return wxGetApp().mainFrame;
}

inline VeltamoModule* Module(const wxString& type)
{
    const std::vector<VeltamoModule*> modules = wxGetApp().GetModulesByType(type);
    return modules.empty() ? nullptr : modules.front();
}

inline std::string Text(const wxString& text)
{
    return std::string(text.utf8_str());
}

// What the toolkit printed to the terminal since the given count of lines.
inline std::string ToolkitLinesSince(size_t from)
{
    std::string text;
    const std::vector<std::string> lines = terminal->Lines();
    for (size_t i = from; i < lines.size(); ++i) text += lines[i] + "\n";
    return text;
}

class PanesTest : public ::testing::Test
{
protected:
    inline static bool started = false;

    static void SetUpTestSuite()
    {
        terminal = std::make_unique<StderrWatch>(
            std::vector<std::string>{"Gtk-CRITICAL", "Gtk-WARNING", "ClientToScreen"});
        defaultTap = fixtures::dir() + "/default.raw";
        started = inprocess::StartProgram(defaultTap);
    }

    static void TearDownTestSuite()
    {
        if (started) inprocess::CloseProgram();
        terminal.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(started);
        ASSERT_NE(Frame(), nullptr);
        ASSERT_TRUE(RunUntil([] { return Frame()->IsShownOnScreen(); }));
    }

    // Each case answers for what was printed since the case before; the
    // first also for the start.
    void TearDown() override
    {
        EXPECT_EQ(ToolkitLinesSince(linesChecked), "") << "the toolkit complained on the terminal";
        linesChecked = terminal->Lines().size();
    }

    // Opens a fresh copy of the sample show, with the layout a new user sees,
    // in a frame of 1400 x 800 pixels.
    static void OpenFreshSampleShow(const wxString& name, wxSize size = wxSize(1400, 800))
    {
        const wxString folder = wxStandardPaths::Get().GetDocumentsDir() + "/Veltamo";
        const wxString copy = folder + "/" + name + ".showdeck";
        ASSERT_TRUE(wxCopyFile(wxString(getenv("VELTAMO_BUILD_DIR")) + "/sampledata/sample.showdeck", copy));
        VeltamoWXframeMain* frame = Frame();
        frame->closeShowdeck();
        ASSERT_TRUE(frame->LoadShowdeck(copy));
        if (frame->IsMaximized()) frame->Maximize(false);
        Resize(size);
        frame->Raise();
    }

    static void Resize(wxSize size)
    {
        VeltamoWXframeMain* frame = Frame();
        frame->SetSize(frame->GetPosition().x, frame->GetPosition().y, size.x, size.y);
        RunUntil([&] { return frame->GetSize() == size; });
        ProcessEventsFor(300);
        ASSERT_EQ(frame->GetSize(), size);
    }

    // Closes the show, which saves it, and loads it again.
    static void LoadShowAgain()
    {
        const wxString path = wxGetApp().showdeckPath;
        Frame()->closeShowdeck();
        ASSERT_TRUE(Frame()->LoadShowdeck(path));
        ProcessEventsFor(500);
    }

    // What a quit and a start do to the show: it is saved and closed, and
    // loaded into a hidden frame of the given size that is then shown.
    static void StartAgain(wxSize size)
    {
        VeltamoWXframeMain* frame = Frame();
        const wxString path = wxGetApp().showdeckPath;
        frame->Hide();
        frame->closeShowdeck();
        ProcessEventsFor(200);
        frame->SetSize(size);
        ASSERT_TRUE(frame->LoadShowdeck(path));
        frame->ShowFrame();
        RunUntil([&] { return frame->IsShownOnScreen() && frame->GetSize() == size; });
        frame->Raise();
        ProcessEventsFor(800);
        ASSERT_EQ(frame->GetSize(), size);
    }

    // "Add module" from the menu, the title confirmed as typed.
    static VeltamoModule* AddModule(long id, const wxString& title = wxEmptyString)
    {
        if (!title.empty())
            Scripted().modalAnswers.push_back([title](wxDialog& dialog) {
                auto* text = dynamic_cast<wxTextCtrl*>(dialog.FindWindow("text"));
                if (text) text->SetValue(title);
                return int(wxID_OK);
            });
        const size_t before = wxGetApp().GetModulesByType(wxEmptyString).size();
        Frame()->ProcessCommand(int(id));
        ProcessEventsFor(300);
        const std::vector<VeltamoModule*> modules = wxGetApp().GetModulesByType(wxEmptyString);
        return modules.size() > before ? modules.back() : nullptr;
    }

    static void ToggleFromDisplayMenu(VeltamoModule* module)
    {
        ASSERT_TRUE(Frame()->ProcessCommand(int(module->displayMenuId)));
        ProcessEventsFor(300);
    }

    inline static size_t linesChecked = 0;
};

}  // namespace panestest
