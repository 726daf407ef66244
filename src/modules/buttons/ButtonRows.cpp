// Reading and writing a button player's rows (tables jinglegroups, jingles
// and the default-layout rows of variables). Every value goes through bound
// parameters; rows come back in the order they were written.
#include "modules/buttons/ButtonRows.h"

#include <wx/filename.h>
#include <wx/wxsqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

#include "app/ShowdeckRules.h"
#include "controls/vltFadeTimeChoice.h"
#include "modules/buttons/ButtonTexts.h"
#include "modules/buttons/samplerEditorAudio.h"

namespace
{
// The three names of the default-layout rows in variables. BindDefaultNames puts them into the
// three placeholders of kDefaultRowsOnly in this order, and ReadDefaults compares the name column
// against the same constants.
const char* const kDefaultColor = "jplayer_default_color";
const char* const kDefaultLabelColor = "jplayer_default_labelcolor";
const char* const kDefaultFont = "jplayer_default_font";

// The default-layout rows carry no module; a note of the same title
// (module "notepad") is not one of them.
const char* const kDefaultRowsOnly = "name IN (?,?,?) AND (module IS NULL OR module='')";

// Fills placeholders 1 to 3, so the statement must start with the kDefaultRowsOnly filter and have
// no placeholder before it. Otherwise the names land in the wrong slots.
void BindDefaultNames(wxSQLite3Statement& statement)
{
    statement.Bind(1, wxString(kDefaultColor));
    statement.Bind(2, wxString(kDefaultLabelColor));
    statement.Bind(3, wxString(kDefaultFont));
}

// The fallback handed to ColourFromString is a default-constructed wxColour, which reports
// !IsOk(). Callers test IsOk to tell an unset part from a stored one.
wxColour ColourOrUnset(const wxString& text)
{
    return ColourFromString(text, wxColour());
}

// A gain that is no factor is never stored: it would silence or blast the
// button at the next load.
double StoredGain(float gain)
{
    // Worked values: NaN or -0.5 is stored as 1.0, and 2.0 stays 2.0. Exactly 0 passes the test
    // and is stored, although ReadGain turns it into 1 on the next read.
    return std::isfinite(gain) && gain >= 0.0f ? static_cast<double>(gain) : 1.0;
}

// A stored whole number kept within [low, high]. Text that is no number
// reads as 0; a number beyond any whole number (or infinite) ends up at the
// nearer bound instead of wrapping around.
int64_t Bounded(wxSQLite3ResultSet& rows, const char* column, int64_t low, int64_t high)
{
    // A NULL column reads as the given 0 before clamping. For cols within [1, 64], a stored 0
    // comes back as 1 and 1000 as 64.
    return std::clamp<int64_t>(rows.GetInt64(column, 0).GetValue(), low, high);
}

// A stored gain within what the editor offers: one that is no factor (not
// finite, not above 0) plays unchanged, and none is louder than the most the
// editor or the automatic gain ever sets.
float ReadGain(double stored)
{
    // Worked values: a stored 0, -3 or NaN reads as 1.0. The min is taken in double before the
    // narrowing, so a huge stored value becomes kMaxGain instead of overflowing the float cast.
    if (!std::isfinite(stored) || stored <= 0.0) return 1.0f;
    return static_cast<float>(std::min(stored, static_cast<double>(samplerEditorAudio::kMaxGain)));
}

double StoredTempo(float tempo)
{
    // A NaN or infinite tempo is stored as 0, which is no percent change.
    return std::isfinite(tempo) ? static_cast<double>(tempo) : 0.0;
}

// The same type value keys both tables, so one call clears a player's groups and buttons together.
// Both callers run it inside RunAsOneUnit, so a failure halfway leaves neither table changed.
void DeleteModuleRows(wxSQLite3Database& database, const wxString& moduleKey)
{
    for (const char* sql : {"DELETE FROM jinglegroups WHERE type=?;", "DELETE FROM jingles WHERE type=?;"}) {
        wxSQLite3Statement remove = database.PrepareStatement(sql);
        remove.Bind(1, moduleKey);
        remove.ExecuteUpdate();
    }
}


// Rows come in rowid order, and each matching row overwrites the part, so the last row of a name
// wins. A part with no row keeps what defaults held when the call began.
void ReadDefaults(wxSQLite3Database& database, ButtonLayout& defaults)
{
    wxSQLite3Statement select = database.PrepareStatement(
        wxString("SELECT name, value FROM variables WHERE ") + kDefaultRowsOnly + " ORDER BY rowid;");
    BindDefaultNames(select);
    wxSQLite3ResultSet rows = select.ExecuteQuery();
    while (rows.NextRow()) {
        const wxString name = rows.GetString("name");
        const wxString value = rows.GetString("value");
        // An empty value is skipped, as is a colour that cannot be read, so neither clears a part
        // set by an earlier row. A font value is taken as FontFromString returns it.
        if (value.empty()) continue;
        if (name == kDefaultColor) {
            const wxColour colour = ColourOrUnset(value);
            if (colour.IsOk()) defaults.color = colour;
        } else if (name == kDefaultLabelColor) {
            const wxColour colour = ColourOrUnset(value);
            if (colour.IsOk()) defaults.labelcolor = colour;
        } else if (name == kDefaultFont) {
            defaults.font = FontFromString(value);
        }
    }
}

void ReadGroups(wxSQLite3Database& database, const wxString& moduleKey, std::vector<ButtonGroupRow>& groups)
{
    wxSQLite3Statement select = database.PrepareStatement(
        "SELECT groupname, cols, rows, default_font, default_color, default_labelcolor, customlayout "
        "FROM jinglegroups WHERE type=? ORDER BY rowid;");
    select.Bind(1, moduleKey);
    wxSQLite3ResultSet rows = select.ExecuteQuery();
    while (rows.NextRow()) {
        ButtonGroupRow group;
        // The title is kept as stored; buttons find their group by comparing their grouping text
        // with it.
        group.title = rows.GetString("groupname");
        // A grid needs a column; rows below 0 mean nothing but automatic.
        // A damaged size must not make a grid the toolkit cannot lay out.
        group.cols = int(Bounded(rows, "cols", 1, kMaxGroupColumns));
        group.rows = int(Bounded(rows, "rows", 0, kMaxGroupRows));
        // Layout parts that are empty or unreadable stay unset here. WithUnsetPartsFrom later
        // fills them from the defaults.
        group.layout.font = FontFromString(rows.GetString("default_font"));
        group.layout.color = ColourOrUnset(rows.GetString("default_color"));
        group.layout.labelcolor = ColourOrUnset(rows.GetString("default_labelcolor"));
        group.customlayout = rows.GetInt("customlayout", 0) != 0;
        groups.push_back(group);
    }
}

// Missing or NULL columns fall back to the zero given with each getter, or to the record's own
// default where the text cannot be read.
void ReadButtons(wxSQLite3Database& database, const wxString& moduleKey, const wxString& showdeckPath,
                 std::vector<ButtonRow>& buttons)
{
    wxSQLite3Statement select = database.PrepareStatement(
        "SELECT path, description, loop, color, grouping, fadein, fadeout, gain, shouldstopothers, "
        "canbestopped, hotkey, pointstart, pointend, colorlabel, font, comment, customlayout, actions, "
        "midi_trigger, triggermode, tempo FROM jingles WHERE type=? ORDER BY rowid;");
    select.Bind(1, moduleKey);
    wxSQLite3ResultSet rows = select.ExecuteQuery();
    while (rows.NextRow()) {
        ButtonRow row;
        row.grouping = rows.GetString("grouping");
        ButtonData& d = row.data;
        // A stored relative path comes back absolute against the showdeck's folder; InsertButton
        // reverses this with StoredTrackPath.
        d.path = ResolveTrackPath(rows.GetString("path"), showdeckPath);
        d.description = rows.GetString("description");
        d.loop = rows.GetInt("loop", 0) != 0;
        // Colour text that cannot be read keeps the record's default, grey for the background and
        // black for the label.
        d.color = ColourFromString(rows.GetString("color"), d.color);
        d.fadein = int(Bounded(rows, "fadein", 0, maxFadeTime));
        d.fadeout = int(Bounded(rows, "fadeout", 0, maxFadeTime));
        d.gain = ReadGain(rows.GetDouble("gain", 0.0));
        d.shouldstopothers = rows.GetInt("shouldstopothers", 0) != 0;
        // A NULL canbestopped reads as false, although a fresh record starts with true.
        d.canbestopped = rows.GetInt("canbestopped", 0) != 0;
        d.hotkey = rows.GetString("hotkey");
        // The stored text "-1" is read as having no hotkey, the same as an empty text.
        if (d.hotkey == "-1") d.hotkey.clear();
        // Negative points are no positions; 0 stands for the file's own ends.
        d.pointstart = Bounded(rows, "pointstart", 0, INT64_MAX);
        d.pointend = Bounded(rows, "pointend", 0, INT64_MAX);
        d.colorlabel = ColourFromString(rows.GetString("colorlabel"), d.colorlabel);
        d.font = FontFromString(rows.GetString("font"));
        d.comment = rows.GetString("comment");
        d.customlayout = rows.GetInt("customlayout", 0) != 0;
        d.actions = rows.GetString("actions");
        d.midi_trigger = rows.GetString("midi_trigger");
        // Stored as is; a value outside the three modes behaves like Normal wherever the mode is
        // used.
        d.triggermode = rows.GetInt("triggermode", 0);
        d.tempo = BoundedTempo(rows.GetDouble("tempo", 0.0));
        buttons.push_back(row);
    }
}

void InsertDefaults(wxSQLite3Database& database, const ButtonLayout& defaults)
{
    // The three rows are deleted before the insert, so after each save this code leaves one row of
    // each name.
    wxSQLite3Statement remove =
        database.PrepareStatement(wxString("DELETE FROM variables WHERE ") + kDefaultRowsOnly + ";");
    BindDefaultNames(remove);
    remove.ExecuteUpdate();
    wxSQLite3Statement insert = database.PrepareStatement("INSERT INTO variables (name, value) VALUES (?,?);");
    const std::pair<const char*, wxString> rows[] = {
        {kDefaultColor, ColourToString(defaults.color)},
        {kDefaultLabelColor, ColourToString(defaults.labelcolor)},
        {kDefaultFont, FontToString(defaults.font)},
    };
    for (const auto& row : rows) {
        insert.Bind(1, wxString(row.first));
        insert.Bind(2, row.second);
        insert.ExecuteUpdate();
        // Reset lets the one prepared statement be bound again for the next of the three rows.
        insert.Reset();
    }
}

void InsertGroup(wxSQLite3Statement& insert, const wxString& moduleKey, const ButtonGroupRow& group)
{
    // The bind order follows the column list of the group INSERT in WriteButtonSet; a change to
    // one must be made in the other.
    insert.Bind(1, group.title);
    insert.Bind(2, group.cols);
    insert.Bind(3, group.rows);
    insert.Bind(4, moduleKey);
    insert.Bind(5, FontToString(group.layout.font));
    insert.Bind(6, ColourToString(group.layout.color));
    insert.Bind(7, ColourToString(group.layout.labelcolor));
    insert.Bind(8, group.customlayout ? 1 : 0);
    insert.ExecuteUpdate();
    insert.Reset();
}

void InsertButton(wxSQLite3Statement& insert, const wxString& moduleKey, const wxString& folder,
                  const ButtonRow& row, int grouppos)
{
    const ButtonData& d = row.data;
    // A button with no file stores empty text and never reaches StoredTrackPath.
    insert.Bind(1, d.path.empty() ? wxString() : StoredTrackPath(d.path, folder));
    insert.Bind(2, d.description);
    insert.Bind(3, d.loop ? 1 : 0);
    insert.Bind(4, ColourToString(d.color));
    insert.Bind(5, row.grouping);
    insert.Bind(6, grouppos);
    insert.Bind(7, d.fadein);
    insert.Bind(8, d.fadeout);
    insert.Bind(9, StoredGain(d.gain));
    insert.Bind(10, d.shouldstopothers ? 1 : 0);
    insert.Bind(11, d.canbestopped ? 1 : 0);
    insert.Bind(12, d.hotkey);
    // The points go through wxLongLong so that the full 64-bit value is bound instead of an int.
    insert.Bind(13, wxLongLong(static_cast<wxLongLong_t>(d.pointstart)));
    insert.Bind(14, wxLongLong(static_cast<wxLongLong_t>(d.pointend)));
    insert.Bind(15, ColourToString(d.colorlabel));
    insert.Bind(16, FontToString(d.font));
    insert.Bind(17, d.comment);
    insert.Bind(18, moduleKey);
    insert.Bind(19, d.customlayout ? 1 : 0);
    insert.Bind(20, d.actions);
    insert.Bind(21, d.midi_trigger);
    insert.Bind(22, d.triggermode);
    insert.Bind(23, StoredTempo(d.tempo));
    insert.ExecuteUpdate();
    insert.Reset();
}
} // namespace

// layout is taken by value, so the caller's copy is never changed; only the parts that are not
// IsOk are replaced.
ButtonLayout WithUnsetPartsFrom(ButtonLayout layout, const ButtonLayout& defaults)
{
    if (!layout.font.IsOk()) layout.font = defaults.font;
    if (!layout.color.IsOk()) layout.color = defaults.color;
    if (!layout.labelcolor.IsOk()) layout.labelcolor = defaults.labelcolor;
    return layout;
}

ButtonSet ReadButtonSet(wxSQLite3Database& database, const wxString& moduleKey, const wxString& showdeckPath)
{
    ButtonSet set;
    // The default rows are not filtered by moduleKey. Every player of the show reads the same
    // ones, while groups and buttons come from its own rows.
    ReadDefaults(database, set.defaults);
    ReadGroups(database, moduleKey, set.groups);
    ReadButtons(database, moduleKey, showdeckPath, set.buttons);
    return set;
}

void WriteButtonSet(wxSQLite3Database& database, const wxString& moduleKey, const wxString& showdeckPath,
                    const ButtonSet& set)
{
    // The folder of the file, for example "/shows/a.sdk" gives "/shows". It lets InsertButton
    // store paths relative to it.
    const wxString folder = wxFileName(showdeckPath).GetPath();
    RunAsOneUnit(database, "button_rows", [&] {
        DeleteModuleRows(database, moduleKey);
        InsertDefaults(database, set.defaults);
        wxSQLite3Statement group = database.PrepareStatement(
            "INSERT INTO jinglegroups (groupname, cols, rows, type, default_font, default_color, "
            "default_labelcolor, customlayout) VALUES (?,?,?,?,?,?,?,?);");
        // Groups are inserted before buttons, so in rowid order each group row comes before its
        // buttons, as ReadButtonSet expects.
        for (const ButtonGroupRow& g : set.groups) InsertGroup(group, moduleKey, g);
        wxSQLite3Statement button = database.PrepareStatement(
            "INSERT INTO jingles (path, description, loop, color, grouping, grouppos, fadein, fadeout, gain, "
            "shouldstopothers, canbestopped, hotkey, pointstart, pointend, colorlabel, font, comment, type, "
            "customlayout, actions, midi_trigger, triggermode, tempo) "
            "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);");
        // The cell index of a button in its group's grid.
        std::map<wxString, int> cells;
        // grouppos counts from 0 per grouping, in the order of set.buttons. Buttons in groups A,
        // B, A get 0, 0 and 1. A grouping with no group row still gets its own count.
        for (const ButtonRow& row : set.buttons) InsertButton(button, moduleKey, folder, row, cells[row.grouping]++);
    });
}

void RemoveButtonSet(wxSQLite3Database& database, const wxString& moduleKey)
{
    // The default-layout rows are left alone here, because the other button players share them.
    RunAsOneUnit(database, "button_rows", [&] { DeleteModuleRows(database, moduleKey); });
}

void RunAsOneUnit(wxSQLite3Database& database, const wxString& savepoint, const std::function<void()>& run)
{
    // A savepoint nests inside a transaction the caller may already have open, and it begins its
    // own when there is none.
    database.Savepoint(savepoint);
    try {
        run();
        database.ReleaseSavepoint(savepoint);
    } catch (...) {
        try {
            // Rolling back to a savepoint leaves the savepoint open in SQLite, so it must also be
            // released. Without the release, a later savepoint of the same name would nest under
            // it.
            database.Rollback(savepoint);
            database.ReleaseSavepoint(savepoint);
        } catch (...) {
            // The first failure is the one worth reporting.
        }
        // Rethrows the exception that run threw, not one from the rollback.
        throw;
    }
}
