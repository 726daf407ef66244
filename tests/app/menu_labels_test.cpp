// Names the operator typed, shown by the toolkit in menus and frames: what
// is drawn is the text as typed, whatever characters it holds.
#include <dlfcn.h>

#include <wx/statbox.h>

#include <map>
#include <memory>

#include "app/Playlist.h"
#include "audio/Track.h"
#include "broadcast/VeltamoModuleCaster.h"
#include "frame_fixture.h"
#include "modules/buttons/VeltamoModuleJinglePlayer.h"
#include "modules/buttons/samplerNotebook.h"
#include "modules/buttons/samplerPanelButtons.h"
#include "modules/buttons/vltButtonController.h"
#include "modules/players/VeltamoModulePlaylistPlayer.h"
#include "modules/players/playlistCtrl.h"

namespace {
using namespace frametest;

// The text GTK draws for a label widget. The toolkit's wrappers give back the
// label they were handed, not what GTK made of it; the tests have no GTK
// headers, but the program's GTK is loaded.
std::string Drawn(GtkWidget* label)
{
    using GetText = const char* (*)(GtkWidget*);
    static auto getText = reinterpret_cast<GetText>(dlsym(RTLD_DEFAULT, "gtk_label_get_text"));
    if (!getText || !label) return "<no label>";
    return getText(label);
}

std::string DrawnItem(const wxMenuItem* item)
{
    using GetChild = GtkWidget* (*)(GtkWidget*);
    static auto getChild = reinterpret_cast<GetChild>(dlsym(RTLD_DEFAULT, "gtk_bin_get_child"));
    if (!item || !getChild) return "<no item>";
    return Drawn(getChild(item->GetMenuItem()));
}

std::string DrawnBox(wxStaticBox* box)
{
    using GetLabelWidget = GtkWidget* (*)(GtkWidget*);
    static auto getLabel = reinterpret_cast<GetLabelWidget>(dlsym(RTLD_DEFAULT, "gtk_frame_get_label_widget"));
    if (!box || !getLabel) return "<no box>";
    return Drawn(getLabel(box->GetHandle()));
}

TEST_F(FrameTest, TypedNamesAreDrawnAsTyped)
{
    MakeFrame(true);
    VeltamoWXApp& app = wxGetApp();

    // A notepad titled in the title question.
    const wxString title = wxString::FromUTF8("Rock & Roll _live_ &&");
    Scripted().modalAnswers.push_back([&](wxDialog& dialog) {
        if (auto* text = dynamic_cast<wxTextCtrl*>(dialog.FindWindow("text"))) text->SetValue(title);
        return int(wxID_OK);
    });
    ASSERT_TRUE(Choose(frame->idAddNotepad));
    VeltamoModule* notepad = ModulesOf("notepad").back();
    ASSERT_EQ(S(notepad->GetTitle()), S(title));

    // Two playlists made in a list player's options menu; the second is
    // shown and holds one selected track.
    ASSERT_TRUE(Choose(frame->idAddListPlayer));
    auto* player = dynamic_cast<VeltamoModulePlaylistPlayer*>(ModulesOf("pplayer").back());
    ASSERT_NE(player, nullptr);
    Scripted().textAnswers = {"R&B", "Drum & Bass"};
    player->RunListMenuCommand(player->listMenuIds.createPlaylist);
    player->RunListMenuCommand(player->listMenuIds.createPlaylist);
    ASSERT_EQ(S(player->shownPlaylist->name), "Drum & Bass");
    wxString errors;
    player->shownPlaylist->tracks.push_back(new vltAudioTrack("/music/a.mp3", "a", &errors, false));
    app.RefreshPlaylistViews(player->shownPlaylist);
    player->listCtrl->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    std::map<std::string, size_t> playlistAt;
    for (size_t i = 0; i < app.playlists.size(); ++i) playlistAt[S(app.playlists[i]->name)] = i;
    const std::unique_ptr<wxMenu> options(player->MakeOptionsMenu());
    const std::string renameItem = DrawnItem(options->FindItem(player->listMenuIds.renamePlaylist));
    const std::unique_ptr<wxMenu> tracks(player->MakeTrackMenu());
    ASSERT_TRUE(tracks);
    const std::string moveItem = DrawnItem(tracks->FindItem(player->moveMenuIds[playlistAt["R&B"]]));
    const std::string moveShownItem = DrawnItem(tracks->FindItem(player->moveMenuIds[playlistAt["Drum & Bass"]]));
    // the end-action menu draws the playlist ids anew
    const std::unique_ptr<wxMenu> end(player->MakeEndMenu());
    const std::string switchItem = DrawnItem(end->FindItem(player->endMenuIds[playlistAt["R&B"]]));
    player->ReleasePlaylistMenuIds();

    // A button group and a button of a button player, named by the operator.
    ASSERT_TRUE(Choose(frame->idAddButtonPlayer));
    auto* buttons = dynamic_cast<VeltamoModuleJinglePlayer*>(ModulesOf("jplayer").back());
    ASSERT_NE(buttons, nullptr);
    ASSERT_GE(buttons->notebook->GetPageCount(), 1u);
    auto* page = dynamic_cast<samplerPanelButtons*>(buttons->notebook->GetPage(0));
    ASSERT_NE(page, nullptr);
    Scripted().textAnswers = {"Jingles & Beds", "Salt & Pepper"};
    page->RenameGroup();
    ASSERT_EQ(S(buttons->notebook->GetPageText(0)), "Jingles & Beds");
    page->AddEmptyButton();
    const size_t cell = page->GetButtons().size() - 1;
    vltButtonController* button = page->GetButtons().back();
    ASSERT_EQ(S(button->GetData()->description), "Salt & Pepper");
    button->BuildContextMenu();

    // A broadcaster whose server was typed with an "&".
    ASSERT_TRUE(Choose(frame->idAddBroadcaster));
    auto* caster = dynamic_cast<VeltamoModuleCaster*>(ModulesOf("caster").back());
    ASSERT_NE(caster, nullptr);
    caster->settings.type = "icecast2";
    caster->settings.server = "radio&tv.example";
    caster->UpdateInfoLabel();

    struct Case
    {
        const char* where;
        std::string drawn;
        std::string typed;
    };
    const Case cases[] = {
        {"Display menu", DrawnItem(frame->displayMenu->FindItem(notepad->displayMenuId)), S(title)},
        {"Remove module menu", DrawnItem(frame->removeModuleMenu->FindItem(notepad->removeMenuId)), S(title)},
        {"options menu", renameItem, "Rename \"Drum & Bass\""},
        {"Move to playlist", moveItem, "R&B"},
        {"Move to playlist, the shown one", moveShownItem, "Drum & Bass"},
        {"Switch to playlist", switchItem, "R&B"},
        {"Move button to group", DrawnItem(button->GetMoveMenu()->FindItemByPosition(0)), "Jingles & Beds"},
        {"Copy layout from", DrawnItem(button->GetCopyLayoutMenu()->FindItemByPosition(cell)), "Salt & Pepper"},
        {"broadcaster's box", DrawnBox(caster->infoBox->GetStaticBox()), "icecast2: radio&tv.example"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.drawn, c.typed) << c.where;
}

}  // namespace
