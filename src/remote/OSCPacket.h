// OSC 1.0 packets: the reader that turns one received datagram into messages
// and the writer that packs messages into a bundle. Sizes from the wire are
// untrusted: read unsigned, compared in 64-bit arithmetic, nesting bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "remote/OSCMessage.h"

class OSCPacketReader
{
public:
    // Bundles nested deeper than this make the datagram invalid (error 8).
    static constexpr int kMaxBundleDepth = 32;

    // Parses one datagram; afterwards PopMessage hands out its messages.
    void Init(const uint8_t* data, size_t size);
    // The next message of the datagram, or false when there is none left or
    // the datagram had any error (then it yields nothing at all).
    bool PopMessage(OSCMessage& message);

    std::vector<OSCMessage> messages;
    size_t position = 0;
    int error = kOscOk;

private:
    void Parse(const uint8_t* begin, const uint8_t* end, uint64_t timeTag, int depth);
    void ParseMessage(const uint8_t* begin, const uint8_t* end, uint64_t timeTag);
    void SetError(int code)
    {
        if (error == kOscOk) error = code;
    }
};

class OSCPacketWriter
{
public:
    OSCPacketWriter();

    void StartBundle(uint64_t timeTag);
    // A message with an error is not written; its error becomes the writer's.
    void AddMessage(const OSCMessage& message);
    void EndBundle();

    // The packet, or null (size 0) when the writer has an error.
    const uint8_t* Data() const { return error ? nullptr : buffer.data(); }
    size_t Size() const { return error ? 0 : buffer.size(); }

    int error = kOscOk;

private:
    void Append(const void* data, size_t size);
    void AppendU32(uint32_t value);

    std::vector<uint8_t> buffer;
    // Where each open bundle starts; nested ones start at their size field.
    std::vector<size_t> openBundles;
};
