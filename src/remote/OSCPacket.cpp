// Reading and writing OSC packets.
#include "remote/OSCPacket.h"

#include <cstring>

namespace {

// Rounds up to a multiple of four: 5 gives 8, 8 stays 8.
constexpr uint64_t Pad4(uint64_t n)
{
    return (n + 3) / 4 * 4;
}

// Padding must be zero; any nonzero byte in [from, to) rejects the part.
bool ZeroBetween(const uint8_t* data, uint64_t from, uint64_t to)
{
    for (uint64_t i = from; i < to; ++i)
        if (data[i] != 0) return false;
    return true;
}

// Index of the first NUL in [from, size), or size when there is none.
uint64_t FindNul(const uint8_t* data, uint64_t from, uint64_t size)
{
    if (from >= size) return size;
    const void* hit = std::memchr(data + from, 0, size_t(size - from));
    return hit ? uint64_t(static_cast<const uint8_t*>(hit) - data) : size;
}

// The eight bytes, NUL included, that begin every bundle.
const char kBundleHeader[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0'};

} // namespace

void OSCPacketReader::Init(const uint8_t* data, size_t size)
{
    // Resets all state so one reader serves datagram after datagram; messages of the previous
    // datagram are discarded.
    messages.clear();
    position = 0;
    error = kOscOk;
    // OSC packets come in whole four-byte words; any other size is refused before parsing.
    if (size % 4 != 0) {
        error = kOscBadSize;
        return;
    }
    // Top-level messages get time tag 1 and depth 0; an empty datagram yields no messages and no
    // error.
    if (size > 0) Parse(data, data + size, 1, 0);
}

bool OSCPacketReader::PopMessage(OSCMessage& message)
{
    // Any error voids the whole datagram: messages parsed before the fault are not handed out
    // either.
    if (error != kOscOk || position >= messages.size()) return false;
    // Copies the message; the reader keeps its own until the next Init.
    message = messages[position++];
    return true;
}

void OSCPacketReader::Parse(const uint8_t* begin, const uint8_t* end, uint64_t timeTag, int depth)
{
    const uint64_t size = uint64_t(end - begin);
    if (size == 0) return;
    // A leading '#' means a bundle; anything else is parsed as a single message.
    if (begin[0] != '#') {
        ParseMessage(begin, end, timeTag);
        return;
    }
    // 20 bytes is the header, time tag and one size field; the depth limit bounds the recursion
    // that nested bundles from the wire cause.
    if (size < 20 || std::memcmp(begin, kBundleHeader, 8) != 0 || depth >= kMaxBundleDepth) {
        SetError(kOscBadBundle);
        return;
    }
    // Elements take this bundle's time tag, not the one passed in.
    const uint64_t bundleTime = OscReadU64(begin + 8);
    uint64_t pos = 16;
    while (error == kOscOk) {
        // pos never exceeds size (checked below), so this subtraction cannot wrap.
        if (size - pos < 4) {
            SetError(kOscBadBundle);
            return;
        }
        const uint64_t elementSize = OscReadU32(begin + pos);
        // elementSize is below 2^32 and pos at most size, so the 64-bit sum cannot overflow: at
        // pos 16 of a 40-byte bundle, size 20 ends exactly at 40 and is accepted, 24 reaches 44
        // and is refused.
        if (elementSize % 4 != 0 || pos + 4 + elementSize > size) {
            SetError(kOscBadBundle);
            return;
        }
        // An element of size 0 returns at once and yields no message.
        Parse(begin + pos + 4, begin + pos + 4 + elementSize, bundleTime, depth + 1);
        pos += 4 + elementSize;
        // The loop ends cleanly only when the elements fill the bundle exactly; an error in a
        // nested element stops it through the loop condition.
        if (pos == size) return;
    }
}

void OSCPacketReader::ParseMessage(const uint8_t* begin, const uint8_t* end, uint64_t timeTag)
{
    // The message is added before validation; if it fails it stays in messages, but the reader's
    // error keeps PopMessage from handing anything out.
    messages.emplace_back();
    OSCMessage& m = messages.back();
    m.timeTag = timeTag;
    // The whole message, address and tags included, goes into storage, so argIndex offsets count
    // from the message start.
    m.storage.assign(begin, end);
    const uint8_t* d = m.storage.data();
    const uint64_t size = m.storage.size();

    // Address.
    const uint64_t addressEnd = FindNul(d, 0, size);
    // The address needs a NUL, zero padding to the next multiple of four and a leading '/': "/a"
    // with its NUL fills exactly four bytes.
    if (addressEnd == size || !ZeroBetween(d, addressEnd, Pad4(addressEnd + 1)) || d[0] != '/')
        m.error = kOscBadAddress;
    else
        m.address.assign(reinterpret_cast<const char*>(d), size_t(addressEnd));

    // Type tag string.
    uint64_t pos = Pad4(addressEnd + 1);
    if (m.error == kOscOk) {
        const uint64_t tagsEnd = FindNul(d, pos, size);
        // pos >= size catches a message that ends after its address; the tag string must start
        // with ',' and be padded like the address.
        if (pos >= size || tagsEnd == size || !ZeroBetween(d, tagsEnd, Pad4(tagsEnd + 1)) ||
            d[pos] != ',') {
            m.error = kOscBadTypeTags;
        } else {
            // The stored tags leave out the ','.
            m.typeTags.assign(reinterpret_cast<const char*>(d + pos + 1), size_t(tagsEnd - pos - 1));
            pos = Pad4(tagsEnd + 1);
        }
    }

    // Arguments.
    if (m.error == kOscOk) {
        for (char tag : m.typeTags) {
            uint64_t argSize = 0;
            switch (tag) {
            case 'T':
            // T and F carry no bytes.
            case 'F': argSize = 0; break;
            case 'i':
            case 'f': argSize = 4; break;
            case 'h':
            case 'd': argSize = 8; break;
            case 's': {
                const uint64_t nul = FindNul(d, pos, size);
                // The string's size counts its NUL, so padding starts right after it.
                if (nul == size) m.error = kOscBadArguments;
                else argSize = nul - pos + 1;
                break;
            }
            case 'b':
                if (size - pos < 4) m.error = kOscBadArguments;
                else argSize = 4 + uint64_t(OscReadU32(d + pos));
                break;
            default: m.error = kOscUnhandledTag; break;
            }
            if (m.error != kOscOk) break;
            // pos is at most size and argSize below 2^33, so the sum cannot wrap; the argument
            // must fit and its padding be zero.
            if (pos + argSize > size || !ZeroBetween(d, pos + argSize, Pad4(pos + argSize))) {
                m.error = kOscBadArguments;
                break;
            }
            m.argIndex.emplace_back(pos, argSize);
            pos = Pad4(pos + argSize);
        }
        // Bytes left after the last argument make the message invalid.
        if (m.error == kOscOk && pos != size) m.error = kOscBadArguments;
    }
    // The first error of any message becomes the error of the whole datagram.
    if (m.error != kOscOk) SetError(m.error);
}

OSCPacketWriter::OSCPacketWriter()
{
    buffer.reserve(200);
}

void OSCPacketWriter::Append(const void* data, size_t size)
{
    const size_t needed = buffer.size() + size;
    // Doubling the reservation keeps a long run of appends from reallocating each time.
    if (buffer.capacity() < needed) buffer.reserve(needed * 2);
    const auto* bytes = static_cast<const uint8_t*>(data);
    buffer.insert(buffer.end(), bytes, bytes + size);
}

void OSCPacketWriter::AppendU32(uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                              uint8_t(value)};
    Append(bytes, 4);
}

void OSCPacketWriter::StartBundle(uint64_t timeTag)
{
    // A nested bundle is an element: its size is filled in when it closes.
    if (!openBundles.empty()) AppendU32(0);
    // A nested bundle records the offset of the size field just written, the outermost its header;
    // EndBundle patches the size from there.
    openBundles.push_back(openBundles.empty() ? buffer.size() : buffer.size() - 4);
    Append(kBundleHeader, 8);
    // Time tag big-endian, high word first.
    AppendU32(uint32_t(timeTag >> 32));
    AppendU32(uint32_t(timeTag));
}

void OSCPacketWriter::AddMessage(const OSCMessage& message)
{
    if (message.error != kOscOk) {
        // Only the first error is kept; once error is set, Data and Size report nothing, so the
        // whole packet is lost.
        if (error == kOscOk) error = message.error;
        return;
    }
    // The buffer grows once for the whole message, zero-filled, so every NUL
    // and padding byte is there already and the parts are copied into place:
    // the feedback packs hundreds of messages three times a second, and part
    // by part it took a growth check and a copy call per few bytes.
    const size_t addressBytes = Pad4(message.address.size() + 1);
    // For example, three tags plus ',' and NUL take Pad4(5) = 8 bytes.
    const size_t tagBytes = Pad4(message.typeTags.size() + 2);  // ",", the tags, NUL
    // Storage built by the Push calls is already a whole number of words; rounding keeps the
    // layout aligned otherwise, the extra bytes being zero.
    const size_t storageBytes = Pad4(message.storage.size());
    // Inside a bundle each message is an element and needs its size in front.
    const size_t sizeField = openBundles.empty() ? 0 : 4;
    const size_t start = buffer.size();
    const size_t needed = start + sizeField + addressBytes + tagBytes + storageBytes;
    if (buffer.capacity() < needed) buffer.reserve(needed * 2);
    // resize zero-fills the new bytes, which supplies every NUL and padding byte before the parts
    // are copied in.
    buffer.resize(needed);
    uint8_t* out = buffer.data() + start;
    if (sizeField) {
        // The element size leaves out its own four-byte field.
        const uint32_t size = uint32_t(addressBytes + tagBytes + storageBytes);
        for (int i = 0; i < 4; ++i) out[i] = uint8_t(size >> (24 - 8 * i));
        out += 4;
    }
    std::memcpy(out, message.address.data(), message.address.size());
    out += addressBytes;
    out[0] = ',';
    std::memcpy(out + 1, message.typeTags.data(), message.typeTags.size());
    out += tagBytes;
    if (!message.storage.empty()) std::memcpy(out, message.storage.data(), message.storage.size());
}

void OSCPacketWriter::EndBundle()
{
    // A call with no bundle open does nothing.
    if (openBundles.empty()) return;
    const size_t start = openBundles.back();
    openBundles.pop_back();
    // The outermost bundle is the packet itself and has no size field to fill.
    if (openBundles.empty()) return;
    // start is the nested bundle's size field, so the size is everything after those four bytes.
    const uint32_t size = uint32_t(buffer.size() - start - 4);
    for (int i = 0; i < 4; ++i) buffer[start + i] = uint8_t(size >> (24 - 8 * i));
}
