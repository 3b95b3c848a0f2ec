// The versus protocol's stream between two players' programs: framed
// messages (an 8-byte header, then the payload), the hello record with its
// text form, the button-read and state-hash records, and the file identity
// that names a cartridge, BIOS or patch in the hello. Both sides run the
// same program; there is no client or server role on the stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace zan::vsnet {

// "%016llx": 16 lowercase hex digits.
std::string hex_u64(uint64_t value);

// 64-bit FNV-1a with this protocol's start value. The start value is not the
// published offset basis (its last decimal digit is dropped); peers hash
// with it, so it stays.
constexpr uint64_t kVsFnvStart = 0x14650fb0739d0383ull;
constexpr uint64_t kVsFnvPrime = 0x100000001b3ull;
uint64_t vs_fnv1a(const uint8_t* data, size_t size, uint64_t state = kVsFnvStart);

constexpr int kVsProtocol = 2;

enum class VsMsgKind : uint8_t {
  Hello = 1,
  Snapshot = 2,
  Save = 3,
  Settings = 4,
  Buttons = 5,
  Hash = 6,
  Text = 7,
  KeepAlive = 8,
};

// Header: byte 0 the kind, bytes 1-3 zero (ignored on receipt), bytes 4-7
// the payload length, little-endian.
constexpr size_t kVsHeaderBytes = 8;
// Lengths that end the hello phase or the match when a header announces more.
constexpr uint32_t kVsHelloMaxLength = 0x4000000;
constexpr uint32_t kVsPlayMaxLength = 0x100000;

struct VsMessage {
  uint8_t kind = 0;  // a VsMsgKind value, or anything a peer sent
  std::vector<uint8_t> payload;
};

void encode_header(uint8_t kind, uint32_t length, uint8_t out[kVsHeaderBytes]);

// Kind 5: the buttons (KEYINPUT, 0x3FF none pressed) for the sender's
// keypad read number `read`, counted from 1 at the match's start.
struct VsButtonRead {
  uint64_t read = 0;
  uint64_t buttons = 0;
};
// Kind 6: the sender's state hash at a keypad read.
struct VsStateHash {
  uint64_t read = 0;
  uint64_t hash = 0;
};
constexpr size_t kVsRecordBytes = 16;
void encode_button_read(const VsButtonRead& r, uint8_t out[kVsRecordBytes]);
void encode_state_hash(const VsStateHash& h, uint8_t out[kVsRecordBytes]);
// False for a payload that is not exactly 16 bytes (the message is dropped).
bool decode_button_read(const VsMessage& m, VsButtonRead* out);
bool decode_state_hash(const VsMessage& m, VsStateHash* out);

// One side's hello. The text (kind 1) carries the fields up to the panel;
// the snapshot, save and settings follow as kinds 2, 3 and 4.
struct VsHello {
  uint64_t nonce = 0;
  std::string kind = "vs";  // "vs" or "exchange"
  std::string name;         // the machine's name, shown to the other player
  std::string rom;          // file identities (file_identity)
  std::string bios;         // or "no-bios"
  std::string mod;
  uint64_t frame = 0;  // of the snapshot
  uint64_t clock = 0;  // cycles at the snapshot
  uint32_t panel_w = 0;
  uint32_t panel_h = 0;
  std::string settings_text;
  std::vector<uint8_t> snapshot_bytes;
  std::vector<uint8_t> save_bytes;
};

// Ten "key=value\n" lines, the protocol version first; at most 1023
// characters.
std::string hello_text(const VsHello& hello);
// Reads the lines of a hello text into `out` (fields it does not name keep
// their values). proto is -1 unless a "proto" line gave a number; true when
// that number is 0 or more. The caller checks the version.
bool parse_hello(const uint8_t* data, size_t size, VsHello& out, int& proto);

// "none" for an empty path, "unreadable" when the file cannot be opened,
// else hex_u64 of the FNV-1a of its bytes (a read error ends the hash early).
std::string file_identity(const std::string& path);

// Writes or reads all `size` bytes on a socket, continuing partial
// transfers and retrying interrupted calls; false when the connection failed
// or closed first.
bool vs_send_all(int fd, const uint8_t* data, size_t size);
bool vs_recv_all(int fd, uint8_t* data, size_t size);

// Writes one message (header, then payload) under `send_lock`, so that
// messages of different threads never interleave; continues partial writes.
// False when the connection failed (its reader then sees it lost).
bool send_message(int fd, std::mutex& send_lock, VsMsgKind kind, const uint8_t* payload, size_t size);

// Where a reader takes its bytes from: like recv, more than 0 bytes read,
// 0 for a closed connection, less than 0 for a failure.
using VsRecvFn = long (*)(void* context, uint8_t* data, size_t size);
// Reads one whole message; false when the connection is lost or the header
// announces more than max_length bytes (the caller treats both alike). The
// payload grows as its bytes arrive, so a header alone reserves little.
bool read_message(VsRecvFn recv, void* context, uint32_t max_length, VsMessage* out);
// The same from a socket (reads interrupted by a signal are repeated).
bool read_message(int fd, uint32_t max_length, VsMessage* out);

}  // namespace zan::vsnet
