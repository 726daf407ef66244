// Shoutcast 2 (Ultravox 2.1) source protocol: the values we could not check
// against a real server are kept here, in one place, to be corrected after
// a test against one.
#pragma once

#include <cstdint>
#include <string>

namespace vlt {
namespace sc2 {

// ---- not confirmed against a real server ----------------------------------------------
constexpr uint8_t kSync = 0x5A;          // first byte of every message
constexpr uint8_t kQos = 0x00;           // second byte, from a broadcaster
constexpr bool kBigEndian = true;        // header fields in network order
constexpr size_t kMaxPayload = 16377;    // a whole message at most 16384 bytes
constexpr size_t kFragmentHeader = 6;    // id, span, index of metadata pieces
constexpr int kMaxFragments = 32;
constexpr const char *kVersion = "2.1";
constexpr uint16_t kCipherKey = 0x1009;
constexpr uint16_t kAuthenticate = 0x1001;
constexpr uint16_t kMimeType = 0x1002;
constexpr uint16_t kBitrate = 0x1003;    // "<avg>:<max>" in bits per second
constexpr uint16_t kMaxPayloadSize = 0x1008;
constexpr uint16_t kStationName = 0x1100;
constexpr uint16_t kStationGenre = 0x1101;
constexpr uint16_t kStationUrl = 0x1102;
constexpr uint16_t kStationPublic = 0x1103;
constexpr uint16_t kStandby = 0x1005;
constexpr uint16_t kTerminate = 0x1006;
constexpr uint16_t kXmlMetadata = 0x3902;
constexpr uint16_t kPlayingArtJpeg = 0x4100;
constexpr const char *kDenied = "Deny";            // NAK:2.1:Deny, wrong password
constexpr const char *kStreamIdError = "Stream ID Error";
constexpr const char *kBitRateError = "Bit Rate Error";
// ---- confirmed ---------------------------------------------------------------------------
constexpr uint16_t kMp3Data = 0x7000;
constexpr int kHandshakeMs = 10000;  // our choice

// uid and password as sent in the authentication: XTEA with the cipher key
// from the server, 8-byte blocks, lowercase hex.
std::string xteaHex(const std::string &key, const std::string &value);

}  // namespace sc2
}  // namespace vlt
