// Texts of the configuration file that must not depend on the user's
// locale or on the toolkit's ordering: numbers and numbered group names.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

// The value in the C locale's notation ("0.75" under any locale), with the
// fewest digits that read back as the same single-precision value.
wxString CNumber(float value);

// A finite number written by CNumber, or by an older program under a
// locale with a decimal comma ("0,75"). False leaves value unchanged.
bool ReadCNumber(const wxString& text, double* value);

// The toolkit's file configuration lists groups and entries sorted by name
// as text, so "10" would come before "2". Names that are numbers (all that
// the program writes) are put in the order of their values, ahead of other
// names, which keep the toolkit's order: what was written as 0..n-1 is read
// back in that order, also past ten entries.
void NumericOrder(wxArrayString& names);
