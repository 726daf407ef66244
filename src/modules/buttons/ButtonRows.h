// A button player's rows in the showdeck as plain values: its groups, its
// buttons and the shared default layout, read from and written to the file
// without any window, so the notebook only maps windows to these values.
#pragma once

#include <wx/string.h>

#include <functional>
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

// Runs run as one unit under the savepoint's name: inside an open
// transaction it is part of that, on its own it is all or nothing. What run
// throws is thrown on after the rollback.
void RunAsOneUnit(wxSQLite3Database& database, const wxString& savepoint, const std::function<void()>& run);

// Deletes the group and button rows of moduleKey; the default-layout rows
// stay for the other button players.
void RemoveButtonSet(wxSQLite3Database& database, const wxString& moduleKey);

// The name under which the showdeck at path is attached to database, or
// empty when it is not (the main file counts too, as "main").
wxString AttachedSchemaOf(wxSQLite3Database& database, const wxString& path);

// Copies the stored rows of moduleKey as they are (its groups, its buttons
// and its settings rows in variables) from the attached showdeck fromSchema,
// whose file is fromPath, into the main showdeck at toPath, replacing what
// the main file holds for that key; the default-layout rows go along where
// the main file has none of that name. For rows nothing has read: columns
// are matched by name, every value lands byte for byte (a column the source
// lacks takes the target's default), and a stored relative path is expressed
// anew for the target's folder when that differs. A value that has no
// column in the target, or that the target would store differently, stops
// the copy with a wxSQLite3Exception that names the column; so do database
// failures. One unit, like WriteButtonSet.
void CarryButtonRows(wxSQLite3Database& database, const wxString& fromSchema, const wxString& fromPath,
                     const wxString& toPath, const wxString& moduleKey);
