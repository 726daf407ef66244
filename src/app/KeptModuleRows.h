// The stored rows of the modules a show holds that this build cannot create
// (made where a module runs that this build lacks): kept as they were read,
// so that every save of the show writes them back unchanged.
#pragma once

#include <wx/buffer.h>
#include <wx/longlong.h>
#include <wx/string.h>

#include <vector>

class wxSQLite3Database;

class KeptModuleRows
{
public:
    // Forgets what was kept, then keeps every module row of a type this
    // build does not create, with the settings rows of its module key.
    // Throws what the database throws.
    void Read(wxSQLite3Database& database);
    // Writes the kept module rows into the modules table (whose rows the
    // caller has just replaced) and puts their settings rows back as they
    // were. Runs inside the caller's transaction; throws what the database
    // throws.
    void Write(wxSQLite3Database& database) const;
    void Clear();

private:
    // One stored value with its storage class, its bytes as stored.
    struct Value
    {
        int type = 0;
        wxLongLong integer;
        double real = 0;
        wxMemoryBuffer bytes;
    };
    struct Row
    {
        std::vector<wxString> columns;
        std::vector<Value> values;
    };

    static std::vector<Row> ReadRows(wxSQLite3Database& database, const wxString& sql, const wxString& key);
    static void WriteRow(wxSQLite3Database& database, const wxString& table, const Row& row);

    std::vector<Row> modules;
    std::vector<wxString> keys;
    std::vector<Row> settings;
};
