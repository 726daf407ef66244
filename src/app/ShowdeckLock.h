// A show's file held by one running copy of the program at a time: an
// exclusive lock on a small file named after the show, which the system lets
// go when the holder ends in any way, so a crash leaves no stale lock.
#pragma once

#include <wx/string.h>

#include <string>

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

    // Holds the show at path for this copy; what was held before is let go
    // once the new one is held. False only while another running copy holds
    // it. Where no lock can be made (the user's folder of the program
    // cannot be written), the show goes without one.
    bool Take(const wxString& path);
    void Release();
    // True when this holds the show at path (whichever name it goes by).
    bool Covers(const wxString& path) const;
    // True while another running copy holds the show at path.
    static bool HeldElsewhere(const wxString& path);

private:
    int fd = -1;
    std::string lockPath;
};

// The operator's words for a show another running copy holds.
wxString ShowdeckHeldElsewhereText(const wxString& path);
