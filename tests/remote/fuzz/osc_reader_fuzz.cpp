// libFuzzer entry over the OSC reader: every datagram, sound or not, must be
// read without touching memory outside it. The corpus replay test links this
// file too, so the corpus runs as an ordinary test in every build.
#include <cstddef>
#include <cstdint>
#include <string>

#include "remote/OSCPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static OSCPacketReader reader; // reused, as the receiver thread does
    reader.Init(data, size);
    OSCMessage m;
    while (reader.PopMessage(m)) {
        for (size_t k = 0; k <= m.typeTags.size(); ++k) {
            int32_t i;
            float f;
            bool b;
            std::string s;
            m.GetInt(k, i);
            m.GetFloat(k, f);
            m.GetBool(k, b);
            m.GetString(k, s);
        }
    }
    return 0;
}
