// The main frame tests' fixture: a frame under a real X server, with a
// configuration file and a showdeck file of its own for every test.
#pragma once

#include <gtest/gtest.h>

#include <wx/aui/framemanager.h>
#include <wx/config.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/fileconf.h>
#include <wx/file.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/infobar.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/weakref.h>
#include <wx/wxsqlite3.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "GuiTest.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoDatabase.h"
#include "app/VeltamoFrameMain.h"
#include "app/VeltamoModule.h"
#include "app/VeltamoModuleFactory.h"
#include "audio/OnlineLookup.h"

namespace frametest {

// Tracks a test plays are looked up nowhere but on this machine: a lookup of
// the outside world would still be resolving its name when the process ends.
inline void LookUpTracksOnlyHere()
{
    audio::OnlineLookupSettings lookup;
    lookup.service = "http://127.0.0.1:9";
    lookup.timeoutSeconds = 1;
    audio::SetOnlineLookupSettings(lookup);
}
inline void LookUpTracksAsConfigured() { audio::SetOnlineLookupSettings(audio::OnlineLookupSettings()); }

inline std::string S(const wxString& text)
{
    return std::string(text.utf8_str());
}

// One counter for the whole binary, so no two tests share a showdeck file.
inline wxString NewShowdeckPath()
{
    static int counter = 0;
    return wxGetHomeDir() + wxString::Format("/show%d", ++counter);
}

inline std::vector<VeltamoModule*> ModulesOf(const wxString& type)
{
    return wxGetApp().GetModulesByType(type);
}

inline long CountRows(const wxString& moduleKey)
{
    wxSQLite3Statement query =
        wxGetApp().database.PrepareStatement("SELECT COUNT(*) FROM variables WHERE module=?;");
    query.Bind(1, moduleKey);
    return query.ExecuteScalar();
}

// Compares a module's stored rows, in order, with the expected ones. Its
// hotkey row is looked at apart: present exactly when expected, under its
// name and with the hotkey the tests set (340,1,0,0).
inline void ExpectSettingRows(const VeltamoModule& module, const wxString& hotkeyName, bool hotkeyExpected,
                              const std::vector<ModuleSettingRow>& expected)
{
    std::vector<ModuleSettingRow> own;
    bool hotkeyRow = false;
    for (const ModuleSettingRow& row : module.ReadSettingRows()) {
        if (row.name.StartsWith("hotkey_"))
            hotkeyRow = row.name == hotkeyName && row.value == "340,1,0,0";
        else
            own.push_back(row);
    }
    EXPECT_EQ(hotkeyRow, hotkeyExpected);
    ASSERT_EQ(own.size(), expected.size());
    for (size_t i = 0; i < own.size(); ++i) {
        EXPECT_EQ(S(own[i].name), S(expected[i].name));
        EXPECT_EQ(S(own[i].value), S(expected[i].value));
    }
}

class FrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        wxTheApp->SetAppName("Veltamo");
        wxTheApp->SetAppDisplayName("Veltamo");
        VeltamoWXApp& app = wxGetApp();
        app.oscEnabled = false;
        app.progressDialog = nullptr;
        configFile = wxGetHomeDir() + "/config-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A file that is not there is no error: removing it would put up a box.
        if (wxFileExists(configFile)) wxRemoveFile(configFile);
        delete wxConfigBase::Set(new wxFileConfig("Veltamo5", "korvane", configFile, wxEmptyString,
                                                  wxCONFIG_USE_LOCAL_FILE));
        Scripted().Reset();
    }

    // A whole show at path without modules, holding one playlist of that name.
    static void AddShow(const wxString& path, const char* playlist)
    {
        ASSERT_EQ(CreateShowdeckFile(path), path);
        wxSQLite3Database db;
        db.Open(path);
        db.ExecuteUpdate("DELETE FROM modules;");
        wxSQLite3Statement insert =
            db.PrepareStatement("INSERT INTO jinglegroups (type, groupname, onEnd) VALUES ('pplayer', ?, 0);");
        insert.Bind(1, wxString::FromUTF8(playlist));
        insert.ExecuteUpdate();
    }

    // Opens the show at path from the menu, as the operator does.
    void OpenShow(const wxString& path)
    {
        Scripted().fileAnswers.push_back(path);
        ASSERT_TRUE(Choose(frame->idOpenShowdeck));
        ProcessEvents();
        ASSERT_TRUE(frame->showdeckLoaded);
        ASSERT_EQ(S(wxGetApp().showdeckPath), S(path));
    }

    // Closes the show and destroys the frame, as the end of a test does.
    void DropFrame()
    {
        if (frame) {
            frame->closeShowdeck();
            frame->Destroy();
        }
        ProcessEvents();
        wxGetApp().mainFrame = nullptr;
        if (wxGetApp().database.IsOpen()) wxGetApp().database.Close();
    }

    void TearDown() override
    {
        DropFrame();
        wxGetApp().showdeckPath.clear();
        delete wxConfigBase::Set(nullptr);
        Scripted().Reset();
    }

    // A frame; with load, a new showdeck is created and opened as the loaded
    // one, without the modules a new file starts with unless keepModules.
    VeltamoWXframeMain* MakeFrame(bool load, bool keepModules = false)
    {
        frame = new VeltamoWXframeMain(nullptr, "Veltamo");
        wxGetApp().mainFrame = frame;
        if (load) {
            showdeck = CreateShowdeckFile(NewShowdeckPath());
            if (!keepModules) {
                wxSQLite3Database db;
                db.Open(showdeck);
                db.ExecuteUpdate("DELETE FROM modules;");
                db.Close();
            }
            EXPECT_TRUE(frame->LoadShowdeck(showdeck));
            EXPECT_TRUE(frame->showdeckLoaded);
        }
        return frame;
    }

    // Runs a menu command the way choosing the entry does.
    bool Choose(long id)
    {
        return frame->ProcessCommand(static_cast<int>(id));
    }

    std::vector<wxAcceleratorEntry> Accelerators()
    {
        std::vector<wxAcceleratorEntry> entries;
        wxMenuBar* bar = frame->GetMenuBar();
        for (size_t i = 0; i < bar->GetMenuCount(); ++i)
            frame->CollectMenuAccelerators(entries, bar->GetMenu(i));
        return entries;
    }

    wxConfigBase* Config()
    {
        wxConfigBase* config = wxConfigBase::Get();
        config->SetPath("/");
        return config;
    }

    wxWeakRef<VeltamoWXframeMain> frame;
    wxString showdeck;
    wxString configFile;
};

} // namespace frametest
