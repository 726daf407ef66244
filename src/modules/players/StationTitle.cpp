// Parsing and cleaning of a station's metadata title.
#include "modules/players/StationTitle.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace vlt {
namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool DecodeUtf8(const char* text, std::vector<char32_t>& out)
{
    // Walks the bytes up to the terminating zero, so an embedded zero byte ends the text early.
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + std::strlen(text);
    while (p < end) {
        const unsigned char c = *p++;
        if (c < 0x80) {
            out.push_back(c);
            continue;
        }
        int more = 0;
        char32_t cp = 0, least = 0;
        // The lead byte picks the sequence length and its payload bits: 110xxxxx takes one
        // continuation byte, 1110xxxx two, 11110xxx three; least is the smallest code point that
        // length may carry.
        if ((c & 0xE0) == 0xC0) {
            more = 1;
            cp = c & 0x1F;
            least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
            cp = c & 0x0F;
            least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3;
            cp = c & 0x07;
            least = 0x10000;
        } else {
            // A stray continuation byte (10xxxxxx) or a byte from 0xF8 up fails the whole text,
            // which the caller then reads as Latin-1.
            return false;
        }
        // A sequence cut off by the end of the text fails rather than reading past it.
        if (end - p < more) return false;
        for (int i = 0; i < more; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            // Example: C3 A9 starts from 0x03, then (0x03 << 6) | 0x29 gives U+00E9.
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        p += more;
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        out.push_back(cp);
    }
    return true;
}

// Expects a code point up to U+10FFFF, which both the strict decoder and the Latin-1 path keep to;
// U+00E9 becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

bool IsControl(char32_t cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

}  // namespace

StationTitle ParseStationTitle(const char* meta)
{
    StationTitle result;
    if (!meta || !*meta) return result;
    std::vector<char32_t> chars;
    // One bad sequence anywhere sends the whole text down the Latin-1 path, so the characters
    // decoded so far are dropped first.
    if (!DecodeUtf8(meta, chars)) {
        // many stations still send Latin-1: each byte is its own character
        chars.clear();
        for (const char* p = meta; *p; ++p) chars.push_back(char32_t(static_cast<unsigned char>(*p)));
    }
    // Present from here on, even when the text is too short to reach the title and the title stays
    // empty.
    result.present = true;

    // past "StreamTitle='"
    constexpr size_t kTitleStart = 13;
    size_t kept = 0;
    for (size_t i = kTitleStart; i < chars.size() && chars[i] != U'\''; ++i) {
        if (IsControl(chars[i])) continue;
        // The cap counts kept characters, not bytes, and is checked before appending, so dropped
        // control characters do not use it up and a title of exactly kMaxStationTitleChars
        // characters is kept whole.
        if (kept == kMaxStationTitleChars) break;
        AppendUtf8(result.title, chars[i]);
        ++kept;
    }
    return result;
}

}  // namespace vlt
