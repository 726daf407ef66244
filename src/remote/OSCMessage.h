// One OSC message: address, type tags and argument bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class OSCMessage
{
public:
    struct Argument
    {
        size_t offset = 0;
        size_t size = 0;
    };

    // Starts a message with that address and time tag and no arguments.
    void Init(const std::string& address, uint64_t timeTag);
    // Appends one "s" argument (NUL-terminated, padded to four bytes).
    void PushString(const std::string& text);

    std::string address;
    // One tag character per argument, without the leading ",".
    std::string typeTags;
    std::vector<Argument> arguments;
    std::vector<char> argumentData;
    uint64_t timeTag = 1;
};
