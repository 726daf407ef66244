// The metadata collector's pane: the current title, artist and album, the
// cover fitted to its panel, and the settings button.
#include "broadcast/VeltamoModuleMetaCollector.h"

#include <wx/artprov.h>
#include <wx/bmpbuttn.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "broadcast/CoverFit.h"

// Lays out the "Current data" box, with the cover panel on the left and three labels on the right,
// and a settings button below. Its laid-out minimum size then becomes the docking pane's minimum
// and floating size.
void VeltamoModuleMetaCollector::BuildPane()
{
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);

    wxStaticBoxSizer* current = new wxStaticBoxSizer(wxHORIZONTAL, this, _("Current data"));
    wxStaticBox* box = current->GetStaticBox();
    // Children of a wxStaticBoxSizer are made in its static box, so the cover panel and the labels
    // take box as their parent.
    coverPanel = new wxPanel(box, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    // Every resize of the cover panel refits the picture to the new client size.
    coverPanel->Bind(wxEVT_SIZE, &VeltamoModuleMetaCollector::OnCoverPanelSize, this);
    // The bitmap starts at 50 by 50 with no picture, and that size becomes the panel's minimum
    // just below.
    coverBitmap = new wxStaticBitmap(coverPanel, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxSize(50, 50), 0,
                                     "staticBitmap");
    // Without a sizer of its own the panel would ask for the size of the
    // picture it shows, and a large cover could then never shrink again.
    coverPanel->SetMinSize(coverPanel->GetBestSize());
    // Proportion 1 here against 3 for the text column splits the box's spare width 1:3. For
    // example, 400 spare pixels give about 100 to the cover and 300 to the texts.
    current->Add(coverPanel, 1, wxEXPAND | wxALL, 5);

    wxBoxSizer* texts = new wxBoxSizer(wxVERTICAL);
    // The labels have a fixed size and are cut with an ellipsis at the end, so a long title never
    // widens the pane.
    auto label = [box](const wxSize& size) {
        return new wxStaticText(box, wxID_ANY, wxEmptyString, wxDefaultPosition, size,
                                wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END, "staticText");
    };
    // Only the title is given a 150-pixel width, and that sets the text column's minimum width.
    labelTitle = label(wxSize(150, -1));
    labelTitle->SetFont(labelTitle->GetFont().Bold());
    texts->Add(labelTitle, 0, wxEXPAND | wxALL, 5);
    labelArtist = label(wxDefaultSize);
    texts->Add(labelArtist, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    labelAlbum = label(wxDefaultSize);
    texts->Add(labelAlbum, 0, wxEXPAND | wxALL, 5);
    current->Add(texts, 3, wxEXPAND, 0);
    sizer->Add(current, 1, wxEXPAND | wxALL, 5);

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    // The stretch spacer pushes the settings button to the right edge.
    buttons->AddStretchSpacer(1);
    // Its id is the one that OnSettings checks before it opens the dialog.
    wxBitmapButton* settingsButton =
        new wxBitmapButton(this, settingsButtonId, wxArtProvider::GetBitmap("settings_16", wxART_OTHER),
                           wxDefaultPosition, wxDefaultSize, wxBU_AUTODRAW, wxDefaultValidator, "button");
    settingsButton->SetToolTip(_("Change the settings here"));
    buttons->Add(settingsButton, 0, wxEXPAND | wxALL, 5);
    sizer->Add(buttons, 0, wxEXPAND, 0);

    // Sets the pane window's minimum size from the sizer, which GetMinSize reads back just below.
    sizer->SetSizeHints(this);
    Layout();

    const wxSize smallest = GetMinSize();
    // The pane starts hidden, docked on the right at position 0. It can't be docked or floated
    // smaller than its laid-out content.
    paneInfo = wxAuiPaneInfo()
                   .DefaultPane()
                   .Hide()
                   .Right()
                   .Position(0)
                   .Caption(title)
                   .CloseButton(true)
                   .MinSize(smallest)
                   .FloatingSize(smallest);
    // The pane's share of a dock it shares with other panes is weighted by its minimum height.
    paneInfo.dock_proportion = smallest.y;
}

// Labels are set only once BuildPane has made them. A missing cover is replaced by the art
// provider's picture and stored in metaData, so later resizes reuse it.
void VeltamoModuleMetaCollector::ShowData()
{
    if (labelTitle) {
        // as text: an ampersand in a title is no mnemonic
        labelTitle->SetLabelText(metaData.title);
        labelArtist->SetLabelText(metaData.artist);
        labelAlbum->SetLabelText(metaData.album);
    }
    if (!metaData.cover.IsOk()) {
        const wxBitmap art = wxArtProvider::GetBitmap("audio-card-2_128", wxART_OTHER);
        // When the art provider has no picture either, the cover stays invalid and FitCover
        // handles that case.
        if (art.IsOk()) metaData.cover = art.ConvertToImage();
    }
    FitCover();
}

// Does nothing before the pane exists. FitCoverInto decides from the panel's client size and the
// cover's size. Keep leaves the shown bitmap as it is. Scaled shows a scaled copy. Anything else
// shows the cover unchanged.
void VeltamoModuleMetaCollector::FitCover()
{
    if (!coverPanel || !coverBitmap) return;
    const wxSize client = coverPanel->GetClientSize();
    const wxImage& cover = metaData.cover;
    const CoverFit fit = cover.IsOk() ? FitCoverInto(client.x, client.y, cover.GetWidth(), cover.GetHeight())
                                      : CoverFit();
    if (fit.kind == CoverFit::Keep) return;
    // Scale returns a new image and leaves metaData.cover at full size, so every resize scales
    // from the original and not from an already shrunken copy.
    const wxImage shown = fit.kind == CoverFit::Scaled ? cover.Scale(fit.width, fit.height, wxIMAGE_QUALITY_NORMAL)
                                                       : cover;
    coverBitmap->SetBitmap(wxBitmap(shown));
}

void VeltamoModuleMetaCollector::OnCoverPanelSize(wxSizeEvent& event)
{
    FitCover();
    // Skip lets the toolkit's own size handling run after the refit.
    event.Skip();
}
