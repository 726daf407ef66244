// The OSC tests' fixture: a real main frame with modules, a control surface
// on loopback UDP, and datagrams written byte by byte as a surface writes
// them.
#pragma once

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>
#include "ArtTestSupport.h"
#include "PulledOutput.h"
#include "app/Playlist.h"
#include "audio/Track.h"
#include "audio/VeltamoAudio.h"
#include "audio/bassplayer.h"
#include "frame_fixture.h"
#include "modules/buttons/VeltamoModuleJinglePlayer.h"
#include "modules/buttons/samplerNotebook.h"
#include "modules/buttons/samplerPanelButtons.h"
#include "mixer/audioMixer.h"
#include "modules/players/VeltamoModulePlaylistPlayer.h"
#include "modules/show/VeltamoModuleTalkover.h"
#include "player_support.h"
#include "remote/OSCMessage.h"
#include "remote/OSCPacket.h"
#include "remote/OSCSenderThread.h"

namespace osctest {


using Messages = std::vector<std::pair<std::string, std::string>>;

// Address and text of every message; each must carry one string and the
// time tag "immediately".
inline Messages Read(std::vector<OSCMessage> batch)
{
    Messages out;
    for (OSCMessage& message : batch) {
        EXPECT_EQ(message.typeTags, "s") << message.address;
        EXPECT_EQ(message.timeTag, 1u) << message.address;
        std::string text;
        EXPECT_TRUE(message.GetString(0, text)) << message.address;
        out.emplace_back(message.address, text);
    }
    return out;
}

// The value sent to the address; "<none>" when nothing was.
inline std::string Value(const Messages& messages, const std::string& address)
{
    for (const auto& [a, v] : messages)
        if (a == address) return v;
    return "<none>";
}

inline size_t CountStarting(const Messages& messages, const std::string& prefix)
{
    size_t n = 0;
    for (const auto& m : messages) n += m.first.compare(0, prefix.size(), prefix) == 0;
    return n;
}

// A socket of the kind (SOCK_DGRAM, SOCK_STREAM) bound to a free port on
// loopback; port stays 0 where none could be bound.
inline int BindLoopback(int kind, int& port)
{
    const int fd = socket(AF_INET, kind | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        socklen_t n = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    return fd;
}

// A control surface on loopback: collects the messages of the datagrams
// that arrive.
struct Surface
{
    int fd = -1;
    int port = 0;

    Surface()
    {
        fd = BindLoopback(SOCK_DGRAM, port);
        // A batch of a large show spans several datagrams: room for them.
        int size = 1 << 20;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    ~Surface()
    {
        if (fd >= 0) close(fd);
    }

    // Messages until `count` have come or nothing more came for quietMs.
    Messages Receive(size_t count, int quietMs)
    {
        Messages out;
        while (out.size() < count) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, quietMs) <= 0) break;
            std::vector<uint8_t> datagram(65536);
            const ssize_t n = recv(fd, datagram.data(), datagram.size(), 0);
            if (n <= 0) break;
            OSCPacketReader reader;
            reader.Init(datagram.data(), size_t(n));
            EXPECT_EQ(reader.error, kOscOk);
            OSCMessage message;
            while (reader.PopMessage(message)) {
                std::string text;
                EXPECT_TRUE(message.GetString(0, text)) << message.address;
                out.emplace_back(message.address, text);
            }
        }
        return out;
    }
};

class OscFeedbackTest : public frametest::FrameTest
{
protected:
    static void SetUpTestSuite()
    {
        InitAudioSystem();
        // The button player's tabs show the program's art.
        InstallArtProviders(BuildDir() + "/res/std.art#zip:");
        // 5.5 s: an idle button shows "- 00:05".
        tone = playertest::Tone("feedback_tone", 0.5f, 5.5);
        frametest::LookUpTracksOnlyHere();
    }
    static void TearDownTestSuite()
    {
        frametest::LookUpTracksAsConfigured();
        RemoveArtProviders();
    }

    void SetUp() override
    {
        FrameTest::SetUp();
        wxGetApp().jplayerTabHeight = -1;
        MakeFrame(true);
        // The tests tick by hand.
        frame->oscFeedbackTimer.Stop();
    }

    void TearDown() override
    {
        VeltamoWXApp& app = wxGetApp();
        app.StopOSCServer();
        app.oscEnabled = false;
        app.oscTargets.clear();
        OSCSenderThread::UpdateTargets();
        FrameTest::TearDown();
        DeletePulledOutputs();
        app.DeleteAllPlaylists();
    }

    template <class Module>
    Module* Add(const char* type)
    {
        VeltamoModule* module = CreateModuleByType(type, frame->modulePanel, -1);
        frame->AddModule(module, wxEmptyString, wxEmptyString, true, true, false);
        return dynamic_cast<Module*>(module);
    }

    // A playlist of tracks of the tone file with these descriptions.
    Playlist* NewPlaylist(const std::string& name, const std::vector<std::string>& descriptions)
    {
        auto* playlist = new Playlist;
        playlist->name = wxString::FromUTF8(name.c_str());
        for (const std::string& description : descriptions) {
            wxString errors;
            playlist->tracks.push_back(new vltAudioTrack(wxString::FromUTF8(tone.c_str()),
                                                         wxString::FromUTF8(description.c_str()), &errors, false));
        }
        wxGetApp().playlists.push_back(playlist);
        return playlist;
    }

    // A playlist player showing the playlist (its first track preloaded).
    VeltamoModulePlaylistPlayer* ListPlayer(const Playlist* shown)
    {
        auto* player = Add<VeltamoModulePlaylistPlayer>("pplayer");
        player->SelectPlaylistByName(shown->name);
        return player;
    }

    // A button player holding only these groups.
    VeltamoModuleJinglePlayer* ButtonPlayer(std::initializer_list<const char*> groups)
    {
        auto* module = Add<VeltamoModuleJinglePlayer>("jplayer");
        module->notebook->DeleteAllPages();
        for (const char* title : groups) module->notebook->AddGroupPage(wxString::FromUTF8(title));
        return module;
    }

    vltButtonController* Button(VeltamoModuleJinglePlayer* module, size_t group, const std::string& description,
                                bool withFile)
    {
        samplerPanelButtons* page = module->notebook->GetGroupPage(group);
        ButtonData record;
        record.description = wxString::FromUTF8(description.c_str());
        if (withFile) record.path = wxString::FromUTF8(tone.c_str());
        auto* button = new vltButtonController(page, wxID_ANY, module->output);
        button->SetData(record);
        page->AddButton(button);
        return button;
    }

    static Messages Batch() { return Read(wxGetApp().BuildOSCFeedback()); }

    // Points the application's sender at the surface and lets feedback run.
    void Connect(const Surface& surface)
    {
        VeltamoWXApp& app = wxGetApp();
        app.oscTargets = {OscTarget{"127.0.0.1", surface.port, true}};
        OSCSenderThread::UpdateTargets();
        app.oscEnabled = true;
    }

    inline static std::string tone;
};


// One OSC argument as a surface sends it: its type tag and, for the numeric
// types, its value.
struct OscArgument
{
    char tag;
    double value = 0;
    std::string text = {}; // of an 's'
};

inline void PushBigEndian(std::vector<uint8_t>& out, uint64_t bits, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(bits >> (8 * i)));
}

inline void PushPadded(std::vector<uint8_t>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    do out.push_back(0);
    while (out.size() % 4 != 0);
}

// The datagram of one message, written here byte by byte as a surface
// writes it, not by the program's own writer.
inline std::vector<uint8_t> Datagram(const std::string& address, const std::vector<OscArgument>& arguments)
{
    std::vector<uint8_t> out;
    PushPadded(out, address);
    std::string tags = ",";
    for (const OscArgument& a : arguments) tags += a.tag;
    PushPadded(out, tags);
    for (const OscArgument& a : arguments) {
        switch (a.tag) {
        case 'i': PushBigEndian(out, uint32_t(int32_t(a.value)), 4); break;
        case 'h': PushBigEndian(out, uint64_t(int64_t(a.value)), 8); break;
        case 'f': {
            const float f = float(a.value);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            PushBigEndian(out, bits, 4);
            break;
        }
        case 'd': {
            uint64_t bits;
            std::memcpy(&bits, &a.value, 8);
            PushBigEndian(out, bits, 8);
            break;
        }
        case 's': PushPadded(out, a.text); break;
        default: break; // T, F: no data
        }
    }
    return out;
}

// A surface's socket that sends to the program's receiver, which it starts
// on a port that was free a moment ago.
struct Sender
{
    int fd = -1;
    sockaddr_in target{};

    Sender()
    {
        VeltamoWXApp& app = wxGetApp();
        {
            Surface probe;
            app.oscPort = unsigned(probe.port);
        }
        if (app.oscPort > 0 && app.StartOSCServer()) fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        target.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
        target.sin_port = htons(uint16_t(app.oscPort));
    }
    ~Sender()
    {
        if (fd >= 0) close(fd);
    }
    bool Ready() const { return fd >= 0; }

    void Send(const std::string& address, const std::vector<OscArgument>& arguments)
    {
        const std::vector<uint8_t> bytes = Datagram(address, arguments);
        EXPECT_EQ(sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&target), sizeof target),
                  ssize_t(bytes.size()));
    }
};

} // namespace osctest
