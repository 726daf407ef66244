// One OSC message as the program keeps it: address, type tags and the argument
// bytes in wire form. Free of the toolkit so the parser can be fuzzed alone.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Error codes shared by the message, the reader and the writer.
enum OSCError : int {
    kOscOk = 0,
    kOscBadAddress = 1,
    kOscBadTypeTags = 2,
    kOscBadArguments = 3,
    kOscUnhandledTag = 4,
    kOscTypeMismatch = 5,
    kOscMissingArgument = 6,
    kOscBadBundle = 8,
    kOscBadSize = 9,
};

class OSCMessage
{
public:
    OSCMessage();

    // Starts a message with that address and time tag and no arguments. An
    // address not starting with "/" sets error 1: a writer then refuses it.
    // A message may be started again: it keeps the room it had.
    void Init(const std::string& address, uint64_t timeTag);
    // Appends one "s" argument (NUL-terminated, padded to four bytes).
    void PushString(const std::string& text);
    void PushString(const char* text, size_t length);
    // Appends one "f" argument, most significant byte first.
    void PushFloat(float value);

    // Argument readers for the handlers of received messages. A wrong tag
    // gives error 5, an index past the last argument error 6; both leave the
    // result untouched and return false.
    bool GetInt(size_t k, int32_t& value);
    bool GetFloat(size_t k, float& value);
    bool GetInt64(size_t k, int64_t& value);
    bool GetDouble(size_t k, double& value);
    bool GetString(size_t k, std::string& value);
    bool GetBool(size_t k, bool& value);

    uint64_t timeTag = 1;
    std::string address;
    // One tag character per argument, without the leading ",".
    std::string typeTags;
    // (offset into storage, size without padding) per argument.
    std::vector<std::pair<uint64_t, uint64_t>> argIndex;
    // Argument data in wire form; in a received message the whole message.
    std::vector<uint8_t> storage;
    int error = kOscOk;

private:
    bool Check(size_t k, const char* tags);
};

inline uint32_t OscReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline uint64_t OscReadU64(const uint8_t* p)
{
    return uint64_t(OscReadU32(p)) << 32 | OscReadU32(p + 4);
}
