// The showdeck file: its schema, the creation of a new file and the upgrade of
// older files in place. The application's CreateShowdeckDatabase and
// UpgradeShowdeckDatabase are thin wrappers around these two functions, which
// take the connection explicitly so they can be used without an application
// object.
#pragma once

#include <wx/string.h>
#include <wx/wxsqlite3.h>

// The schema version this program creates and upgrades to.
constexpr int kShowdeckSchemaVersion = 17;

// Creates a new showdeck file for the path the user chose and returns the path
// actually created: ".showdeck" is appended unless the extension is exactly
// "showdeck" (case matters). An existing file of that path is first moved aside
// to the path + ".old", with the journals beside it; journals where no file
// is go aside to their name + ".aside". When that cannot be done the file
// stays as it is, as do the files beside it. Database failures arrive as
// wxSQLite3Exception.
wxString CreateShowdeckFile(const wxString& path);

// Creates a new showdeck file with the current schema at exactly path, which
// must not hold a file other than an empty one. Database failures arrive as
// wxSQLite3Exception.
void CreateShowdeckFileAt(const wxString& path);

// Gives the closed showdeck file made the name path, in the same folder: a
// file already at path is first copied aside to path + ".old", and journals
// left there without one go aside, as by CreateShowdeckFile; then it is
// replaced in one step, so path holds either
// the old file or the new one at every moment. Throws wxSQLite3Exception
// when the copy aside or the renaming fails; made, the file at path and the
// files beside it (an older copy, the journals) then stay as they were.
void ReplaceShowdeckFile(const wxString& made, const wxString& path);

// Brings the open showdeck from fromVersion (0 or below: a file without a
// variables table) up to kShowdeckSchemaVersion and returns that version.
// Every step commits together with its version update, so an upgrade that was
// interrupted records the last finished step and can simply run again.
// Versions at or above kShowdeckSchemaVersion run no statement. Database
// failures arrive as wxSQLite3Exception.
int UpgradeShowdeck(wxSQLite3Database& database, int fromVersion);

// What a file holds, read before anything is written to it.
enum class ShowdeckFileKind
{
    Showdeck,     // a showdeck at version (up to or above the current one)
    NotShowdeck,  // an SQLite file without the tables of a showdeck (also empty)
    Damaged,      // not SQLite, pages unreadable, or a version row that is missing or no number
};

struct ShowdeckInspection
{
    ShowdeckFileKind kind = ShowdeckFileKind::Damaged;
    int version = 0;
};

// Checks the file behind an open connection without writing to it: its pages
// (quick check), its tables and its version row. A file without a variables
// table counts as version 0. Database failures arrive as wxSQLite3Exception
// and mean a damaged file.
ShowdeckInspection InspectShowdeck(wxSQLite3Database& database);

// A failure of this program's own steps on show files (a copy made, a name
// changed), with the system's error number of the step that failed; its
// text, in English, is for the log file.
class ShowdeckFileStepError : public wxSQLite3Exception
{
public:
    ShowdeckFileStepError(const wxString& step, int systemError);
    int SystemError() const { return systemError; }

private:
    int systemError;
};

// A database failure met inside a transaction, with the system's error
// number SQLite took for it, read before the rollback could take another
// one: a write refused for room (a full disk, a quota, a file-size limit)
// is told from a medium that stopped answering only by that number.
class ShowdeckWriteFailure : public wxSQLite3Exception
{
public:
    ShowdeckWriteFailure(const wxSQLite3Exception& failure, int systemError)
        : wxSQLite3Exception(failure), systemError(systemError)
    {
    }
    int SystemError() const { return systemError; }

private:
    int systemError;
};

// The system's error number SQLite took for the last failure of the
// connection; 0 when it took none or the connection is closed.
int ConnectionSystemError(wxSQLite3Database& database);

// Why a showdeck file could not be written or opened, in the operator's
// words and language (the disk is full, the file is gone, ...), the same
// words for the same cause whichever step met it. Read from SQLite's code
// first; the system's error number (0 when unknown) counts only where that
// code is a failure to open or an I/O error, the only ones for which SQLite
// takes it anew: after any other failure it is an older one's. path is the
// file's (may be empty). A failure that carries its own system error number
// (a ShowdeckWriteFailure) is judged by that one. Never SQLite's own text,
// which names the step that failed last.
wxString ShowdeckFailureCause(const wxSQLite3Exception& failure, int systemError, const wxString& path);

// Whether a failure means the connection can no longer reach its file: a
// medium that stopped answering, or a file moved or deleted under it. Such
// a connection holds nothing of the show any more. A write refused for room
// is not that: the connection stays, and writes again once there is room.
bool ShowdeckConnectionLost(const wxSQLite3Exception& failure);

// Whether the open database still writes the file at its path: one that was
// moved or deleted under it (a stick pulled and put back) writes where nobody
// looks. False for a closed one.
bool DatabaseWritesItsPath(wxSQLite3Database& database);

// The message for a file whose changes could not be saved: the file or its
// folder cannot be written (for root too: the test is the system's own, so
// write-protected media and immutable files count). Such a show plays
// without being written; one that needs an upgrade is refused with this
// message. Empty when both can be written.
wxString ShowdeckWriteProblem(const wxString& path);

// The message that refuses what InspectShowdeck found in the file at path
// (damaged, not a showdeck, written by a newer program); empty for a showdeck
// this program can open, upgrading it when older.
wxString ShowdeckInspectionProblem(const wxString& path, const ShowdeckInspection& found);

// The message for a file that failed while being read.
wxString ShowdeckDamagedText(const wxString& path);

// The message that refuses the file at path when opening or reading it
// failed: an interrupted save that cannot be rolled back, since the file or
// its folder cannot be written, is told as such; anything else as damaged.
wxString ShowdeckUnreadableText(const wxString& path, const wxSQLite3Exception& failure);

// The message that refuses to open the file at path as a showdeck, or an empty
// text when it may be opened: missing, damaged, not a showdeck, written by a
// newer program, or older and not writable (file or folder). Opens a
// connection of its own and writes nothing (SQLite may roll back the journal
// of an interrupted write, which returns the file to its last saved state).
wxString ShowdeckFileProblem(const wxString& path);

// Copies the file aside before an upgrade in place, to path + ".v<version>.bak";
// when that exists, to path + ".v<version>.<n>.bak" with the first free n from 2
// on, so no earlier copy is overwritten. Returns the copy's path, empty when
// the copy failed.
wxString BackUpShowdeckFile(const wxString& path, int version);

// Runs work in one transaction, committed by hand: the toolkit's transaction
// object answers a failed commit by its rollback, whose own failure (SQLite
// has ended the transaction already on a full disk) would then be reported
// in place of the cause.
// A database failure arrives as a ShowdeckWriteFailure, which keeps the
// system's error number of the failure (the rollback may take another).
template <typename Work>
void InOneTransaction(wxSQLite3Database& database, const Work& work)
{
    database.Begin();
    try {
        work();
        database.Commit();
    } catch (const wxSQLite3Exception& failure) {
        const auto* known = dynamic_cast<const ShowdeckWriteFailure*>(&failure);
        const int systemError = known ? known->SystemError() : ConnectionSystemError(database);
        try {
            if (!database.GetAutoCommit()) database.Rollback();
        } catch (...) {
            // The first failure is the one worth reporting.
        }
        if (dynamic_cast<const ShowdeckFileStepError*>(&failure)) throw;
        throw ShowdeckWriteFailure(failure, systemError);
    } catch (...) {
        try {
            if (!database.GetAutoCommit()) database.Rollback();
        } catch (...) {
            // The first failure is the one worth reporting.
        }
        throw;
    }
}

