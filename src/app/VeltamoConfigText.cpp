// Locale-independent numbers and numeric group order in the configuration.
#include "app/VeltamoConfigText.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

// Precision rises from 6 to 9 digits until the text reads back as the same float: 0.75 stops at 6
// as "0.75". A value that is not finite stops at the first try.
wxString CNumber(float value)
{
    std::string text;
    for (int digits = 6; digits <= 9; ++digits) {
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out.precision(digits);
        out << value;
        text = out.str();
        // nine significant digits always give the float back
        std::istringstream in(text);
        in.imbue(std::locale::classic());
        double back = 0;
        if (!std::isfinite(value) || ((in >> back) && float(back) == value)) break;
    }
    return wxString(text);
}

// Surrounding spaces are trimmed. If C notation fails, the first comma becomes a dot and the text
// is read again: "0,75" gives 0.75. Results that are not finite are refused.
bool ReadCNumber(const wxString& text, double* value)
{
    const wxString trimmed = wxString(text).Trim(true).Trim(false);
    double read = 0;
    wxString comma = trimmed;
    if (!trimmed.ToCDouble(&read) && !(comma.Replace(",", ".", false) == 1 && comma.ToCDouble(&read)))
        return false;
    if (!std::isfinite(read)) return false;
    *value = read;
    return true;
}

// Number names sort by value ahead of all other names, and the stable sort keeps non-numbers in
// their order: {"10","2","a"} becomes {"2","10","a"}.
void NumericOrder(wxArrayString& names)
{
    std::stable_sort(names.begin(), names.end(), [](const wxString& a, const wxString& b) {
        unsigned long x = 0, y = 0;
        const bool an = a.ToULong(&x), bn = b.ToULong(&y);
        if (an != bn) return an;
        return an && x < y;
    });
}
