// Which show file a name stands for, answered in one place for the show's
// lock, the file commands, the audio copier and the button store: two names
// are one show file when a save of either writes the same name, or when
// they lead to the same file (a hard link, a symlink, the name a file was
// moved to).
#pragma once

#include <wx/string.h>

#include <string>

struct ShowFileIdentity
{
    // The name a save writes: the folder with links and relative parts
    // resolved, and the last part as it is, for a save replaces a link
    // there with the file it writes.
    std::string name;
    // The file now at the name, links followed, as device and inode; empty
    // where no plain file is there.
    std::string file;
};

ShowFileIdentity IdentityOf(const wxString& path);

bool SameShowFile(const ShowFileIdentity& a, const ShowFileIdentity& b);
// False when either path is empty.
bool SameShowFile(const wxString& a, const wxString& b);
