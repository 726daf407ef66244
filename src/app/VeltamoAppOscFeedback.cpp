// OSC feedback to control surfaces: three times a second the whole state of
// the playlist players, talkover modules and button players, rebuilt from
// scratch and handed to the application's one OSC sender.
#include <wx/string.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/Playlist.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoModule.h"
#include "audio/Track.h"
#include "audio/bassplayer.h"
#include "modules/buttons/VeltamoModuleJinglePlayer.h"
#include "modules/buttons/samplerNotebook.h"
#include "modules/buttons/samplerPanelButtons.h"
#include "modules/buttons/vltButtonController.h"
#include "modules/players/VeltamoModulePlaylistPlayer.h"
#include "modules/show/VeltamoModuleTalkover.h"
#include "remote/OSCMessage.h"
#include "remote/OSCSenderThread.h"

namespace {

// Lines of the next tracks a playlist player shows.
constexpr int kPlaylistLines = 11;
// Control surfaces lay a group out for 25 buttons; the cells a group lacks
// are hidden there. Groups with more than 22 cells are left as they are.
constexpr size_t kLastBlankedCell = 25;
constexpr size_t kMostCellsBlanked = 22;

// Collects the messages of one batch. Texts go out as UTF-8 whatever the
// locale, so names in any script reach the surface as they are and a C
// locale never turns them into empty strings.
class Batch
{
public:
    explicit Batch(std::vector<OSCMessage>& messages) : messages(messages) {}

    void Add(std::string address, const wxString& value)
    {
        // The text ends at a NUL in it, which a wire string could not carry.
        const wxScopedCharBuffer utf8 = value.utf8_str();
        Add(std::move(address), utf8.data());
    }
    // A text that is already UTF-8 (the fixed words of the batch).
    void Add(std::string address, const char* utf8)
    {
        messages.emplace_back();
        OSCMessage& message = messages.back();
        message.Init(std::move(address), 1);
        message.PushString(utf8, std::strlen(utf8));
    }

private:
    std::vector<OSCMessage>& messages;
};

std::string Utf8(const wxString& text)
{
    return std::string(text.utf8_str().data());
}

void AddPlaylistPlayer(Batch& batch, const std::string& prefix, const VeltamoModulePlaylistPlayer& module)
{
    const bassplayer* current = module.currentPlayer;
    const bool playing = current && current->IsPlaying();
    batch.Add(prefix + "/led_playing", playing ? "1" : "0");
    batch.Add(prefix + "/labelActiveSongTime", playing ? current->GetRemainingTimeText() : wxString(" "));
    batch.Add(prefix + "/labelActiveSongTime/visible", playing ? "1" : "0");
    batch.Add(prefix + "/labelActiveSongLabel", playing ? current->GetDisplayName() : wxString(" "));
    batch.Add(prefix + "/labelActiveSongLabel/visible", playing ? "1" : "0");

    // The lines start at the track that plays next, not the one playing.
    const Playlist* shown = module.shownPlaylist;
    size_t next = shown ? shown->tracks.size() : 0;
    if (shown && module.preloadedTrack)
        for (size_t i = 0; i < shown->tracks.size(); ++i)
            if (shown->tracks[i] == module.preloadedTrack) {
                next = i;
                break;
            }
    for (int line = 1; line <= kPlaylistLines; ++line) {
        const size_t index = next + size_t(line - 1);
        const bool listed = shown && index < shown->tracks.size();
        batch.Add(prefix + "/labelPlaylist" + std::to_string(line),
                  listed ? shown->tracks[index]->description : wxString(" "));
    }
}

void AddButtonPlayer(Batch& batch, const std::string& prefix, const VeltamoModuleJinglePlayer& module)
{
    const samplerNotebook* notebook = module.notebook;
    if (!notebook) return;
    for (size_t page = 0; page < notebook->GetPageCount(); ++page) {
        const std::string g = std::to_string(page + 1);
        batch.Add(prefix + "/label_group/" + g, notebook->GetPageText(page));
        const samplerPanelButtons* group = notebook->GetGroupPage(page);
        if (!group) continue;

        // Cells without a button (the one a moving button left) are counted
        // but send nothing, so the numbers stay those of the trigger command.
        const std::vector<vltButtonController*> buttons = group->GetCells();
        const size_t cells = buttons.size();
        bool anyPlaying = false;
        for (size_t cell = 0; cell < cells; ++cell) {
            const vltButtonController* button = buttons[cell];
            if (!button) continue;
            const std::string gk = g + "/" + std::to_string(cell + 1);
            const bassplayer* player = button->player;
            const bool playing = player && player->IsPlaying();
            anyPlaying = anyPlaying || playing;
            batch.Add(prefix + "/label_desc/" + gk, button->data.description);
            batch.Add(prefix + "/label_time/" + gk, player ? player->GetRemainingTimeText() : wxString(" "));
            batch.Add(prefix + "/trigger/" + gk + "/color", playing ? "red" : "blue");
        }
        batch.Add(prefix + "/led_playing/" + g, anyPlaying ? "1" : "0");

        if (cells > kMostCellsBlanked) continue;
        for (size_t cell = cells + 1; cell <= kLastBlankedCell; ++cell) {
            const std::string gk = g + "/" + std::to_string(cell);
            batch.Add(prefix + "/trigger/" + gk + "/visible", "0");
            batch.Add(prefix + "/label_desc/" + gk, " ");
            batch.Add(prefix + "/label_time/" + gk, " ");
        }
    }
}

} // namespace

std::vector<OSCMessage> VeltamoWXApp::BuildOSCFeedback()
{
    std::vector<OSCMessage> messages;
    // A button player sends three messages a button: room for a few hundred
    // buttons up front, so the messages are not moved through every growth.
    messages.reserve(1024);
    Batch batch(messages);
    // A module's number is its place among the modules of its type, so it
    // matches the address its remote commands use.
    std::map<wxString, int> seen;
    for (VeltamoModule* module : modules) {
        const int number = ++seen[module->type];
        const std::string prefix = "/" + Utf8(module->type) + "_" + std::to_string(number);
        // A module listed under a type it is not of is passed over.
        if (module->type == "pplayer") {
            if (auto* player = dynamic_cast<VeltamoModulePlaylistPlayer*>(module))
                AddPlaylistPlayer(batch, prefix, *player);
        } else if (module->type == "talkover") {
            if (auto* talkover = dynamic_cast<VeltamoModuleTalkover*>(module))
                batch.Add(prefix + "/toggle_talkover/color", talkover->GetOscColour());
        } else if (module->type == "jplayer") {
            if (auto* buttons = dynamic_cast<VeltamoModuleJinglePlayer*>(module))
                AddButtonPlayer(batch, prefix, *buttons);
        }
    }
    return messages;
}

void VeltamoWXApp::SendOSCFeedback()
{
    SendOSCMessages(BuildOSCFeedback());
}

void VeltamoWXApp::SendOSCMessages(std::vector<OSCMessage> batch)
{
    // The sender takes the batch over; an empty one puts nothing on the wire.
    OSCSenderThread::Send(std::move(batch));
}
