// The showdeck file: its schema, the creation of a new file and the upgrade of
// older files in place. The application's CreateShowdeckDatabase and
// UpgradeShowdeckDatabase are thin wrappers around these two functions, which
// take the connection explicitly so they can be used without an application
// object.
#pragma once

#include <wx/string.h>

class wxSQLite3Database;

// The schema version this program creates and upgrades to.
constexpr int kShowdeckSchemaVersion = 17;

// Creates a new showdeck file for the path the user chose and returns the path
// actually created: ".showdeck" is appended unless the extension is exactly
// "showdeck" (case matters). An existing file of that path is first moved aside
// to the path + ".old". Database failures arrive as wxSQLite3Exception.
wxString CreateShowdeckFile(const wxString& path);

// Brings the open showdeck from fromVersion (0 or below: a file without a
// variables table) up to kShowdeckSchemaVersion and returns that version.
// Every step commits together with its version update, so an upgrade that was
// interrupted records the last finished step and can simply run again.
// Versions at or above kShowdeckSchemaVersion run no statement. Database
// failures arrive as wxSQLite3Exception.
int UpgradeShowdeck(wxSQLite3Database& database, int fromVersion);
