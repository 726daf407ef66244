// Fade-time list: fixed common times, at most one custom time at the top and
// the "user defined ..." prompt at the end.
#include "controls/vltFadeTimeChoice.h"

#include <wx/intl.h>

#include <algorithm>
#include <cstdlib>

#include "app/VeltamoInteraction.h"

namespace {

// The prompt item is always added last, after the seven fixed times; OnChoice relies on that and
// treats the last index as the prompt.
wxArrayString FixedItems()
{
    wxArrayString items;
    for (const char* text : {"0 ms", "100 ms", "250 ms", "500 ms", "1000 ms", "2000 ms", "4000 ms"})
        items.Add(text);
    items.Add(_("user defined ..."));
    return items;
}

// The texts must match the fixed items exactly, so 250 becomes "250 ms" and FindString finds the
// fixed entry instead of adding a custom one.
wxString TimeText(unsigned long time)
{
    return wxString::Format("%lu ms", time);
}

} // namespace

vltFadeTimeChoice::vltFadeTimeChoice(wxWindow* parent, wxWindowID id)
    : wxChoice(parent, id, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0, wxDefaultValidator,
               "choice")
{
    // The list starts with the fixed items only and nothing selected, so GetFadeTime reads an
    // empty string and gives 0.
    FillItems(-1);
}

vltFadeTimeChoice::~vltFadeTimeChoice() = default;

int vltFadeTimeChoice::FillItems(int customValue)
{
    // No time is negative: every negative value means none.
    if (customValue < 0) {
        Set(FixedItems());
        return 0;
    }
    // For example, 250 becomes "250 ms", which is found among the fixed items at index 2; 300 is
    // not found, so it is inserted at index 0.
    return FillItemsFor(TimeText(static_cast<unsigned long>(customValue)));
}

int vltFadeTimeChoice::FillItemsFor(const wxString& customText)
{
    wxArrayString items = FixedItems();
    // Setting the fixed list first drops any earlier custom item, so the list never holds more
    // than one custom time.
    Set(items);
    const int found = FindString(customText, false);
    if (found != wxNOT_FOUND) return found;
    // Inserting at the top moves every fixed item down by one, and the prompt stays last.
    items.Insert(customText, 0);
    Set(items);
    return 0;
}

void vltFadeTimeChoice::SetFadeTime(unsigned int time)
{
    fadeTime = time;
    const wxString text = TimeText(time);
    // The current list is searched first, so a custom item that is already present is selected
    // without rebuilding the list.
    const int found = FindString(text, false);
    // Built from the unsigned value, so a time beyond the int range never
    // turns into "no custom value".
    SetSelection(found != wxNOT_FOUND ? found : FillItemsFor(text));
}

unsigned int vltFadeTimeChoice::GetFadeTime()
{
    // "1000 ms" gives "1000". The prompt's text gives a word with no digits, and strtoul reads
    // that as 0.
    const wxString number = GetStringSelection().BeforeFirst(' ');
    fadeTime = static_cast<unsigned int>(std::strtoul(number.utf8_str().data(), nullptr, 10));
    return fadeTime;
}

void vltFadeTimeChoice::OnChoice(wxCommandEvent& event)
{
    if (event.GetInt() == static_cast<int>(GetCount()) - 1) {
        // The prompt opens on the last known time, not on the prompt item that is now selected.
        const unsigned int time = GetFadeTimeFromUser(fadeTime);
        SetSelection(FillItemsFor(TimeText(time)));
        // This call is made for its side effect of storing the new time in fadeTime.
        GetFadeTime();
        // The owner's handlers read the selection, not the event.
        event.SetInt(GetSelection());
        event.SetString(GetStringSelection());
    }
    event.Skip();
}

bool vltFadeTimeChoice::TryBefore(wxEvent& event)
{
    if (event.GetEventType() == wxEVT_CHOICE && event.GetEventObject() == this) {
        auto& command = static_cast<wxCommandEvent&>(event);
        OnChoice(command);
        // OnChoice left the event skipped; clearing the flag here comes before the normal dispatch
        // carries on.
        command.Skip(false);
    }
    return wxChoice::TryBefore(event);
}

unsigned int GetFadeTimeFromUser(unsigned int current)
{
    // The prompt is limited to 0 to maxFadeTime and opens on current.
    const long entered = vltGetNumberFromUser(_("Please give a time for the fade in ms:"),
                                              wxEmptyString, _("Set fade time"),
                                              static_cast<long>(current), 0, maxFadeTime);
    // Any result outside that range keeps current.
    if (entered < 0 || entered > static_cast<long>(maxFadeTime)) return current;
    return static_cast<unsigned int>(entered);
}

unsigned int ReadFadeTime(const wxString& stored)
{
    // strtol reads only the leading number: "abc" gives 0, "-5" is raised to 0 and "90000" is cut
    // to 60000.
    const long ms = std::strtol(stored.utf8_str().data(), nullptr, 10);
    return static_cast<unsigned int>(std::clamp(ms, 0L, static_cast<long>(maxFadeTime)));
}
