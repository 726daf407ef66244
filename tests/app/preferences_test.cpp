// The preferences editor shell and its three pages.
#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/preferences.h>
#include <wx/textctrl.h>

#include "GuiTest.h"
#include "app/VeltamoApp.h"
#include "remote/preferencesPanelOSC.h"

namespace {

// The suite installs a file config in the home folder, so the values the page writes can be read
// back through wxConfigBase::Get.
class PreferencesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        wxConfigBase::Set(new wxFileConfig("prefs", "", wxFileName::GetHomeDir() + "/prefs.ini",
                                           "", wxCONFIG_USE_LOCAL_FILE));
    }
    static void TearDownTestSuite()
    {
        // Stops the OSC server and dismisses the editor before the config they may write to is
        // deleted.
        wxGetApp().StopOSCServer();
        wxGetApp().DismissPreferences();
        // Set returns the config it replaces, and that config is deleted here.
        delete wxConfigBase::Set(nullptr);
    }
};

TEST_F(PreferencesTest, EditorIsBuiltOnceAndDismissed)
{
    VeltamoWXApp& app = wxGetApp();
    // No editor exists until the first ShowPreferences builds one.
    ASSERT_EQ(app.preferencesEditor, nullptr);
    app.ShowPreferences();
    wxPreferencesEditor* editor = app.preferencesEditor;
    ASSERT_NE(editor, nullptr);
    ProcessEvents();
    // A second ShowPreferences reuses the same editor.
    app.ShowPreferences();
    EXPECT_EQ(app.preferencesEditor, editor);
    app.DismissPreferences();
    ProcessEvents();
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
}

TEST_F(PreferencesTest, OscPageWritesItsKeysAndRestartsTheReceiver)
{
    VeltamoWXApp& app = wxGetApp();
    app.oscPort = 8000;
    app.oscEnabled = false;
    wxFrame frame(nullptr, wxID_ANY, "host");
    preferencesPanelOSC page(&frame);
    wxCheckBox* enable = page.enableCheck;
    // As a click does: the value and its event, which marks the page edited.
    auto click = [enable](bool on) {
        enable->SetValue(on);
        wxCommandEvent event(wxEVT_CHECKBOX, enable->GetId());
        event.SetEventObject(enable);
        event.SetInt(on);
        // SetValue raises no wxEVT_CHECKBOX, so the event is dispatched by hand.
        enable->ProcessWindowEvent(event);
    };

    page.portText->SetValue("9123");
    click(true);
    ASSERT_TRUE(page.TransferDataFromWindow());
    EXPECT_EQ(app.oscPort, 9123u);
    EXPECT_TRUE(app.oscEnabled);
    EXPECT_EQ(wxConfigBase::Get()->ReadLong("/osc_port", 0), 9123);
    EXPECT_TRUE(wxConfigBase::Get()->ReadBool("/osc_enable", false));
    // Enabling starts the receiver's thread; disabling it below must leave none.
    EXPECT_NE(app.oscServerThread, nullptr);

    click(false);
    ASSERT_TRUE(page.TransferDataFromWindow());
    EXPECT_EQ(app.oscServerThread, nullptr);
    EXPECT_FALSE(wxConfigBase::Get()->ReadBool("/osc_enable", true));
}

} // namespace
