// A show's file held by one running copy of the program at a time: exclusive
// locks on small files named after the show's file itself (whatever names
// lead to it: links, a move while open, a name in another case) and after
// the name a save writes, which the system lets go when the holder ends in
// any way, so a crash leaves no stale lock. Every lock of this copy shares
// what another of its locks holds: a show this copy holds is never refused
// to it as held by another copy. GUI thread only.
#pragma once

#include <wx/string.h>

#include <string>
#include <vector>

#include "app/ShowFileIdentity.h"

class ShowdeckLock
{
public:
    ShowdeckLock() = default;
    ShowdeckLock(const ShowdeckLock&) = delete;
    ShowdeckLock& operator=(const ShowdeckLock&) = delete;
    // Takes over what other holds (other is left empty); what this held is
    // let go.
    ShowdeckLock& operator=(ShowdeckLock&& other) noexcept;
    ~ShowdeckLock() { Release(); }

    // Holds the show at path for this copy: its name and the file now at
    // it, so taking it again after a save made a new file there holds that
    // file. What was held before and is not the show at path is let go
    // once the new one is held. False only while another running copy
    // holds the name or the file; this then holds what it held before.
    // Where no lock can be made (the user's folder of the program cannot be
    // written), the show goes without one.
    bool Take(const wxString& path) { return Hold(path, false); }
    // As Take, keeping what this holds besides.
    bool TakeAlso(const wxString& path) { return Hold(path, true); }
    void Release();
    // True when path names a show this holds (SameShowFile with the show as
    // it was taken: the file it held then, wherever it is now, or the name
    // its saves write), with or without a lock.
    bool Covers(const wxString& path) const;

private:
    bool Hold(const wxString& path, bool keepOthers);
    std::vector<std::string> lockFiles;    // this copy's lock files this has a share in
    std::vector<ShowFileIdentity> shows;   // as they were when taken
};

// The operator's words for a show another running copy holds.
wxString ShowdeckHeldElsewhereText(const wxString& path);
