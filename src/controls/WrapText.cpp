#include "controls/WrapText.h"

#include <wx/textwrapper.h>

namespace gui
{
namespace
{
// Collects the toolkit's wrapped lines into one text with hard line feeds.
class HardBreakWrapper : public wxTextWrapper
{
public:
    HardBreakWrapper(wxWindow* window, const wxString& text, int width)
    {
        Wrap(window, text, width);
    }
    ~HardBreakWrapper() override = default;

    const wxString& GetWrapped() const { return wrapped; }

protected:
    void OnOutputLine(const wxString& line) override { wrapped += line; }
    void OnNewLine() override { wrapped += '\n'; }

private:
    wxString wrapped;
};
} // namespace

wxString WrapText(wxWindow* window, const wxString& text, int width)
{
    HardBreakWrapper wrapper(window, text, width);
    return wrapper.GetWrapped();
}
} // namespace gui
