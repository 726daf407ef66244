// A button player's rows in the showdeck as plain values: its groups, its
// buttons and the shared default layout, read from and written to the file
// without any window, so the notebook only maps windows to these values.
#pragma once

#include <wx/string.h>

#include <vector>

#include "controls/ButtonLayout.h"
#include "modules/buttons/ButtonData.h"

class wxSQLite3Database;

// The largest grid a stored group is read with. The group menu offers 1 to
// 5 of each, and a fixed grid that fills up turns its rows automatic.
constexpr int kMaxGroupColumns = 64;
constexpr int kMaxGroupRows = 256;

// One group row. The layout parts a row leaves empty (or that cannot be
// read) are unset.
struct ButtonGroupRow
{
    wxString title;
    int cols = 3;
    int rows = 3;  // 0: as many as the buttons need
    ButtonLayout layout;
    bool customlayout = false;
};

// One button row: the title of its group and the record.
struct ButtonRow
{
    wxString grouping;
    ButtonData data;
};

struct ButtonSet
{
    // The defaults every button player of the show shares; a part that is
    // unset was not stored (reading) or is stored as empty text (writing).
    ButtonLayout defaults;
    std::vector<ButtonGroupRow> groups;  // in the order they were written
    // In the order they were written; when writing, a group's buttons in
    // their grid order, each group's after its group row.
    std::vector<ButtonRow> buttons;
};

// layout with each part it leaves unset taken from defaults: a group row
// whose layout lost a part shows the notebook's default for it.
ButtonLayout WithUnsetPartsFrom(ButtonLayout layout, const ButtonLayout& defaults);

// Reads the rows of moduleKey and the default-layout rows. Stored relative
// paths come back absolute against the folder of showdeckPath. Numbers come
// back within what the program takes: grid sizes as above, fades as the
// fade choice allows, points not below 0, tempos as BoundedTempo takes
// them. Database failures arrive as wxSQLite3Exception.
ButtonSet ReadButtonSet(wxSQLite3Database& database, const wxString& moduleKey, const wxString& showdeckPath);

// Replaces the rows of moduleKey and the default-layout rows by set, as one
// unit: inside an open transaction it is part of that, on its own it is all
// or nothing. Paths inside the showdeck's folder are stored relative to it.
// Database failures arrive as wxSQLite3Exception.
void WriteButtonSet(wxSQLite3Database& database, const wxString& moduleKey, const wxString& showdeckPath,
                    const ButtonSet& set);

// Deletes the group and button rows of moduleKey; the default-layout rows
// stay for the other button players.
void RemoveButtonSet(wxSQLite3Database& database, const wxString& moduleKey);
