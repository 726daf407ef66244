// The settings-row helper of the module base class. Kept apart from the
// window side of the class: it only needs a connection and a module key.
#include "app/VeltamoModule.h"

#include <wx/wxsqlite3.h>

namespace {

// Runs deleteSql (one parameter: the module key) and then, unless removeOnly,
// one insert per row, as one unit: inside the showdeck's save transaction it
// is part of that, on its own it is all or nothing.
void ReplaceRows(wxSQLite3Database& database, const char* deleteSql, const wxString& moduleKey,
                 const std::vector<ModuleSettingRow>& rows, bool removeOnly)
{
    static const wxString savepoint = "module_rows";
    database.Savepoint(savepoint);
    try
    {
        wxSQLite3Statement remove = database.PrepareStatement(deleteSql);
        remove.Bind(1, moduleKey);
        remove.ExecuteUpdate();
        if (!removeOnly && !rows.empty())
        {
            wxSQLite3Statement insert =
                database.PrepareStatement("INSERT INTO variables (module, name, value) VALUES (?, ?, ?);");
            for (const ModuleSettingRow& row : rows)
            {
                insert.Bind(1, moduleKey);
                insert.Bind(2, row.name);
                insert.Bind(3, row.value);
                insert.ExecuteUpdate();
                insert.Reset();
            }
        }
        database.ReleaseSavepoint(savepoint);
    }
    catch (...)
    {
        try
        {
            database.Rollback(savepoint);
            database.ReleaseSavepoint(savepoint);
        }
        catch (...)
        {
            // The original failure is the one worth reporting.
        }
        throw;
    }
}

}  // namespace

std::vector<ModuleSettingRow> VeltamoModule::ReadSettingRows(wxSQLite3Database& database,
                                                             const wxString& moduleKey)
{
    std::vector<ModuleSettingRow> rows;
    wxSQLite3Statement select =
        database.PrepareStatement("SELECT name, value FROM variables WHERE module = ? ORDER BY rowid;");
    select.Bind(1, moduleKey);
    wxSQLite3ResultSet result = select.ExecuteQuery();
    while (result.NextRow()) rows.push_back({result.GetString("name"), result.GetString("value")});
    return rows;
}

void VeltamoModule::WriteSettingRows(wxSQLite3Database& database, const wxString& moduleKey,
                                     const std::vector<ModuleSettingRow>& rows, bool removeOnly)
{
    ReplaceRows(database, "DELETE FROM variables WHERE module = ?;", moduleKey, rows, removeOnly);
}

void VeltamoModule::WriteHotkeyRows(wxSQLite3Database& database, const wxString& moduleKey,
                                    const std::vector<ModuleSettingRow>& rows, bool removeOnly)
{
    ReplaceRows(database, "DELETE FROM variables WHERE module = ? AND name LIKE 'hotkey_%';", moduleKey, rows,
                removeOnly);
}
