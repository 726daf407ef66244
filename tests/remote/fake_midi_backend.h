// A scripted MIDI back end for machines without a sequencer: port lists and
// failures are set by the test, every call the port object makes is recorded,
// and the installed input callback can be driven from any thread, directly
// or through a stand-in for the library's input thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "remote/MidiBackend.h"

struct FakeMidi
{
    std::vector<std::string> inputPorts;
    std::vector<std::string> outputPorts;
    bool failCreate = false;
    bool failVirtual = false;
    std::set<std::string> unreadable; // port names whose name lookup fails
    std::vector<std::string> calls;   // "in create ..", "out open 1 ..", "out send 90 3c 64"
    MidiEndpoint::InputCallback callback = nullptr;
    bool inputOpen = false;
    bool outputOpen = false;

    // The library's input thread as RtMidi runs it: it delivers from the
    // opening of an input port, virtual or hardware, until that object's
    // port is closed or the object deleted, and closing waits for a delivery
    // under way. Removing the callback does not wait: it clears the function
    // before the flag that says one is set, while the thread reads the flag
    // first, so a removal during a delivery calls through a null function.
    std::mutex inputThread;
    bool inputThreadLive = false;
    std::atomic<bool> usingCallback{false};
    std::atomic<MidiEndpoint::InputCallback> liveCallback{nullptr};
    std::atomic<int> nullCalls{0}; // where the library would crash

    // Any thread: one message handed on as the input thread does it; false
    // while no input thread runs.
    bool Deliver(const std::vector<unsigned char>& bytes)
    {
        std::lock_guard<std::mutex> lock(inputThread);
        if (!inputThreadLive) return false;
        if (usingCallback.load()) {
            // the library decodes the message between the two reads
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            if (MidiEndpoint::InputCallback deliver = liveCallback.load())
                deliver(bytes);
            else
                ++nullCalls;
        }
        return true;
    }
    void SetInputThread(bool live)
    {
        std::lock_guard<std::mutex> lock(inputThread);
        inputThreadLive = live;
    }
};

class FakeMidiEndpoint : public MidiEndpoint
{
public:
    FakeMidiEndpoint(std::shared_ptr<FakeMidi> state, bool input) : state(state), input(input) {}
    ~FakeMidiEndpoint() override
    {
        if (input) state->SetInputThread(false);
        Record("delete");
    }

    void OpenVirtualPort(const std::string& name) override
    {
        if (state->failVirtual) throw MidiBackendError("no virtual port");
        if (input) state->SetInputThread(true);
        Record("virtual " + name);
    }
    void OpenPort(unsigned index, const std::string& name) override
    {
        if (index >= Ports().size()) throw MidiBackendError("invalid port " + std::to_string(index));
        Open() = true;
        if (input) state->SetInputThread(true);
        Record("open " + std::to_string(index) + " " + name);
    }
    void ClosePort() override
    {
        Open() = false;
        if (input) state->SetInputThread(false);
        Record("close");
    }
    bool IsPortOpen() const override { return input ? state->inputOpen : state->outputOpen; }
    unsigned GetPortCount() override { return unsigned(Ports().size()); }
    std::string GetPortName(unsigned index) override
    {
        if (index >= Ports().size() || state->unreadable.count(Ports()[index]))
            throw MidiBackendError("cannot read port " + std::to_string(index));
        return Ports()[index];
    }
    void SetCallback(InputCallback callback) override
    {
        state->callback = callback;
        state->liveCallback = callback;
        state->usingCallback = true;
    }
    void CancelCallback() override
    {
        state->callback = nullptr;
        state->liveCallback = nullptr;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        state->usingCallback = false;
    }
    void SendMessage(const std::vector<unsigned char>& bytes) override
    {
        std::string text = "send";
        char hex[4];
        for (unsigned char b : bytes) {
            std::snprintf(hex, sizeof hex, " %02x", b);
            text += hex;
        }
        Record(text);
    }

private:
    std::vector<std::string>& Ports() const { return input ? state->inputPorts : state->outputPorts; }
    bool& Open() const { return input ? state->inputOpen : state->outputOpen; }
    void Record(const std::string& what) { state->calls.push_back((input ? "in " : "out ") + what); }

    std::shared_ptr<FakeMidi> state;
    bool input;
};

class FakeMidiBackend : public MidiBackend
{
public:
    explicit FakeMidiBackend(std::shared_ptr<FakeMidi> state) : state(std::move(state)) {}

    std::unique_ptr<MidiEndpoint> CreateInput(const std::string& client, unsigned limit) override
    {
        if (state->failCreate) throw MidiBackendError("no sequencer");
        state->calls.push_back("in create " + client + " " + std::to_string(limit));
        state->inputOpen = false;
        return std::make_unique<FakeMidiEndpoint>(state, true);
    }
    std::unique_ptr<MidiEndpoint> CreateOutput(const std::string& client) override
    {
        if (state->failCreate) throw MidiBackendError("no sequencer");
        state->calls.push_back("out create " + client);
        state->outputOpen = false;
        return std::make_unique<FakeMidiEndpoint>(state, false);
    }

private:
    std::shared_ptr<FakeMidi> state;
};
