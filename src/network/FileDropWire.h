#pragma once

#include "rfb/LingeringClose.h"
#include "viewer/FileTransferLimit.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quenmire::network {

// The bytes of the file-drop exchange ("QFT1"), apart from any socket.
//
// S = receiver, V = viewer; integers unsigned, big-endian; one file per
// connection:
//   S: "QFT1"                V: "QFT1"
//   S: flag (1 = challenge follows, 0 = no password)
//   S: 16-byte challenge     V: 16-byte DES response     S: 0 right / 1 wrong
//   V: type 1, name length (2), name (UTF-8), size (8)
//   S: reply (go ahead, or refused)
//   V: the data              S: reply (saved with its path, or not saved)
// A reply is a status byte (0 = go ahead / saved, 1 = refused / not saved),
// a 2-byte text length and the UTF-8 text.
//
// Pure functions and constants; any thread may use them.
namespace FileDropWire {

inline constexpr std::array<std::uint8_t, 4> magic = {'Q', 'F', 'T', '1'};
inline constexpr std::uint8_t oneFile = 1;
inline constexpr std::size_t challengeBytes = 16;

inline constexpr std::size_t maxNameBytes = 4096;
// The limit viewers are told of: a larger file is refused as too large.
inline constexpr std::uint64_t maxFileSize = viewer::FileTransferLimit::maximumFileSize;
// Data is read in pieces of at most this many bytes.
inline constexpr std::size_t pieceBytes = 65536;
// A reply's text is cut to this many bytes.
inline constexpr std::size_t maxReplyText = 65535;
// A refusal drops at most this much of what the viewer sends meanwhile.
inline constexpr std::size_t lingerBytes = rfb::LingeringClose::maxDiscardedBytes;
// Every read waits at most this long unless a step deadline is running.
inline constexpr double receiveTimeout = 30;

// The replies a viewer shows within a sentence of its own.
inline constexpr const char* nameTooLong = "the file name is too long";
inline constexpr const char* tooLarge = "the file is too large";
inline constexpr const char* notEnoughSpace =
    "there isn\u2019t enough free space for it where it would be saved";
inline constexpr const char* notEnoughSpaceWithOthers =
    "there isn\u2019t enough free space for it where it would be saved, counting the files arriving there "
    "now";
inline constexpr const char* notSaved = "the file couldn\u2019t be saved";
inline constexpr const char* localNetworkOnly = "this computer\u2019s server takes files only from its local "
                                                "network. LAN only, not encrypted. To reach it "
                                                "from elsewhere, use a VPN or an SSH tunnel.";
inline constexpr const char* tooManyTransfers = "too many transfers at once; try again shortly";
inline constexpr const char* tooManyFromThisComputer =
    "too many transfers from this computer at once; try again when one has finished";

// The 2-byte length and the text's first 65,535 bytes (cut at a byte).
std::vector<std::uint8_t> lengthPrefixed(std::string_view text);

// One reply: status 0 when `ok`, else 1, then the length-prefixed text.
std::vector<std::uint8_t> reply(bool ok, std::string_view text);

// What a refused connection is told: the magic unless it was already sent,
// "no password" (0), and a refused reply with the reason.
std::vector<std::uint8_t> refusal(std::string_view reason, bool greeted);

} // namespace FileDropWire

} // namespace quenmire::network
