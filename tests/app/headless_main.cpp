// Entry of the tests of this folder that need the toolkit's base services
// (strings, logging, files) but no display.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/init.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // A console application object: the program's own would need a display.
    wxApp::SetInstance(new wxAppConsole);
    wxInitializer toolkit;
    if (!toolkit.IsOk()) return 1;
    return RUN_ALL_TESTS();
}
