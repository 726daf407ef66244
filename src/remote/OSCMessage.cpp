// The OSC message record: building arguments in wire form and reading them back.
#include "remote/OSCMessage.h"

#include <cstring>

namespace {

// Zero-fills the added bytes, which supplies each string's NUL and padding; reserving twice the
// need keeps a run of pushes from reallocating on every call.
void Grow(std::vector<uint8_t>& storage, size_t extra)
{
    const size_t needed = storage.size() + extra;
    if (storage.capacity() < needed) storage.reserve(needed * 2);
    storage.resize(needed, 0);
}

} // namespace

OSCMessage::OSCMessage()
{
    // Room for a typical message up front; Init clears storage but keeps this capacity.
    storage.reserve(200);
}

// Clearing keeps the capacity, so a message used again for a batch of the
// same shape allocates nothing.
void OSCMessage::Init(const std::string& address_, uint64_t timeTag_)
{
    address.assign(address_);
    typeTags.clear();
    argIndex.clear();
    storage.clear();
    error = kOscOk;
    timeTag = timeTag_;
    // An empty address, or one without a leading '/', marks the message bad; pushes still work,
    // but a writer refuses the message.
    if (address.empty() || address[0] != '/') error = kOscBadAddress;
}

void OSCMessage::PushString(const std::string& text)
{
    PushString(text.data(), text.size());
}

void OSCMessage::PushString(const char* text, size_t length)
{
    const size_t offset = storage.size();
    typeTags += 's';
    // The recorded size counts the NUL but not the padding: "abc" gets size 4 and (3+1+3)/4*4 = 4
    // bytes, while "abcd" gets size 5 and 8 bytes.
    argIndex.emplace_back(offset, length + 1);
    Grow(storage, (length + 1 + 3) / 4 * 4);
    if (length) std::memcpy(storage.data() + offset, text, length);
}

void OSCMessage::PushFloat(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const size_t offset = storage.size();
    typeTags += 'f';
    argIndex.emplace_back(offset, 4);
    Grow(storage, 4);
    // Stores the float's bits big-endian: 1.0f, bits 0x3F800000, becomes 3F 80 00 00.
    for (int i = 0; i < 4; ++i) storage[offset + i] = uint8_t(bits >> (24 - 8 * i));
}

bool OSCMessage::Check(size_t k, const char* tags)
{
    // Checking argIndex as well covers a received message whose tags outnumber its indexed
    // arguments.
    if (k >= typeTags.size() || k >= argIndex.size()) {
        error = kOscMissingArgument;
        return false;
    }
    // tags lists the accepted tag characters; GetBool passes "TF" so either tag is read.
    if (!std::strchr(tags, typeTags[k])) {
        error = kOscTypeMismatch;
        return false;
    }
    return true;
}

bool OSCMessage::GetInt(size_t k, int32_t& value)
{
    if (!Check(k, "i")) return false;
    value = int32_t(OscReadU32(storage.data() + argIndex[k].first));
    return true;
}

bool OSCMessage::GetFloat(size_t k, float& value)
{
    if (!Check(k, "f")) return false;
    const uint32_t bits = OscReadU32(storage.data() + argIndex[k].first);
    std::memcpy(&value, &bits, 4);
    return true;
}

bool OSCMessage::GetInt64(size_t k, int64_t& value)
{
    if (!Check(k, "h")) return false;
    value = int64_t(OscReadU64(storage.data() + argIndex[k].first));
    return true;
}

bool OSCMessage::GetDouble(size_t k, double& value)
{
    if (!Check(k, "d")) return false;
    const uint64_t bits = OscReadU64(storage.data() + argIndex[k].first);
    std::memcpy(&value, &bits, 8);
    return true;
}

bool OSCMessage::GetString(size_t k, std::string& value)
{
    if (!Check(k, "s")) return false;
    // The reader made sure the argument holds its NUL.
    const auto [offset, size] = argIndex[k];
    // The stored size counts the NUL, so size - 1 bytes are the text.
    value.assign(reinterpret_cast<const char*>(storage.data() + offset), size - 1);
    return true;
}

bool OSCMessage::GetBool(size_t k, bool& value)
{
    if (!Check(k, "TF")) return false;
    // T and F carry no bytes; the tag itself is the value.
    value = typeTags[k] == 'T';
    return true;
}
