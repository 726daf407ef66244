// Another running copy of the program, as far as showdeck locks go: a child
// process that takes and lets go of shows on request, each with a lock of
// its own, as a copy opening and closing shows does. A lock within this
// process is this copy's own and never refused to it.
#pragma once

#include <wx/string.h>

#include <sys/types.h>

#include <cstdio>
#include <string>

class OtherCopy
{
public:
    OtherCopy();
    ~OtherCopy();
    OtherCopy(const OtherCopy&) = delete;
    OtherCopy& operator=(const OtherCopy&) = delete;

    // Takes the show at path and keeps it; false when it is refused.
    bool Hold(const wxString& path);
    // Whether the show at path could be taken now; it is not kept.
    bool CouldTake(const wxString& path);
    // Lets go of every show held.
    void Release();

private:
    std::string Ask(const std::string& request);
    pid_t child = -1;
    FILE* requests = nullptr;
    FILE* answers = nullptr;
};
