// A scripted MIDI back end for machines without a sequencer: port lists and
// failures are set by the test, every call the port object makes is recorded,
// and the installed input callback can be driven from any thread.
#pragma once

#include <cstdio>
#include <memory>
#include <set>
#include <string>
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
};

class FakeMidiEndpoint : public MidiEndpoint
{
public:
    FakeMidiEndpoint(std::shared_ptr<FakeMidi> state, bool input) : state(state), input(input) {}
    ~FakeMidiEndpoint() override { Record("delete"); }

    void OpenVirtualPort(const std::string& name) override
    {
        if (state->failVirtual) throw MidiBackendError("no virtual port");
        Record("virtual " + name);
    }
    void OpenPort(unsigned index, const std::string& name) override
    {
        if (index >= Ports().size()) throw MidiBackendError("invalid port " + std::to_string(index));
        Open() = true;
        Record("open " + std::to_string(index) + " " + name);
    }
    void ClosePort() override
    {
        Open() = false;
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
    void SetCallback(InputCallback callback) override { state->callback = callback; }
    void CancelCallback() override { state->callback = nullptr; }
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
