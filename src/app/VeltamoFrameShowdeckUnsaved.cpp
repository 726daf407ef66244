// Whether a show whose file cannot be written holds anything its file does
// not: the save runs into temporary copies of the file's tables, and what it
// wrote is compared with what the same save wrote right after the load.
#include <wx/wxsqlite3.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "app/VeltamoApp.h"
#include "app/VeltamoDatabase.h"
#include "app/VeltamoFrameMain.h"
#include "app/VeltamoLog.h"

namespace
{
// Doubles each double quote and wraps the whole in double quotes, so a table named a"b becomes
// "a""b" and stays one identifier inside the built SQL.
wxString Quoted(const wxString& name)
{
    wxString quoted = name;
    quoted.Replace("\"", "\"\"");
    return "\"" + quoted + "\"";
}

// Folds each byte into the hash in the FNV-1a manner: xor the byte in, then multiply by the 64-bit
// FNV prime.
void Mix(uint64_t& hash, const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ULL;
    }
}

// The UTF-8 length goes in before the bytes, so the text pairs "ab","c" and "a","bc" hash apart.
void Mix(uint64_t& hash, const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    const uint64_t length = utf8.length();
    Mix(hash, &length, sizeof length);
    Mix(hash, utf8.data(), utf8.length());
}

// Temporary tables of the file's names and contents: unqualified names reach
// them before the file's own, so a save writes them and never the file.
class ShadowTables
{
public:
    explicit ShadowTables(wxSQLite3Database& database) : database(database)
    {
        std::vector<std::pair<wxString, wxString>> found;
        {
            // The names and definitions are gathered and the result set closed, by leaving this
            // block, before any table is made.
            wxSQLite3ResultSet rows = database.ExecuteQuery(
                "SELECT name, sql FROM main.sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite\\_%' "
                "ESCAPE '\\' AND sql IS NOT NULL ORDER BY name;");
            while (rows.NextRow()) found.emplace_back(rows.GetAsString(0), rows.GetAsString(1));
        }
        for (const auto& table : found) {
            wxString create = table.second;
            // StartsWith leaves the text after the prefix in create. A definition not opening with
            // exactly that prefix is skipped, so its table is neither shadowed nor digested.
            if (!create.StartsWith("CREATE TABLE ", &create)) continue;
            database.ExecuteUpdate("CREATE TEMP TABLE " + create);
            // The name is recorded before the copy, so a table whose INSERT throws is still
            // dropped by the destructor.
            names.push_back(table.first);
            database.ExecuteUpdate("INSERT INTO temp." + Quoted(table.first) + " SELECT * FROM main." +
                                   Quoted(table.first) + " ORDER BY rowid;");
        }
    }
    // Drop failures are only logged, since this also runs while a failed save's exception unwinds.
    ~ShadowTables()
    {
        for (const wxString& name : names) {
            try {
                database.ExecuteUpdate("DROP TABLE IF EXISTS temp." + Quoted(name) + ";");
            } catch (const wxSQLite3Exception& e) {
                LogToFileOnly("main: could not drop a temporary table: " + e.GetMessage(), 0);
            }
        }
    }
    ShadowTables(const ShadowTables&) = delete;
    ShadowTables& operator=(const ShadowTables&) = delete;

    // Every row, in order, but the layout row: where the panes sit is no
    // change of the show.
    uint64_t Digest()
    {
        // The FNV-1a 64-bit offset basis, the start value for Mix.
        uint64_t hash = 1469598103934665603ULL;
        for (const wxString& name : names) {
            // The table name is mixed first, so identical rows held by another table give another
            // hash.
            Mix(hash, name);
            wxSQLite3ResultSet rows = database.ExecuteQuery("SELECT * FROM temp." + Quoted(name) + " ORDER BY rowid;");
            const int columns = rows.GetColumnCount();
            int moduleColumn = -1, nameColumn = -1;
            for (int c = 0; c < columns; ++c) {
                if (rows.GetColumnName(c) == "module") moduleColumn = c;
                if (rows.GetColumnName(c) == "name") nameColumn = c;
            }
            while (rows.NextRow()) {
                // The skip needs both columns. A table other than variables, or a layout row with
                // a module set, is hashed as usual.
                if (name == "variables" && moduleColumn >= 0 && nameColumn >= 0 && rows.IsNull(moduleColumn) &&
                    rows.GetAsString(nameColumn) == "layout")
                    continue;
                for (int c = 0; c < columns; ++c) {
                    const int type = rows.GetColumnType(c);
                    // The type goes in with each value, so an integer 1, a text "1" and a NULL all
                    // hash apart.
                    Mix(hash, &type, sizeof type);
                    if (type == WXSQLITE_BLOB) {
                        int size = 0;
                        const unsigned char* blob = rows.GetBlob(c, size);
                        const uint64_t length = static_cast<uint64_t>(size);
                        Mix(hash, &length, sizeof length);
                        if (blob && size > 0) Mix(hash, blob, static_cast<size_t>(size));
                    } else if (type != WXSQLITE_NULL) {
                        Mix(hash, rows.GetAsString(c));
                    }
                }
            }
        }
        return hash;
    }

private:
    wxSQLite3Database& database;
    std::vector<wxString> names;
};
} // namespace

// The save runs while the shadows exist and writes only them. The shadows are dropped when the
// function returns. On any exception it returns false and leaves digest unchanged.
bool VeltamoWXframeMain::UnwritableShowDigest(uint64_t& digest)
{
    wxSQLite3Database& database = wxGetApp().database;
    if (!database.IsOpen()) return false;
    try {
        ShadowTables shadows(database);
        WriteShow(wxEmptyString);
        digest = shadows.Digest();
        return true;
    } catch (const wxSQLite3Exception& e) {
        LogToFileOnly("main: what a save would write cannot be told: " + e.GetMessage(), 0);
    } catch (const std::exception& e) {
        LogToFileOnly(wxString("main: what a save would write cannot be told: ") + e.what(), 0);
    }
    return false;
}

void VeltamoWXframeMain::NoteUnwritableShow()
{
    // Known only for a read-only show whose digest could be taken. Otherwise every later check
    // reports a change.
    unwritableShowKnown = showdeckReadOnly && UnwritableShowDigest(unwritableShowDigest);
}

bool VeltamoWXframeMain::UnwritableShowChanged()
{
    uint64_t now = 0;
    // Where either cannot be told, the operator is asked.
    if (!unwritableShowKnown || !UnwritableShowDigest(now)) return true;
    // Equal digests of two saves into the same shadows mean the show holds nothing its file lacks,
    // apart from the layout row.
    return now != unwritableShowDigest;
}
