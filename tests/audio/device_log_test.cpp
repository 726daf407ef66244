// An output configured for a sound card that is not there, over a show's
// worth of watchdog retries: every device search makes ALSA complain about
// the card again, and the log must not fill with it. Plays for 30 s by the
// wall clock, mostly waiting (label clock).
#include <gtest/gtest.h>

#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/log.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "GuiTest.h"
#include "alsa_test_config.h"
#include "app/VeltamoApp.h"
#include "audio/VeltamoAudio.h"
#include "audio/vltAudioOutput.h"
#include "audio_fixtures.h"

namespace {

// A working tap and, as a sound card's entries in the system's ALSA
// configuration are written, PCMs bound to a card "Gone" that is not
// plugged in: each look at the device list makes ALSA say so, several lines
// a time.
void ConfigureAlsaWithAGoneCard()
{
    alsacfg::write({{"tap", "Tap", "", ""}});
    const std::string path = fixtures::dir() + "/asound.conf";
    std::string text;
    {
        std::ifstream in(path);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    text += "pcm.gonefront {\n"
            "  @args [ CARD ]\n"
            "  @args.CARD { type string default \"Gone\" }\n"
            "  type hw\n"
            "  card { @func card_inum card $CARD }\n"
            "  hint { show on description \"Gone card front\" }\n"
            "}\n"
            "pcm.gonesurround {\n"
            "  type plug\n"
            "  slave.pcm { type hw card { @func card_id card Gone } }\n"
            "  hint { show on description \"Gone card surround\" }\n"
            "}\n";
    std::ofstream(path + ".new") << text;
    ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
    ProcessEventsFor(200);
}

// The output of an unplugged USB card, retried by its watchdog twice a
// second for 30 s: ALSA's lines about the missing card reach the log, each
// once, not again on every retry.
TEST(DeviceLog, AnAbsentCardIsNamedInTheLogOnceNotOnEveryRetry)
{
    ConfigureAlsaWithAGoneCard();
    if (HasFatalFailure()) return;
    InitAudioSystem();
    const std::string ini = fixtures::dir() + "/Veltamo5";
    std::ofstream(ini, std::ios::trunc) << "[outputs/0]\ndriver=system\nuuid=hw:CARD=Gone,DEV=0\ncaption=Main\n"
                                           "devicecaption=USB card\nchannel1=0\nchannel2=1\n";
    delete wxConfigBase::Set(
        new wxFileConfig(wxEmptyString, wxEmptyString, ini, wxEmptyString, wxCONFIG_USE_LOCAL_FILE));
    VeltamoWXApp& app = wxGetApp();

    std::map<wxString, int> alsaLines;
    {
        LogCapture log;
        app.InitSoundHardware();
        ASSERT_EQ(app.outputs.size(), 1u);
        EXPECT_FALSE(app.outputs[0]->IsInitialised());
        ProcessEventsFor(30000);
        for (const wxString& line : log.records)
            if (line.Contains("ALSA lib")) ++alsaLines[line];
    }
    EXPECT_FALSE(app.outputs[0]->IsInitialised());
    app.UnInitSoundHardware();
    delete wxConfigBase::Set(nullptr);

    size_t total = 0;
    for (const auto& line : alsaLines) total += size_t(line.second);
    // ALSA did complain (about 60 retries, several lines each), and what it
    // said is in the log
    EXPECT_GT(total, 0u);
    EXPECT_TRUE(std::any_of(alsaLines.begin(), alsaLines.end(),
                            [](const auto& line) { return line.first.Contains("cannot find card 'Gone'"); }));
    EXPECT_LE(total, 40u);
    for (const auto& line : alsaLines) EXPECT_EQ(line.second, 1) << line.first;
}

} // namespace
