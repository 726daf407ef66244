// The frame's dock art and the button notebook's tab art. The test runs twice:
// with the default light theme and with GTK_THEME=Adwaita:dark
// (VLT_EXPECT_DARK=1), so both branches of the dock art are drawn for real.
#include <gtest/gtest.h>

#include <wx/aui/auibook.h>
#include <wx/aui/dockart.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <memory>

#include "GuiTest.h"
#include "controls/vltDockArt.h"
#include "controls/vltTabArt.h"

namespace {

// Reads the close bitmap that the art keeps for inactive panes.
template <class Base> class Peek : public Base
{
public:
    wxImage InactiveClose() const
    {
        return this->m_inactiveCloseBitmap.GetBitmap(wxSize(16, 16)).ConvertToImage();
    }
    wxImage ActiveClose() const
    {
        return this->m_activeCloseBitmap.GetBitmap(wxSize(16, 16)).ConvertToImage();
    }
};

bool SameImage(const wxImage& a, const wxImage& b)
{
    if (a.GetSize() != b.GetSize()) return false;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x) {
            if (a.IsTransparent(x, y) != b.IsTransparent(x, y)) return false;
            if (a.IsTransparent(x, y)) continue;
            if (a.GetRed(x, y) != b.GetRed(x, y) || a.GetGreen(x, y) != b.GetGreen(x, y) ||
                a.GetBlue(x, y) != b.GetBlue(x, y))
                return false;
        }
    return true;
}

const int colourIds[] = {wxAUI_DOCKART_BACKGROUND_COLOUR,
                         wxAUI_DOCKART_SASH_COLOUR,
                         wxAUI_DOCKART_ACTIVE_CAPTION_COLOUR,
                         wxAUI_DOCKART_ACTIVE_CAPTION_GRADIENT_COLOUR,
                         wxAUI_DOCKART_INACTIVE_CAPTION_COLOUR,
                         wxAUI_DOCKART_INACTIVE_CAPTION_GRADIENT_COLOUR,
                         wxAUI_DOCKART_ACTIVE_CAPTION_TEXT_COLOUR,
                         wxAUI_DOCKART_BORDER_COLOUR,
                         wxAUI_DOCKART_GRIPPER_COLOUR};

TEST(DockArt, FollowsTheSystemAppearance)
{
    wxString expectDark;
    const bool wantDark = wxGetEnv("VLT_EXPECT_DARK", &expectDark) && expectDark == "1";
    const bool dark = wxSystemSettings::GetAppearance().IsDark();
    ASSERT_EQ(dark, wantDark) << "the theme of this run is not the one it is meant to test";

    Peek<vltDockArt> art;
    Peek<wxAuiDefaultDockArt> plain;

    // Everything but the inactive caption text and close button is the base's.
    for (int id : colourIds) {
        SCOPED_TRACE(id);
        EXPECT_EQ(art.GetColour(id), plain.GetColour(id));
    }
    EXPECT_TRUE(SameImage(art.ActiveClose(), plain.ActiveClose()));

    const wxColour text = art.GetColour(wxAUI_DOCKART_INACTIVE_CAPTION_TEXT_COLOUR);
    if (!dark) {
        EXPECT_EQ(text, plain.GetColour(wxAUI_DOCKART_INACTIVE_CAPTION_TEXT_COLOUR));
        EXPECT_TRUE(SameImage(art.InactiveClose(), plain.InactiveClose()));
    } else {
        const wxColour buttonText = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
        EXPECT_EQ(text, buttonText);
        const wxImage close = art.InactiveClose();
        // Row 2 of the picture: the top edge of the frame, pixels 3 to 11.
        EXPECT_TRUE(close.IsTransparent(2, 2));
        EXPECT_FALSE(close.IsTransparent(5, 2));
        EXPECT_TRUE(close.IsTransparent(12, 2));
        EXPECT_EQ(wxColour(close.GetRed(5, 2), close.GetGreen(5, 2), close.GetBlue(5, 2)), buttonText);
        EXPECT_TRUE(close.IsTransparent(0, 0));
    }

    // Asking again, as the docking manager does when the system colours
    // change, gives the same result.
    art.UpdateColoursFromSystem();
    EXPECT_EQ(art.GetColour(wxAUI_DOCKART_INACTIVE_CAPTION_TEXT_COLOUR), text);
}

TEST(DockArt, BitmapFromBitsDrawsClearBitsOnly)
{
    // Row 0 all set, row 1: the leftmost pixel clear, then alternating.
    unsigned char bits[32];
    for (unsigned char& b : bits) b = 0xff;
    bits[2] = 0xaa; // 1010 1010: pixels 0, 2, 4, 6 clear
    bits[3] = 0xfe; // pixel 8 clear

    struct Case
    {
        wxColour colour;
    };
    for (const Case& c : {Case{wxColour(200, 30, 40)}, Case{wxColour(0, 0, 0)},
                          Case{wxColour(255, 255, 255)}, Case{wxColour(123, 123, 123)}}) {
        SCOPED_TRACE(c.colour.GetAsString().utf8_str().data());
        const wxImage image = BitmapFromBits(bits, 16, 16, c.colour).ConvertToImage();
        ASSERT_EQ(image.GetSize(), wxSize(16, 16));
        for (int x = 0; x < 16; ++x) {
            SCOPED_TRACE(x);
            EXPECT_TRUE(image.IsTransparent(x, 0));
            const bool drawn = (x < 8 && x % 2 == 0) || x == 8;
            EXPECT_EQ(!image.IsTransparent(x, 1), drawn);
            if (drawn) {
                EXPECT_EQ(wxColour(image.GetRed(x, 1), image.GetGreen(x, 1), image.GetBlue(x, 1)),
                          c.colour);
            }
        }
    }
}

TEST(TabArt, EveryTabRowKeepsTheArt)
{
    vltTabArt art;
    EXPECT_EQ(art.GetAdditionalBorderSpace(nullptr), 0);
    std::unique_ptr<wxAuiTabArt> clone(art.Clone());
    ASSERT_NE(dynamic_cast<vltTabArt*>(clone.get()), nullptr);

    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "tabs", wxDefaultPosition, wxSize(600, 400));
    wxAuiNotebook* book = new wxAuiNotebook(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                            wxAUI_NB_TAB_MOVE | wxAUI_NB_TAB_FIXED_WIDTH |
                                                wxAUI_NB_CLOSE_ON_ACTIVE_TAB | wxAUI_NB_TAB_SPLIT);
    book->SetArtProvider(new vltTabArt);
    for (int i = 0; i < 3; ++i) book->AddPage(new wxPanel(book), wxString::Format("Group %d", i + 1));
    // A page split off into a second tab row gets a tab control of its own.
    book->Split(2, wxRIGHT);
    frame->Show();
    ProcessEvents();

    int rows = 0;
    for (wxWindow* child : book->GetChildren()) {
        wxAuiTabCtrl* tabs = dynamic_cast<wxAuiTabCtrl*>(child);
        if (!tabs) continue;
        ++rows;
        EXPECT_NE(dynamic_cast<vltTabArt*>(tabs->GetArtProvider()), nullptr);
    }
    EXPECT_EQ(rows, 2);
    frame->Destroy();
    ProcessEvents();
}

} // namespace
