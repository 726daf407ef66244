// The OSC wire format: malformed datagrams yield nothing, sound ones parse,
// and what the writer packs is byte for byte what liblo's oscsend writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "remote/OSCPacket.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds datagrams readably: "s:" an OSC string, "u:" a 32-bit number, "x:"
// raw bytes in hex.
Bytes Str(const std::string& s)
{
    // Each OSC string is its bytes, then one NUL, then zero bytes up to a multiple of four. "/a"
    // takes 2+1=3 bytes, padded to 4. "abcd" takes 5, padded to 8. Even "" gives four zero bytes.
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    while (b.size() % 4) b.push_back(0);
    return b;
}
Bytes U32(uint32_t v)
{
    // Big-endian, most significant byte first: 7 becomes 00 00 00 07.
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
Bytes Raw(std::initializer_list<int> v)
{
    Bytes b;
    // Each value keeps only its low byte, so character literals and 0x.. values go in as written.
    for (int x : v) b.push_back(uint8_t(x));
    return b;
}
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    // The parts are joined in the order given, with no padding between them.
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes BundleHead(uint64_t t = 1)
{
    // A 16-byte bundle header: "#bundle" with its NUL, then the 64-bit time tag as two big-endian
    // words, high half first.
    return Cat({Raw({'#', 'b', 'u', 'n', 'd', 'l', 'e', 0}), U32(uint32_t(t >> 32)), U32(uint32_t(t))});
}
Bytes Element(const Bytes& body)
{
    // The size prefix counts only the body, not the four bytes of the prefix. kSound (12 bytes)
    // becomes a 16-byte element.
    return Cat({U32(uint32_t(body.size())), body});
}

// Twelve bytes: address "/a" (4), tags ",i" (4), then the int 7 (4). It is the sound message the
// other cases build on.
const Bytes kSound = Cat({Str("/a"), Str(",i"), U32(7)});

std::vector<OSCMessage> ReadAll(const Bytes& datagram, int* error = nullptr)
{
    OSCPacketReader reader;
    reader.Init(datagram.data(), datagram.size());
    // The error is read straight after Init, before any PopMessage. The rows below therefore
    // expect Init alone to judge the whole datagram, so even a sound first element yields nothing
    // when a later one is bad.
    if (error) *error = reader.error;
    std::vector<OSCMessage> out;
    OSCMessage m;
    while (reader.PopMessage(m)) out.push_back(m);
    return out;
}

Bytes Nested(int depth)
{
    Bytes inner = kSound;
    // Each pass wraps the previous datagram in a bundle with time tag 1, adding 20 bytes. Depth 0
    // is kSound itself, and depth n has n bundle levels.
    for (int i = 0; i < depth; ++i) inner = Cat({BundleHead(), Element(inner)});
    return inner;
}

} // namespace

TEST(OscReader, MalformedDatagramsYieldNothing)
{
    struct Row {
        const char* what;
        Bytes data;
        int error;
    };
    // Each row pairs a datagram with the error the reader must report. "13 bytes" is not a
    // multiple of four. "four extra bytes" leaves data after the last argument. The 0xFFFFFFFC
    // counts would pass the end of the datagram once the current offset is added.
    const std::vector<Row> rows = {
        {"13 bytes", Bytes(13, 0), kOscBadSize},
        {"address only", Str("/a"), kOscBadTypeTags},
        {"address without NUL", Raw({'/', 'a', 'b', 'c'}), kOscBadAddress},
        {"address padding not zero", Cat({Raw({'/', 'a', 0, 'z'}), Str(",")}), kOscBadAddress},
        {"address without slash", Cat({Str("a"), Str(",")}), kOscBadAddress},
        {"empty address", Cat({Str(""), Str(",")}), kOscBadAddress},
        {"tags without comma", Cat({Str("/a"), Str("i"), U32(1)}), kOscBadTypeTags},
        {"tags without NUL", Cat({Str("/a"), Raw({',', 'i', 'i', 'i'})}), kOscBadTypeTags},
        {"tag padding not zero", Cat({Str("/a"), Raw({',', 0, 0, 1})}), kOscBadTypeTags},
        {"unhandled tag N", Cat({Str("/a"), Str(",N")}), kOscUnhandledTag},
        {"int past end", Cat({Str("/a"), Str(",ii"), U32(1)}), kOscBadArguments},
        {"string padding not zero", Cat({Str("/a"), Str(",s"), Raw({'a', 'b', 0, 1})}),
         kOscBadArguments},
        {"string without NUL", Cat({Str("/a"), Str(",s"), Raw({'a', 'b', 'c', 'd'})}),
         kOscBadArguments},
        {"four extra bytes", Cat({kSound, U32(0)}), kOscBadArguments},
        {"blob without count", Cat({Str("/a"), Str(",b")}), kOscBadArguments},
        {"blob count past end", Cat({Str("/a"), Str(",b"), U32(5), U32(0)}), kOscBadArguments},
        {"blob count near 2^32", Cat({Str("/a"), Str(",b"), U32(0xFFFFFFFC), U32(0)}),
         kOscBadArguments},
        {"bundle without element", BundleHead(), kOscBadBundle},
        {"bundle header wrong", Cat({Raw({'#', 'b', 'u', 'n', 'd', 'l', 'x', 0}), U32(0), U32(1), U32(0)}),
         kOscBadBundle},
        {"short #", Cat({Raw({'#', 0, 0, 0})}), kOscBadBundle},
        {"element size 6", Cat({BundleHead(), U32(6), kSound}), kOscBadBundle},
        {"element size past end", Cat({BundleHead(), U32(64), kSound}), kOscBadBundle},
        {"element size 2^32-4", Cat({BundleHead(), U32(0xFFFFFFFC), kSound}), kOscBadBundle},
        {"sound message then bad one", Cat({BundleHead(), Element(kSound), Element(Str("/a"))}),
         kOscBadTypeTags},
        {"bad element after sound one", Cat({BundleHead(), Element(kSound), U32(6), U32(0), U32(0)}),
         kOscBadBundle},
        {"nesting past 32 levels", Nested(OSCPacketReader::kMaxBundleDepth + 1), kOscBadBundle},
    };
    for (const Row& row : rows) {
        int error = 0;
        // Every row must give no message and exactly its own error; row.what names the row that
        // failed.
        EXPECT_TRUE(ReadAll(row.data, &error).empty()) << row.what;
        EXPECT_EQ(error, row.error) << row.what;
    }
}

TEST(OscReader, SoundDatagrams)
{
    // The smallest message: "/a" and an empty tag string.
    auto m = ReadAll(Raw({'/', 'a', 0, 0, ',', 0, 0, 0}));
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].address, "/a");
    EXPECT_EQ(m[0].typeTags, "");
    EXPECT_EQ(m[0].timeTag, 1u);

    // Empty datagram, and a bundle with one empty element.
    int error = -1;
    EXPECT_TRUE(ReadAll({}, &error).empty());
    EXPECT_EQ(error, 0);
    // A bundle whose only element has size 0 is accepted and yields nothing.
    EXPECT_TRUE(ReadAll(Cat({BundleHead(), U32(0)}), &error).empty());
    EXPECT_EQ(error, 0);

    // Every handled type, read back through the accessors.
    const Bytes all = Cat({Str("/all"), Str(",ifsTFhdb"), U32(uint32_t(-5)), U32(0x3F800000),
                           Str("hey"), U32(1), U32(9), U32(0xC0240000), U32(1), U32(3), Raw({1, 2, 3, 0})});
    m = ReadAll(all, &error);
    // If parsing failed, the reader's error code is printed.
    ASSERT_EQ(m.size(), 1u) << error;
    int32_t i = 0;
    float f = 0;
    std::string s;
    bool b = false;
    EXPECT_TRUE(m[0].GetInt(0, i));
    EXPECT_EQ(i, -5);
    EXPECT_TRUE(m[0].GetFloat(1, f));
    EXPECT_EQ(f, 1.0f);
    EXPECT_TRUE(m[0].GetString(2, s));
    EXPECT_EQ(s, "hey");
    EXPECT_TRUE(m[0].GetBool(3, b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(m[0].GetBool(4, b));
    EXPECT_FALSE(b);
    int64_t h = 0;
    EXPECT_TRUE(m[0].GetInt64(5, h));
    EXPECT_EQ(h, (int64_t(1) << 32) + 9);
    double d = 0;
    EXPECT_TRUE(m[0].GetDouble(6, d));
    EXPECT_EQ(d, -10.000000000000002); // C0 24 00 00 00 00 00 01
    // Index 5 holds the int64, so reading it as a double fails and sets the message's error.
    EXPECT_FALSE(m[0].GetDouble(5, d));
    EXPECT_EQ(m[0].error, kOscTypeMismatch);
    // Reset so that the next checks see only their own result.
    m[0].error = kOscOk;
    EXPECT_EQ(m[0].argIndex[7].second, 7u);
    EXPECT_FALSE(m[0].GetInt(2, i));
    EXPECT_EQ(m[0].error, kOscTypeMismatch);
    // The tags "ifsTFhdb" give indices 0 to 7, so index 8 is missing.
    EXPECT_FALSE(m[0].GetInt(8, i));
    EXPECT_EQ(m[0].error, kOscMissingArgument);

    // Nested bundles hand their own time tag to the messages inside.
    const Bytes nested = Cat({BundleHead(5), Element(kSound),
                              Element(Cat({BundleHead(9), Element(kSound)})), Element(kSound)});
    m = ReadAll(nested);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].timeTag, 5u);
    EXPECT_EQ(m[1].timeTag, 9u);
    EXPECT_EQ(m[2].timeTag, 5u);
    // Exactly kMaxBundleDepth levels are still read; one more was rejected among the malformed
    // rows.
    EXPECT_EQ(ReadAll(Nested(OSCPacketReader::kMaxBundleDepth)).size(), 1u);
}

TEST(OscWriter, BuildsWireForm)
{
    OSCMessage m;
    m.Init("/x", 1);
    m.PushString("abc");
    // storage holds only argument bytes. "abc"+NUL is 4. "abcd"+NUL is 5, padded to 8, for 12. ""
    // adds 4, for 16.
    EXPECT_EQ(m.storage.size(), 4u);
    m.PushString("abcd");
    EXPECT_EQ(m.storage.size(), 12u);
    m.PushString("");
    EXPECT_EQ(m.storage.size(), 16u);
    // A second Init starts over, so storage then holds only the float's four bytes.
    m.Init("/f", 1);
    m.PushFloat(1.0f);
    EXPECT_EQ(m.storage, Raw({0x3F, 0x80, 0, 0}));

    // The bundle of one message /x "ab".
    m.Init("/x", 1);
    m.PushString("ab");
    OSCPacketWriter w;
    w.StartBundle(1);
    w.AddMessage(m);
    w.EndBundle();
    // Element size 12 = "/x" (4) + ",s" (4) + "ab" (4).
    const Bytes expected = Cat({BundleHead(1), U32(12), Str("/x"), Str(",s"), Str("ab")});
    EXPECT_EQ(Bytes(w.Data(), w.Data() + w.Size()), expected);

    // Type tag strings on each side of a padding step, in one bundle: none,
    // three and four arguments.
    OSCMessage none, three, four;
    none.Init("/n", 1);
    three.Init("/t", 1);
    for (const char* text : {"a", "b", "c"}) three.PushString(text);
    four.Init("/four", 1);
    for (const char* text : {"a", "b", "c", "defg"}) four.PushString(text);
    OSCPacketWriter tags;
    tags.StartBundle(1);
    for (const OSCMessage* message : {&none, &three, &four}) tags.AddMessage(*message);
    tags.EndBundle();
    // "," pads to 4. ",sss" is four characters, so its NUL pushes it to 8; ",ssss" also pads to 8.
    // Sizes: /n 4+4=8; /t 4+8+12=24; /four 8+8+12+8=36.
    const Bytes expectedTags =
        Cat({BundleHead(1), U32(8), Str("/n"), Str(","), U32(24), Str("/t"), Str(",sss"), Str("a"), Str("b"),
             Str("c"), U32(36), Str("/four"), Str(",ssss"), Str("a"), Str("b"), Str("c"), Str("defg")});
    EXPECT_EQ(Bytes(tags.Data(), tags.Data() + tags.Size()), expectedTags);

    // A message without a leading "/" spoils the whole packet.
    OSCMessage bad;
    bad.Init("x", 1);
    // Init rejects the address at once, before anything is written.
    EXPECT_EQ(bad.error, kOscBadAddress);
    OSCPacketWriter w2;
    w2.StartBundle(1);
    w2.AddMessage(m);
    w2.AddMessage(bad);
    w2.EndBundle();
    // One bad message leaves the writer with no data at all, though m before it was sound.
    EXPECT_EQ(w2.Data(), nullptr);
    EXPECT_EQ(w2.Size(), 0u);

    // Writer and reader agree, nested bundles included.
    OSCPacketWriter w3;
    w3.StartBundle(1);
    w3.AddMessage(m);
    // A StartBundle inside an open bundle nests. m already holds "ab", so the nested message has
    // arguments s and f, with the float at index 1.
    w3.StartBundle(7);
    m.PushFloat(0.25f);
    w3.AddMessage(m);
    w3.EndBundle();
    w3.EndBundle();
    auto back = ReadAll(Bytes(w3.Data(), w3.Data() + w3.Size()));
    ASSERT_EQ(back.size(), 2u);
    // back[0] is in the outer bundle (tag 1); back[1] carries the inner bundle's tag.
    EXPECT_EQ(back[1].timeTag, 7u);
    float f = 0;
    EXPECT_TRUE(back[1].GetFloat(1, f));
    EXPECT_EQ(f, 0.25f);
}

// liblo's oscsend writes one message to stdout when its target is "-"; our
// bundle element must be exactly those bytes.
TEST(OscWriter, GoldenBytesAgreeWithOscsend)
{
    struct Row {
        const char* args; // oscsend arguments after "-"
        const char* address;
        std::vector<std::string> strings;
        std::vector<float> floats; // pushed after the strings
    };
    // The shell turns '' into an empty string argument for oscsend.
    const std::vector<Row> rows = {
        {"/x s ab", "/x", {"ab"}, {}},
        {"/a/b f 1.0", "/a/b", {}, {1.0f}},
        {"/m ss hello abcd", "/m", {"hello", "abcd"}, {}},
        {"/level sf '' 0.5", "/level", {""}, {0.5f}},
        {"/n f -2.75", "/n", {}, {-2.75f}},
    };
    // command -v is the POSIX shell's lookup on PATH; without oscsend the test is skipped rather
    // than failed.
    if (std::system("command -v oscsend >/dev/null 2>&1") != 0) GTEST_SKIP() << "oscsend missing";
    for (const Row& row : rows) {
        const std::string cmd = std::string("oscsend - ") + row.args;
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        Bytes golden;
        int c;
        while ((c = fgetc(p)) != EOF) golden.push_back(uint8_t(c));
        // A nonzero exit from oscsend fails the row before any comparison.
        ASSERT_EQ(pclose(p), 0) << cmd;

        OSCMessage m;
        m.Init(row.address, 1);
        for (const auto& s : row.strings) m.PushString(s);
        for (float f : row.floats) m.PushFloat(f);
        OSCPacketWriter w;
        w.StartBundle(1);
        w.AddMessage(m);
        w.EndBundle();
        // The bundle header is 16 bytes and the element size 4, so the message starts at offset
        // 20; more than 20 bytes means a message is there.
        ASSERT_GT(w.Size(), 20u);
        // The element size at offset 16 must equal the length of oscsend's message.
        EXPECT_EQ(OscReadU32(w.Data() + 16), golden.size()) << cmd;
        EXPECT_EQ(Bytes(w.Data() + 20, w.Data() + w.Size()), golden) << cmd;
        // And our reader takes oscsend's bytes.
        EXPECT_EQ(ReadAll(golden).size(), 1u) << cmd;
    }
}
