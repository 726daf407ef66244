// Shared by the player tests: a window that records player notifications,
// a virtual output pulled in decode mode, and generated fixture files.
#pragma once

#include <wx/frame.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "GuiTest.h"
#include "PulledOutput.h"
#include "app/VeltamoApp.h"
#include "audio/VeltamoAudio.h"
#include "audio/bassplayer.h"
#include "audio/outputVirtual.h"
#include "audio/vltAudioOutput.h"
#include "audio_fixtures.h"
#include "vltaudio.h"

namespace playertest {

// Records every player notification it gets, in order.
class Owner : public wxFrame
{
public:
    Owner() : wxFrame(nullptr, wxID_ANY, "owner")
    {
        Bind(vltEVT_PLAYER, [this](wxCommandEvent& e) {
            got.push_back(e.GetString().ToStdString());
            // what a real owner checks before it uses the event's player
            senderListed.push_back(bassplayer::IsListed(e.GetEventObject()));
            if (onEvent) onEvent(e);
        });
    }
    ~Owner() override { Unbind(vltEVT_PLAYER, &Owner::Ignore, this); }
    void Ignore(wxCommandEvent&) {}
    std::vector<std::string> got;
    std::vector<bool> senderListed;
    std::function<void(wxCommandEvent&)> onEvent;
    size_t Count(const std::string& text) const { return size_t(std::count(got.begin(), got.end(), text)); }
};

// A virtual output at 96 kHz not connected to any device: its out stream is
// pulled by the test. Reach routes it to an open output of its own, as a
// jingle button's start needs; what reaches that output is pulled then.
struct Output
{
    outputVirtual* output = new outputVirtual("Player");
    // The open output Reach made, or null.
    vltAudioOutput* device = nullptr;
    ~Output()
    {
        VeltamoWXApp& app = wxGetApp();
        app.virtualOutputs.erase(std::remove(app.virtualOutputs.begin(), app.virtualOutputs.end(), output),
                                 app.virtualOutputs.end());
        delete output;
        // unless the test deleted every output itself
        const auto listed = std::find(app.outputs.begin(), app.outputs.end(), device);
        if (device && listed != app.outputs.end()) {
            app.outputs.erase(listed);
            delete device;
        }
    }
    // Listed with the application like a module's, so an output deleted
    // takes its route with it.
    void Reach()
    {
        device = RouteToPulledOutput(output, "Main out");
        wxGetApp().virtualOutputs.push_back(output);
    }
    // Pulls ms of stereo audio from the chain.
    std::vector<float> Pull(int ms)
    {
        std::vector<float> block(size_t(outputVirtual::kRate / 1000 * ms) * 2);
        const DWORD stream = device ? device->outStream : output->outStream;
        const DWORD got = BASS_ChannelGetData(stream, block.data(), DWORD(block.size() * 4));
        block.resize(got == DWORD(-1) ? 0 : got / 4);
        return block;
    }
    // Pulls in real time, 10 ms a block, handling events in between (the
    // player's timer, the slides' wall clock), and returns everything.
    std::vector<float> PullFor(int ms)
    {
        std::vector<float> all;
        for (int t = 0; t < ms; t += 10) {
            std::vector<float> b = Pull(10);
            all.insert(all.end(), b.begin(), b.end());
            ProcessEventsFor(10);
        }
        return all;
    }
};

inline float Peak(const std::vector<float>& v, size_t from = 0, size_t to = size_t(-1))
{
    float p = 0;
    for (size_t i = from; i < std::min(to, v.size()); ++i) p = std::max(p, std::fabs(v[i]));
    return p;
}

// A stereo 96 kHz float file whose samples count up: sample n of the left
// side is (n % 40000 + 1) / 80000, the right side its negative. Seconds long.
inline std::string Ramp(double seconds)
{
    const long frames = long(seconds * outputVirtual::kRate);
    std::vector<float> v(size_t(frames) * 2);
    for (long n = 0; n < frames; ++n) {
        v[size_t(n) * 2] = float(n % 40000 + 1) / 80000.0f;
        v[size_t(n) * 2 + 1] = -v[size_t(n) * 2];
    }
    return fixtures::write("ramp" + std::to_string(frames), fixtures::Format::WavFloat, v, 2, outputVirtual::kRate);
}

// A constant-level file: sine at amplitude peak, channels, seconds, rate.
inline std::string Tone(const std::string& name, float peak, double seconds, int chans = 2, int rate = 44100,
                        fixtures::Format format = fixtures::Format::WavFloat)
{
    const long frames = long(seconds * rate);
    std::vector<float> v(size_t(frames) * size_t(chans));
    for (long n = 0; n < frames; ++n)
        for (int c = 0; c < chans; ++c)
            v[size_t(n) * size_t(chans) + size_t(c)] = float(peak * std::sin(2 * M_PI * 441.0 * double(n) / rate));
    return fixtures::write(name, format, v, chans, rate);
}

}  // namespace playertest
