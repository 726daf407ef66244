// A show's file held by one running copy of the program at a time: exclusive
// locks on small files named after the show's file itself (whatever names
// lead to it: links, a move while open, a name in another case) and after
// the name a save writes, which the system lets go when the holder ends in
// any way, so a crash leaves no stale lock.
#pragma once

#include <wx/string.h>

#include <string>
#include <vector>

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
    // True when the file at path is the one this holds (whichever name it
    // goes by); where no file is there, when this holds the name.
    bool Covers(const wxString& path) const;
    // True while another running copy holds the name path or the file at it.
    static bool HeldElsewhere(const wxString& path);

private:
    bool Hold(const wxString& path, bool keepOthers);
    struct Held
    {
        int fd;
        std::string lockPath;
    };
    std::vector<Held> held;
};

// The operator's words for a show another running copy holds.
wxString ShowdeckHeldElsewhereText(const wxString& path);
