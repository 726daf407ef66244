// OSC feedback to control surfaces: three times a second the whole state of
// the playlist players, talkover modules and button players, rebuilt from
// scratch and handed to the application's one OSC sender.
#include <wx/string.h>

#include <cstddef>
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
//
// The batch is built in the messages of one the sender is done with: three
// times a second a page of buttons makes the same few hundred messages, and
// starting them again, with the addresses and texts put together in buffers
// kept for the whole batch, allocates nothing.
class Batch
{
public:
    explicit Batch(std::vector<OSCMessage>& messages) : messages(messages)
    {
        address.reserve(128);
        text.reserve(256);
    }
    // Drops the messages of the spent batch that this one did not need.
    void Finish() { messages.erase(messages.begin() + std::ptrdiff_t(used), messages.end()); }

    // The address is built in place: Address() starts it, the calls after
    // add to it; the next Add sends it.
    Batch& Address(const std::string& prefix, const char* tail)
    {
        address.assign(prefix).append(tail);
        return *this;
    }
    Batch& Append(const std::string& part)
    {
        address.append(part);
        return *this;
    }
    Batch& Append(const char* part)
    {
        address.append(part);
        return *this;
    }

    void Add(const wxString& value)
    {
        // wxConvUTF8 writes into our buffer where utf8_str() would allocate
        // one; the text ends at a NUL in it, which a wire string could not
        // carry, and one that does not convert goes out empty.
        text.resize(value.length() * 4 + 1);
        const size_t written = wxConvUTF8.FromWChar(&text[0], text.size(), value.wc_str());
        Add(text.data(), written == wxCONV_FAILED ? 0 : std::strlen(text.data()));
    }
    // A text that is already UTF-8 (the fixed words of the batch).
    void Add(const char* utf8) { Add(utf8, std::strlen(utf8)); }
    void Add(const char* utf8, size_t length)
    {
        if (used == messages.size()) messages.emplace_back();
        OSCMessage& message = messages[used++];
        message.Init(address, 1);
        message.PushString(utf8, length);
    }

private:
    std::vector<OSCMessage>& messages;
    size_t used = 0;
    std::string address;
    std::string text;
};

std::string Utf8(const wxString& text)
{
    return std::string(text.utf8_str().data());
}

void AddPlaylistPlayer(Batch& batch, const std::string& prefix, const VeltamoModulePlaylistPlayer& module)
{
    const bassplayer* current = module.currentPlayer;
    const bool playing = current && current->IsPlaying();
    batch.Address(prefix, "/led_playing").Add(playing ? "1" : "0");
    batch.Address(prefix, "/labelActiveSongTime");
    if (playing) {
        char time[64];
        batch.Add(time, current->WriteRemainingTimeText(time, sizeof time));
    } else {
        batch.Add(" ");
    }
    batch.Address(prefix, "/labelActiveSongTime/visible").Add(playing ? "1" : "0");
    batch.Address(prefix, "/labelActiveSongLabel");
    if (playing) batch.Add(current->GetDisplayName());
    else batch.Add(" ");
    batch.Address(prefix, "/labelActiveSongLabel/visible").Add(playing ? "1" : "0");

    // The lines start at the track that plays next, not the one playing,
    // also when it waits past the end of the shown list.
    const Playlist* shown = module.NextTrackList() ? module.NextTrackList() : module.shownPlaylist;
    size_t next = shown ? shown->tracks.size() : 0;
    if (shown && module.preloadedTrack)
        for (size_t i = 0; i < shown->tracks.size(); ++i)
            if (shown->tracks[i] == module.preloadedTrack) {
                next = i;
                break;
            }
    for (int line = 1; line <= kPlaylistLines; ++line) {
        const size_t index = next + size_t(line - 1);
        batch.Address(prefix, "/labelPlaylist").Append(std::to_string(line));
        if (shown && index < shown->tracks.size()) batch.Add(shown->tracks[index]->description);
        else batch.Add(" ");
    }
}

void AddButtonPlayer(Batch& batch, const std::string& prefix, const VeltamoModuleJinglePlayer& module)
{
    const samplerNotebook* notebook = module.notebook;
    if (!notebook) return;
    for (size_t page = 0; page < notebook->GetPageCount(); ++page) {
        const std::string g = std::to_string(page + 1);
        batch.Address(prefix, "/label_group/").Append(g).Add(notebook->GetPageText(page));
        const samplerPanelButtons* group = notebook->GetGroupPage(page);
        if (!group) continue;

        // Cells without a button are counted but send nothing, so the
        // numbers stay those of the trigger command.
        const std::vector<vltButtonController*> buttons = group->GetCells();
        const size_t cells = buttons.size();
        bool anyPlaying = false;
        for (size_t cell = 0; cell < cells; ++cell) {
            const vltButtonController* button = buttons[cell];
            if (!button) continue;
            const std::string k = std::to_string(cell + 1);
            const bassplayer* player = button->player;
            const bool playing = player && player->IsPlaying();
            anyPlaying = anyPlaying || playing;
            batch.Address(prefix, "/label_desc/").Append(g).Append("/").Append(k).Add(button->data.description);
            batch.Address(prefix, "/label_time/").Append(g).Append("/").Append(k);
            if (player) {
                char time[64];
                batch.Add(time, player->WriteRemainingTimeText(time, sizeof time));
            } else {
                batch.Add(" ");
            }
            batch.Address(prefix, "/trigger/").Append(g).Append("/").Append(k).Append("/color");
            batch.Add(playing ? "red" : "blue");
        }
        batch.Address(prefix, "/led_playing/").Append(g).Add(anyPlaying ? "1" : "0");

        if (cells > kMostCellsBlanked) continue;
        for (size_t cell = cells + 1; cell <= kLastBlankedCell; ++cell) {
            const std::string k = std::to_string(cell);
            batch.Address(prefix, "/trigger/").Append(g).Append("/").Append(k).Append("/visible").Add("0");
            batch.Address(prefix, "/label_desc/").Append(g).Append("/").Append(k).Add(" ");
            batch.Address(prefix, "/label_time/").Append(g).Append("/").Append(k).Add(" ");
        }
    }
}

} // namespace

std::vector<OSCMessage> VeltamoWXApp::BuildOSCFeedback()
{
    std::vector<OSCMessage> messages = OSCSenderThread::TakeSpent();
    // The first batch: a button player sends three messages a button, so
    // room for a few hundred buttons up front keeps the messages from being
    // moved through every growth.
    if (messages.capacity() == 0) messages.reserve(1024);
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
                batch.Address(prefix, "/toggle_talkover/color").Add(talkover->GetOscColour());
        } else if (module->type == "jplayer") {
            if (auto* buttons = dynamic_cast<VeltamoModuleJinglePlayer*>(module))
                AddButtonPlayer(batch, prefix, *buttons);
        }
    }
    batch.Finish();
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
