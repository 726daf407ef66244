// Reading the now-playing text file's first line: stat, a bounded read and
// the text's encoding.
#include "broadcast/NowPlayingFile.h"

#include <wx/strconv.h>

#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

constexpr size_t kMaxRead = 4096;

bool ValidUtf8(const std::string& bytes)
{
    size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        size_t n;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + n >= bytes.size()) return false;
        for (size_t k = 1; k <= n; ++k) {
            const unsigned char d = static_cast<unsigned char>(bytes[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // overlong forms, surrogates and values past Unicode are not UTF-8
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// Drops an incomplete UTF-8 sequence that the read limit cut off.
void TrimCutSequence(std::string& bytes)
{
    size_t start = bytes.size();
    for (size_t back = 0; back < 4 && start > 0; ++back) {
        --start;
        const unsigned char c = static_cast<unsigned char>(bytes[start]);
        if ((c & 0xC0) != 0x80) {
            const size_t need = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
            if (bytes.size() - start < need) bytes.resize(start);
            return;
        }
    }
}

bool IsLineEnd(uint32_t cp)
{
    return cp == '\r' || cp == '\n';
}

// Appends one code point; false for a surrogate or a value past Unicode.
bool AppendCodePoint(wxString& text, uint32_t cp)
{
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    text += wxUniChar(cp);
    return true;
}

// The first line of UTF-16 text after its mark; false when there is none or
// it holds a unit that is no character. A pair cut by the read limit is
// dropped.
bool DecodeUtf16(const std::string& body, bool bigEndian, bool cut, wxString& line)
{
    const size_t units = body.size() / 2;
    if (units == 0) return false;
    auto unit = [&](size_t i) -> uint32_t {
        const unsigned char a = static_cast<unsigned char>(body[2 * i]);
        const unsigned char b = static_cast<unsigned char>(body[2 * i + 1]);
        return bigEndian ? (uint32_t(a) << 8 | b) : (uint32_t(b) << 8 | a);
    };
    wxString text;
    for (size_t i = 0; i < units; ++i) {
        uint32_t cp = unit(i);
        if (IsLineEnd(cp)) break;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 == units && cut) break;
            const uint32_t low = i + 1 < units ? unit(i + 1) : 0;
            if (low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        }
        if (!AppendCodePoint(text, cp)) return false;
    }
    line = text;
    return true;
}

// The first line of UTF-32 text after its mark; false when there is none or
// it holds a value that is no character.
bool DecodeUtf32(const std::string& body, bool bigEndian, wxString& line)
{
    const size_t units = body.size() / 4;
    if (units == 0) return false;
    wxString text;
    for (size_t i = 0; i < units; ++i) {
        uint32_t cp = 0;
        for (size_t k = 0; k < 4; ++k) {
            const unsigned char c = static_cast<unsigned char>(body[4 * i + (bigEndian ? k : 3 - k)]);
            cp = cp << 8 | c;
        }
        if (IsLineEnd(cp)) break;
        if (!AppendCodePoint(text, cp)) return false;
    }
    line = text;
    return true;
}

} // namespace

bool ReadNowPlayingLine(const wxString& path, NowPlayingStamp& last, wxString& line)
{
    const wxCharBuffer name = path.fn_str();
    if (!name.data()) return false;
    struct stat st {};
    // FIFOs, devices and folders could block or never end: only regular files
    if (::stat(name.data(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const int64_t modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (last.seen && last.modifiedNs == modifiedNs && last.size == int64_t(st.st_size)) return false;
    last.seen = true;
    last.modifiedNs = modifiedNs;
    last.size = int64_t(st.st_size);

    const int fd = ::open(name.data(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat opened {};
    // replaced by something else between the look and the open
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return false;
    }
    std::string bytes(kMaxRead, '\0');
    size_t got = 0;
    while (got < kMaxRead) {
        const ssize_t n = ::read(fd, &bytes[got], kMaxRead - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    bytes.resize(got);
    if (bytes.empty()) return false;

    auto starts = [&](const char* bom, size_t n) { return bytes.size() >= n && bytes.compare(0, n, bom, n) == 0; };

    // A text that cannot be decoded, or a mark with nothing after it, is no
    // line: what was shown and sent stays.
    if (starts("\x00\x00\xFE\xFF", 4) || starts("\xFF\xFE\x00\x00", 4)) {
        return DecodeUtf32(bytes.substr(4), bytes[0] == '\0', line);
    } else if (starts("\xFE\xFF", 2) || starts("\xFF\xFE", 2)) {
        return DecodeUtf16(bytes.substr(2), bytes[0] == '\xFE', got == kMaxRead, line);
    }
    const bool marked = starts("\xEF\xBB\xBF", 3);
    std::string body = marked ? bytes.substr(3) : bytes;
    if (body.empty()) return false;
    const size_t end = body.find_first_of("\r\n");
    if (end != std::string::npos) body.resize(end);
    else if (got == kMaxRead) TrimCutSequence(body);
    line = ValidUtf8(body) ? wxString::FromUTF8(body.data(), body.size())
                           : wxString(body.data(), wxConvISO8859_1, body.size());
    return true;
}

void SplitNowPlayingLine(const wxString& line, const wxString& separator, wxString& title, wxString& artist)
{
    const size_t at = line.find(separator);
    if (at == wxString::npos) {
        title = line;
        artist.clear();
        return;
    }
    title = line.substr(0, at);
    artist = line.substr(at + separator.size());
}
