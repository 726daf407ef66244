#pragma once
#include <wx/dialog.h>

#include "app/VeltamoInteraction.h"

class wxGauge;
class wxStaticText;
class vltPanelImage;

// The one progress window of the program: a borderless, always-on-top
// dialog with the start picture, a bar and a few lines of text. While it is
// shown the main frame is disabled; every update lets the event loop run
// once so that the interface repaints during long work.
class vltDialogProgress : public wxDialog, public StepsAsideForBoxes
{
public:
    explicit vltDialogProgress(wxWindow* parent);
    ~vltDialogProgress() override;

    // Disables the main frame (when there is one), shows and raises the
    // dialog and resets it to an empty bar and blank text.
    bool ShowProgress();
    // A range of -1 (all bits set) keeps the bar's range, an empty text the
    // current text. Works on a hidden dialog as well.
    void UpdateProgress(unsigned int value, unsigned int range, const wxString& text);
    // Enables the main frame again and hides the dialog.
    void HideProgress();

    // Hidden while a box is up, shown again after it when its owner still
    // wants it (shown with ShowProgress, not hidden with HideProgress since).
    void StepAside() override;
    void ComeBack() override;

    wxStaticText* textLabel;
    wxGauge* gauge;
    vltPanelImage* image;

private:
    bool wanted = false;  // shown by its owner
    int aside = 0;        // boxes up that it steps aside for
};
