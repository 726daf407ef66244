#include <wx/app.h>

#include "app/VeltamoApp.h"

int main(int argc, char** argv)
{
    const int result = wxEntry(argc, argv);
    // The toolkit reports every early end of start-up as failure; a run that
    // only printed the version or the usage did what it was asked.
    if (result == -1 && VeltamoWXApp::endedAfterInfoSwitch) return 0;
    return result;
}
