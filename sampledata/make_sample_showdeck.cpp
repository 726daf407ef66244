// Build-time tool: writes the sample showdeck that the first start opens, an
// empty show of the current schema, so a new user starts on a show instead of
// an error. It runs on build machines without a display, so it must not create
// the program's GUI application object.
#include <wx/app.h>
#include <wx/filefn.h>
#include <wx/init.h>
#include <wx/wxsqlite3.h>

#include <cstdio>

#include "app/VeltamoDatabase.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <sample.showdeck>\n", argv[0]);
        return 2;
    }
    wxApp::SetInitializerFunction(nullptr);
    wxInitializer init(argc, argv);
    if (!init.IsOk()) {
        std::fprintf(stderr, "make_sample_showdeck: could not initialise the toolkit\n");
        return 1;
    }
    const wxString path = wxString::FromUTF8(argv[1]);
    // A rebuild replaces the file; creation would otherwise keep the old one
    // as "<name>.old", which the first start would copy as well.
    if (wxFileExists(path) && !wxRemoveFile(path)) return 1;
    try {
        CreateShowdeckFile(path);
    } catch (const wxSQLite3Exception& e) {
        std::fprintf(stderr, "make_sample_showdeck: %s\n", static_cast<const char*>(e.GetMessage().utf8_str()));
        return 1;
    }
    return 0;
}
