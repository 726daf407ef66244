// Carrying a button player's stored rows from one showdeck file into
// another without reading them: the rows the program could not read, which
// a save into a new file must take along as they are. The rows never pass
// through the program's own values; SQLite copies them, and the copy is
// compared with its source before it is kept.
#include "modules/buttons/ButtonRows.h"

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/wxsqlite3.h>

#include <set>
#include <vector>

#include "app/ShowFileIdentity.h"
#include "app/ShowdeckRules.h"

namespace
{
// A name as an SQL identifier.
wxString Quoted(const wxString& name)
{
    wxString text = name;
    text.Replace("\"", "\"\"");
    return "\"" + text + "\"";
}

std::vector<wxString> ColumnsOf(wxSQLite3Database& database, const wxString& schema, const wxString& table)
{
    std::vector<wxString> columns;
    wxSQLite3ResultSet rows =
        database.ExecuteQuery("PRAGMA " + Quoted(schema) + ".table_info(" + Quoted(table) + ");");
    while (rows.NextRow()) columns.push_back(rows.GetString("name"));
    return columns;
}

[[noreturn]] void Refuse(const wxString& why)
{
    throw wxSQLite3Exception(WXSQLITE_ERROR, why);
}

// The rows of one table that match where (with one parameter, value) in
// stored order, as "n" plus the given columns.
wxString Numbered(const wxString& schema, const wxString& table, const std::vector<wxString>& columns,
                  const wxString& where)
{
    wxString select = "SELECT row_number() OVER (ORDER BY rowid) AS n";
    for (const wxString& column : columns) select += ", " + Quoted(column);
    return select + " FROM " + Quoted(schema) + "." + Quoted(table) + " WHERE " + where;
}

// Copies the rows of table in from that match where (one parameter, value;
// it names only the columns in selecting) into the main file's table, in
// stored order, replacing the main file's rows that match.
void CarryTable(wxSQLite3Database& database, const wxString& from, const wxString& table,
                const std::vector<wxString>& selecting, const wxString& where, const wxString& value)
{
    wxSQLite3Statement remove =
        database.PrepareStatement("DELETE FROM main." + Quoted(table) + " WHERE " + where + ";");
    remove.Bind(1, value);
    remove.ExecuteUpdate();

    const std::vector<wxString> source = ColumnsOf(database, from, table);
    const std::set<wxString> sourceSet(source.begin(), source.end());
    // A table, or a selecting column, that the source does not have holds
    // no such rows.
    for (const wxString& column : selecting)
        if (!sourceSet.count(column)) return;

    const std::vector<wxString> target = ColumnsOf(database, "main", table);
    const std::set<wxString> targetSet(target.begin(), target.end());
    std::vector<wxString> shared;
    for (const wxString& column : source) {
        if (targetSet.count(column)) {
            shared.push_back(column);
            continue;
        }
        // A column the new file has no place for: carried only when it
        // holds nothing for these rows.
        wxSQLite3Statement held = database.PrepareStatement("SELECT count(*) FROM " + Quoted(from) + "." +
                                                            Quoted(table) + " WHERE (" + where + ") AND " +
                                                            Quoted(column) + " IS NOT NULL;");
        held.Bind(1, value);
        if (held.ExecuteScalar() > 0)
            Refuse(wxString::Format(_("the column %s of table %s has no place in the new file"), column, table));
    }
    if (shared.empty()) return;

    wxString columns;
    for (const wxString& column : shared) columns += (columns.empty() ? "" : ", ") + Quoted(column);
    wxSQLite3Statement copy = database.PrepareStatement("INSERT INTO main." + Quoted(table) + " (" + columns +
                                                        ") SELECT " + columns + " FROM " + Quoted(from) + "." +
                                                        Quoted(table) + " WHERE " + where + " ORDER BY rowid;");
    copy.Bind(1, value);
    copy.ExecuteUpdate();

    // The target's column types may store a value differently (a text of
    // digits in a number column): such a copy would not be the rows as
    // they were.
    for (const wxString& column : shared) {
        const wxString c = Quoted(column);
        wxSQLite3Statement differs = database.PrepareStatement(
            "SELECT count(*) FROM (" + Numbered(from, table, {column}, where) + ") AS o JOIN (" +
            Numbered("main", table, {column}, where) + ") AS m USING (n) WHERE typeof(o." + c + ") <> typeof(m." +
            c + ") OR NOT (o." + c + " IS m." + c + ") OR (typeof(o." + c + ") = 'text' AND CAST(o." + c +
            " AS BLOB) <> CAST(m." + c + " AS BLOB));");
        differs.Bind(1, value);
        differs.Bind(2, value);
        if (differs.ExecuteScalar() > 0)
            Refuse(wxString::Format(_("the new file would store the column %s of table %s differently"), column,
                                    table));
    }
}

// A stored relative path names a file beside the old showdeck; the new
// file must name the same one.
void ReExpressPaths(wxSQLite3Database& database, const wxString& moduleKey, const wxString& fromPath,
                    const wxString& toPath)
{
    const wxString toFolder = wxFileName(toPath).GetPath();
    if (wxFileName(fromPath).GetPath() == toFolder) return;
    wxSQLite3Statement select = database.PrepareStatement(
        "SELECT rowid, path FROM main.jingles WHERE type=? AND typeof(path)='text' AND path <> '' "
        "AND substr(path, 1, 1) <> '/';");
    select.Bind(1, moduleKey);
    wxSQLite3ResultSet rows = select.ExecuteQuery();
    wxSQLite3Statement update = database.PrepareStatement("UPDATE main.jingles SET path=? WHERE rowid=?;");
    while (rows.NextRow()) {
        const wxString stored = rows.GetString(1);
        const wxString moved = StoredTrackPath(ResolveTrackPath(stored, fromPath), toFolder);
        if (moved == stored) continue;
        update.Bind(1, moved);
        update.Bind(2, rows.GetInt64(0));
        update.ExecuteUpdate();
        update.Reset();
    }
}

// The shared default-layout rows, carried where the main file has none of
// that name: no button player that could be read wrote them.
void CarryMissingDefaults(wxSQLite3Database& database, const wxString& from)
{
    for (const char* name : {"jplayer_default_color", "jplayer_default_labelcolor", "jplayer_default_font"}) {
        wxSQLite3Statement present = database.PrepareStatement(
            "SELECT count(*) FROM main.variables WHERE name=? AND (module IS NULL OR module='');");
        present.Bind(1, wxString(name));
        if (present.ExecuteScalar() > 0) continue;
        CarryTable(database, from, "variables", {"module", "name"}, "name=? AND (module IS NULL OR module='')",
                   name);
    }
}

} // namespace

wxString AttachedSchemaOf(wxSQLite3Database& database, const wxString& path)
{
    if (path.empty()) return wxEmptyString;
    wxSQLite3ResultSet rows = database.ExecuteQuery("PRAGMA database_list;");
    while (rows.NextRow()) {
        const wxString file = rows.GetString("file");
        if (SameShowFile(file, path))
            return rows.GetString("name");
    }
    return wxEmptyString;
}

void CarryButtonRows(wxSQLite3Database& database, const wxString& fromSchema, const wxString& fromPath,
                     const wxString& toPath, const wxString& moduleKey)
{
    RunAsOneUnit(database, "carried_rows", [&] {
        CarryTable(database, fromSchema, "jinglegroups", {"type"}, "type=?", moduleKey);
        CarryTable(database, fromSchema, "jingles", {"type"}, "type=?", moduleKey);
        CarryTable(database, fromSchema, "variables", {"module"}, "module=?", moduleKey);
        CarryMissingDefaults(database, fromSchema);
        ReExpressPaths(database, moduleKey, fromPath, toPath);
    });
}
