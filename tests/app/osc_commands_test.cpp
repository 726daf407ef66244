// Commands a control surface sends over loopback UDP to the program's
// receiver, as modules of a real main frame take them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "LogCapture.h"
#include "modules/players/StationConnect.h"
#include "modules/players/VeltamoModuleRadio.h"
#include "modules/show/VeltamoModuleStopAll.h"
#include "osc_fixture.h"
#include "vltaudio.h"

using namespace osctest;


// Commands sent over UDP to the program's receiver take their number from
// whichever numeric type carries it: a fader's volume in percent, a button's
// trigger and the talkover's toggle as a press. After each command a second
// output's volume is set to the row's number; once it has it, the command
// before it has been handled too.
TEST_F(OscFeedbackTest, CommandsTakeTheirNumberFromEveryNumericType)
{
    VeltamoWXApp& app = wxGetApp();
    VeltamoModuleJinglePlayer* buttons = ButtonPlayer({"One"});
    RouteToPulledOutput(buttons->output, "Main out");
    vltButtonController* button = Button(buttons, 0, "a", true);
    AddPulledOutput("Booth");
    Add<audioMixer>("mixer");
    VeltamoModuleTalkover* talkover = Add<VeltamoModuleTalkover>("talkover");
    vltAudioOutput* mainOut = app.outputs[0];
    vltAudioOutput* booth = app.outputs[1];

    Sender sender;
    ASSERT_TRUE(sender.Ready());
    auto send = [&](const std::string& address, const std::vector<OscArgument>& arguments) {
        sender.Send(address, arguments);
    };

    enum Did { kVolume, kPlays, kStaysStill, kToggles, kStaysOff };
    struct Row
    {
        const char* address;
        std::vector<OscArgument> arguments;
        Did did;
        int volume = 0; // of the Main out, which starts at 70
    };
    const double kWraps = 4294967297.0; // 2^32 + 1: its low 32 bits are 1
    const Row rows[] = {
        {"/mixer_1/volume_output/1", {{'i', 50}}, kVolume, 50},
        {"/mixer_1/volume_output/1", {{'f', 50}}, kVolume, 50},
        {"/mixer_1/volume_output/1", {{'h', 50}}, kVolume, 50},
        {"/mixer_1/volume_output/1", {{'d', 50}}, kVolume, 50},
        {"/mixer_1/volume_output/1", {{'i', 80}}, kVolume, 80},
        {"/mixer_1/volume_output/1", {{'f', 55.5}}, kVolume, 55},
        {"/mixer_1/volume_output/1", {{'d', 55.5}}, kVolume, 55},
        {"/mixer_1/volume_output/1", {{'h', kWraps}}, kVolume, 100},
        {"/jplayer_1/trigger/1/1", {{'f', 1}}, kPlays},
        {"/jplayer_1/trigger/1/1", {{'i', 1}}, kPlays},
        {"/jplayer_1/trigger/1/1", {{'h', 1}}, kPlays},
        {"/jplayer_1/trigger/1/1", {{'d', 1}}, kPlays},
        {"/jplayer_1/trigger/1/1", {{'T'}}, kPlays},
        {"/jplayer_1/trigger/1/1", {{'F'}, {'i', 1}}, kPlays},
        {"/jplayer_1/trigger/1/1", {}, kPlays},
        // a surface's release: no second trigger that stops the jingle
        {"/jplayer_1/trigger/1/1", {{'f', 0}}, kStaysStill},
        {"/jplayer_1/trigger/1/1", {{'i', 0}}, kStaysStill},
        {"/jplayer_1/trigger/1/1", {{'F'}}, kStaysStill},
        {"/jplayer_1/trigger/1/1", {{'i', 2}}, kStaysStill},
        {"/jplayer_1/trigger/1/1", {{'h', kWraps}}, kStaysStill},
        {"/talkover_1/toggle_talkover", {{'F'}, {'h', 1}}, kToggles},
        {"/talkover_1/toggle_talkover", {{'F'}, {'d', 1}}, kToggles},
        {"/talkover_1/toggle_talkover", {{'F'}, {'d', 0}}, kStaysOff},
    };
    int rowNumber = 0;
    for (const Row& row : rows) {
        ++rowNumber;
        std::string what = row.address;
        for (const OscArgument& a : row.arguments) what += std::string(" ") + a.tag + " " + std::to_string(a.value);
        SCOPED_TRACE(what);
        mainOut->SetVolume(70);
        if (button->player->IsPlaying()) button->Stop(0);
        ASSERT_TRUE(RunUntil([&] { return !button->player->IsPlaying(); }));
        if (talkover->active) talkover->Toggle();

        send(row.address, row.arguments);
        send("/mixer_1/volume_output/2", {{'f', double(rowNumber)}});
        ASSERT_TRUE(RunUntil([&] { return booth->GetVolume() == rowNumber; }));

        EXPECT_EQ(mainOut->GetVolume(), row.did == kVolume ? row.volume : 70);
        EXPECT_EQ(button->player->IsPlaying(), row.did == kPlays);
        EXPECT_EQ(talkover->active, row.did == kToggles);
    }
}

namespace {

// A station that takes the connection and never answers: a stream player
// started on it stays connecting until it is stopped.
struct SilentStation
{
    int fd = -1;
    int port = 0;

    SilentStation()
    {
        fd = BindLoopback(SOCK_STREAM, port);
        if (listen(fd, 16) != 0) port = 0;
    }
    ~SilentStation() { Close(); }
    void Close()
    {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

} // namespace

// Every command that acts on a press acts once on a surface's key: on a
// message without argument, a true or a number 1, and not on its release
// (false, 0 of any numeric type), nor on a text alone. A command that takes
// a value takes that value or changes nothing. Each row is followed by a
// second output's volume; once that has come, so has the row.
TEST_F(OscFeedbackTest, EveryCommandActsOnAPressOnceAndOnAValueOnly)
{
    VeltamoWXApp& app = wxGetApp();
    VeltamoModuleJinglePlayer* buttons = ButtonPlayer({"One"});
    RouteToPulledOutput(buttons->output, "Main out");
    vltButtonController* button = Button(buttons, 0, "a", true);
    vltAudioOutput* booth = AddPulledOutput("Booth");
    Add<audioMixer>("mixer");
    VeltamoModuleTalkover* talkover = Add<VeltamoModuleTalkover>("talkover");
    Add<VeltamoModuleStopAll>("stopallsounds");
    Playlist* first = NewPlaylist("First", {"a1", "a2"});
    NewPlaylist("Second", {"b1"});
    NewPlaylist("Third", {"c1"});
    VeltamoModulePlaylistPlayer* list = ListPlayer(first);
    list->fadeTime = 0;
    RouteToPulledOutput(list->output, "List out");
    SilentStation station;
    ASSERT_GT(station.port, 0);
    auto* radio = Add<VeltamoModuleRadio>("radio");
    RouteToPulledOutput(radio->output, "Radio out");
    radio->SetUrl(wxString::Format("http://127.0.0.1:%d/", station.port));
    vltAudioOutput* mainOut = app.outputs[0];

    Sender sender;
    ASSERT_TRUE(sender.Ready());
    int sync = 0;
    auto deliver = [&](const std::string& address, const std::vector<std::vector<OscArgument>>& messages) {
        for (const std::vector<OscArgument>& arguments : messages) sender.Send(address, arguments);
        sync = sync % 100 + 1;
        sender.Send("/mixer_1/volume_output/2", {{'f', double(sync)}});
        return RunUntil([&] { return booth->GetVolume() == sync; });
    };

    auto listPlays = [&] { return list->currentPlayer && list->currentPlayer->IsPlaying(); };
    auto listHalts = [&] { return !listPlays() || list->currentPlayer->IsPausing(); };
    auto startList = [&] {
        list->PlayNext();
        ASSERT_TRUE(listPlays());
    };
    auto startStream = [&] {
        radio->StartStream();
        ASSERT_TRUE(radio->IsConnecting());
    };
    struct Command
    {
        const char* address;
        std::function<void()> before;   // what must be going on
        std::function<bool()> didOnce;  // the command's effect, once
    };
    const Command commands[] = {
        {"/pplayer_1/next", [] {},
         [&] { return listPlays() && list->currentPlayer->GetDisplayName() == "a1"; }},
        {"/pplayer_1/stop", startList, [&] { return !listPlays() || list->currentPlayer->IsStopping(); }},
        {"/pplayer_1/pauseplay", startList, listHalts},
        {"/stopallsounds_1/stopall", startList, listHalts},
        {"/talkover_1/toggle_talkover", [] {}, [&] { return talkover->active; }},
        {"/radio_1/startstream", [] {},
         [&] { return radio->IsConnecting() && Scripted().Count("MessageBox") == 0; }},
        {"/radio_1/stopstream", startStream, [&] { return !radio->IsStreaming(); }},
        {"/jplayer_1/trigger/1/1", [] {}, [&] { return button->player->IsPlaying(); }},
    };
    // Each form of message and whether it is one press.
    const std::vector<std::pair<std::vector<std::vector<OscArgument>>, bool>> forms = {
        {{std::vector<OscArgument>{}}, true},
        {{{{'T'}}}, true},
        {{{{'i', 1}}}, true},
        {{{{'f', 1}}}, true},
        {{{{'F'}}}, false},
        {{{{'i', 0}}}, false},
        {{{{'f', 0}}}, false},
        {{{{'d', 0}}}, false},
        {{{{'h', 0}}}, false},
        {{{{'s', 0, "0"}}}, false},
        {{{{'s', 0, "1"}}}, false},
        {{{{'s', 0, "yes"}}}, false},
        {{{{'i', 1}}, {{'i', 0}}}, true}, // a key down, then up
        {{{{'f', 1}}, {{'f', 0}}}, true},
        {{{{'T'}}, {{'F'}}}, true},
    };
    auto reset = [&] {
        if (listPlays()) list->currentPlayer->Stop(0);
        if (radio->IsStreaming()) radio->StopStream(0);
        if (button->player->IsPlaying()) button->Stop(0);
        ASSERT_TRUE(RunUntil([&] { return !listPlays() && !radio->IsStreaming() && !button->player->IsPlaying(); }));
        list->SelectPlaylistByName("First");
        if (talkover->active) talkover->Toggle();
        mainOut->SetVolume(70);
        Scripted().Reset();
    };
    for (const Command& command : commands) {
        for (const auto& [messages, press] : forms) {
            std::string what = command.address;
            for (const std::vector<OscArgument>& arguments : messages) {
                what += " [";
                for (const OscArgument& a : arguments)
                    what += std::string(" ") + a.tag + " " + (a.tag == 's' ? a.text : std::to_string(a.value));
                what += " ]";
            }
            SCOPED_TRACE(what);
            reset();
            command.before();
            ASSERT_FALSE(command.didOnce());
            ASSERT_TRUE(deliver(command.address, messages));
            EXPECT_EQ(command.didOnce(), press);
        }
    }

    // Commands that take a value.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A playlist's number counts from 0 in the application's order.
    const double second = app.GetPlaylistIndex("Second");
    const double third = app.GetPlaylistIndex("Third");
    ASSERT_GT(second, 0);
    struct ValueRow
    {
        const char* address;
        std::vector<OscArgument> arguments;
        int volume;              // of the Main out, which starts at 70
        const char* shown;       // the list player's playlist afterwards
        size_t lines;            // said that it changed nothing
    };
    const ValueRow values[] = {
        {"/mixer_1/volume_output/1", {{'i', 7}}, 7, "First", 0},
        {"/mixer_1/volume_output/1", {}, 70, "First", 1},
        {"/mixer_1/volume_output/1", {{'T'}}, 70, "First", 1},
        {"/mixer_1/volume_output/1", {{'F'}}, 70, "First", 1},
        {"/mixer_1/volume_output/1", {{'s', 0, "60"}}, 70, "First", 1},
        {"/mixer_1/volume_output/1", {{'f', nan}}, 70, "First", 1},
        {"/mixer_1/volume_output/1", {{'d', nan}}, 70, "First", 1},
        {"/mixer_1/volume_output/4294967297", {{'i', 7}}, 70, "First", 0},
        {"/mixer_1/volume_output/-4294967295", {{'i', 7}}, 70, "First", 0},
        {"/pplayer_1/switchplaylist", {{'i', third}}, 70, "Third", 0},
        {"/pplayer_1/switchplaylist", {{'f', second}}, 70, "Second", 0},
        {"/pplayer_1/switchplaylist", {{'s', 0, std::to_string(int(third))}}, 70, "Third", 0},
        {"/pplayer_1/switchplaylist", {{'s', 0, "abc"}}, 70, "First", 1},
        {"/pplayer_1/switchplaylist", {}, 70, "First", 1},
        {"/pplayer_1/switchplaylist", {{'d', nan}}, 70, "First", 1},
    };
    for (const ValueRow& row : values) {
        std::string what = row.address;
        for (const OscArgument& a : row.arguments)
            what += std::string(" ") + a.tag + " " + (a.tag == 's' ? a.text : std::to_string(a.value));
        SCOPED_TRACE(what);
        reset();
        LogCapture log;
        ASSERT_TRUE(deliver(row.address, {row.arguments}));
        EXPECT_EQ(mainOut->GetVolume(), row.volume);
        ASSERT_NE(list->shownPlaylist, nullptr);
        EXPECT_EQ(frametest::S(list->shownPlaylist->name), row.shown);
        EXPECT_EQ(log.Count("changed nothing"), row.lines);
    }

    // A pause fade is held to what the fade choice offers, 60 s: a fade of
    // weeks would leave the track playing on under "Pausing ...". Sliding
    // over at most 60 s, the volume has moved from 1 by the time the row
    // has come; over 2^31 ms it would still read 1 in single precision.
    {
        SCOPED_TRACE("/pplayer_1/pauseplay i 2147483647");
        reset();
        startList();
        ASSERT_TRUE(deliver("/pplayer_1/pauseplay", {{{'i', 2147483647.0}}}));
        ASSERT_TRUE(list->currentPlayer->IsPausing());
        float volume = 1;
        ASSERT_TRUE(BASS_ChannelGetAttribute(list->currentPlayer->GetStream(), BASS_ATTRIB_VOL, &volume));
        EXPECT_LT(volume, 1.0f);
    }

    reset();
    station.Close();
    EXPECT_TRUE(vlt::StationConnect::WaitForAll(kHangMs));
}

