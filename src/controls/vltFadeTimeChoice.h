// The drop-down list of fade times in milliseconds that every fade or
// crossfade setting uses, and the number prompt behind its last item.
#pragma once

#include <wx/choice.h>

class vltFadeTimeChoice : public wxChoice
{
public:
    vltFadeTimeChoice(wxWindow* parent, wxWindowID id);
    ~vltFadeTimeChoice() override;

    // Rebuilds the list for a custom value (negative: none) and returns the
    // index of the item showing it; the caller selects that index.
    int FillItems(int customValue);
    // Selects the item showing time, adding a custom item when needed.
    void SetFadeTime(unsigned int time);
    // The time of the selected item; 0 while nothing is selected.
    unsigned int GetFadeTime();

    // Replaces a choice of "user defined ..." by the entered (or previous)
    // time before anyone else sees the selection event.
    void OnChoice(wxCommandEvent& event);

protected:
    // The replacement has to come first even when an owner binds its own
    // handler to this control, which the toolkit would call before a
    // handler bound here earlier.
    bool TryBefore(wxEvent& event) override;

private:
    int FillItemsFor(const wxString& customText);

    // Last value set, read or entered; the prompt's default.
    unsigned int fadeTime = 0;
};

// The longest fade or crossfade in ms the program offers or reads.
constexpr unsigned int maxFadeTime = 60000;

// Asks for a fade time between 0 and maxFadeTime ms; current when cancelled.
unsigned int GetFadeTimeFromUser(unsigned int current);
// A stored fade time, decimal as atoi reads it, kept within what the prompt
// allows, so a damaged row cannot hold a fade for hours.
unsigned int ReadFadeTime(const wxString& stored);
