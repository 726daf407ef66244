// Keeping the rows of modules this build cannot create: read with their
// storage classes and bytes, written back through SQL that stores the same.
#include "app/KeptModuleRows.h"

#include <wx/wxsqlite3.h>

#include <algorithm>
#include <set>

#include "app/VeltamoModuleFactory.h"

namespace
{
// A name as an SQL identifier.
wxString Quoted(const wxString& name)
{
    // Doubles each embedded quote and wraps the whole in quotes, so a name such as a"b becomes
    // "a""b" and can stand in SQL as one identifier.
    wxString text = name;
    text.Replace("\"", "\"\"");
    return "\"" + text + "\"";
}

std::set<wxString> ColumnsOf(wxSQLite3Database& database, const wxString& table)
{
    std::set<wxString> columns;
    wxSQLite3ResultSet rows = database.ExecuteQuery("PRAGMA main.table_info(" + Quoted(table) + ");");
    while (rows.NextRow()) columns.insert(rows.GetString("name"));
    return columns;
}
} // namespace

// Binds key to the first parameter only when it is not empty. Each row keeps its column names
// beside its values in the same order, so columns[i] names values[i]. A NULL keeps only its type.
std::vector<KeptModuleRows::Row> KeptModuleRows::ReadRows(wxSQLite3Database& database, const wxString& sql,
                                                          const wxString& key)
{
    wxSQLite3Statement query = database.PrepareStatement(sql);
    if (!key.empty()) query.Bind(1, key);
    wxSQLite3ResultSet rows = query.ExecuteQuery();
    std::vector<Row> read;
    while (rows.NextRow()) {
        Row row;
        for (int i = 0; i < rows.GetColumnCount(); ++i) {
            Value value;
            value.type = rows.GetColumnType(i);
            if (value.type == WXSQLITE_INTEGER)
                value.integer = rows.GetInt64(i);
            else if (value.type == WXSQLITE_FLOAT)
                value.real = rows.GetDouble(i);
            else if (value.type == WXSQLITE_TEXT || value.type == WXSQLITE_BLOB)
                rows.GetBlob(i, value.bytes); // a text's bytes as stored, whatever they hold
            row.columns.push_back(rows.GetColumnName(i));
            row.values.push_back(value);
        }
        read.push_back(row);
    }
    return read;
}

// Clears first, so a second read replaces what the first one kept.
void KeptModuleRows::Read(wxSQLite3Database& database)
{
    Clear();
    const std::vector<wxString>& creatable = CreatableModuleTypes();
    for (Row& row : ReadRows(database, "SELECT * FROM modules ORDER BY rowid;", wxEmptyString)) {
        wxString type, path;
        bool hasPath = false;
        for (size_t i = 0; i < row.columns.size(); ++i) {
            const Value& value = row.values[i];
            // Only an integer or text value gives text here; an integer path of 3 becomes "3".
            const wxString text = value.type == WXSQLITE_INTEGER ? value.integer.ToString()
                                  : value.type == WXSQLITE_TEXT
                                      ? wxString::FromUTF8(static_cast<const char*>(value.bytes.GetData()),
                                                           value.bytes.GetDataLen())
                                      : wxString();
            if (row.columns[i] == "type") type = text;
            if (row.columns[i] == "path") {
                path = text;
                // A NULL, real or blob path gives no module key, so such a row keeps no settings.
                hasPath = value.type == WXSQLITE_INTEGER || value.type == WXSQLITE_TEXT;
            }
        }
        // Rows of types this build can create are skipped here.
        if (std::find(creatable.begin(), creatable.end(), type) != creatable.end()) continue;
        modules.push_back(row);
        // Its settings rows are those of its module key.
        if (!hasPath) continue;
        // A type x with path 3 gives the key "x_3".
        const wxString key = type + "_" + path;
        // Two rows with the same key read their settings only once.
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
        keys.push_back(key);
        for (Row& setting : ReadRows(database, "SELECT * FROM variables WHERE module=? ORDER BY rowid;", key))
            settings.push_back(setting);
    }
}

// Builds an INSERT from the row's columns that the table has, and binds one value to each "?".
void KeptModuleRows::WriteRow(wxSQLite3Database& database, const wxString& table, const Row& row)
{
    // A column this file's table lacks holds nothing worth a failed save.
    const std::set<wxString> present = ColumnsOf(database, table);
    wxString names, values;
    std::vector<const Value*> bound;
    for (size_t i = 0; i < row.columns.size(); ++i) {
        // Skips a column that the target table does not have.
        if (!present.count(row.columns[i])) continue;
        const Value& value = row.values[i];
        names += (names.empty() ? "" : ", ") + Quoted(row.columns[i]);
        wxString expression = "?";
        // An empty text or blob has no bytes to bind (it would bind as NULL).
        if (value.type == WXSQLITE_TEXT)
            expression = value.bytes.GetDataLen() ? "CAST(? AS TEXT)" : "''";
        else if (value.type == WXSQLITE_BLOB && !value.bytes.GetDataLen())
            expression = "X''";
        values += (values.empty() ? "" : ", ") + expression;
        // The bound list follows the order of the placeholders, so entry i goes to parameter i +
        // 1.
        if (expression == "?" || expression == "CAST(? AS TEXT)") bound.push_back(&value);
    }
    // Writes nothing when the table has none of the row's columns.
    if (names.empty()) return;
    wxSQLite3Statement insert =
        database.PrepareStatement("INSERT INTO " + Quoted(table) + " (" + names + ") VALUES (" + values + ");");
    for (size_t i = 0; i < bound.size(); ++i) {
        const Value& value = *bound[i];
        const int at = static_cast<int>(i) + 1;
        if (value.type == WXSQLITE_INTEGER)
            insert.Bind(at, value.integer);
        else if (value.type == WXSQLITE_FLOAT)
            insert.Bind(at, value.real);
        else if (value.type == WXSQLITE_TEXT || value.type == WXSQLITE_BLOB)
            insert.Bind(at, value.bytes);
        else
            insert.BindNull(at);
    }
    insert.ExecuteUpdate();
}

// Writes the module rows first. It then deletes each key's settings before inserting the kept
// ones. In the reverse order, the delete would also remove the rows just inserted.
void KeptModuleRows::Write(wxSQLite3Database& database) const
{
    for (const Row& row : modules) WriteRow(database, "modules", row);
    for (const wxString& key : keys) {
        wxSQLite3Statement remove = database.PrepareStatement("DELETE FROM variables WHERE module=?;");
        remove.Bind(1, key);
        remove.ExecuteUpdate();
    }
    for (const Row& row : settings) WriteRow(database, "variables", row);
}

// Empties the module rows, keys and settings together.
void KeptModuleRows::Clear()
{
    modules.clear();
    keys.clear();
    settings.clear();
}
