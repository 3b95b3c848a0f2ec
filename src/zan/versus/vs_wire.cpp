/*
 * Turns hellos, button reads and state hashes into bytes and back, and moves them over a stream as
 * a fixed header followed by a payload. Going out, send_message builds the header and pushes both
 * parts through vs_send_all under the caller's lock. Coming in, read_message takes the header,
 * holds its length against the caller's limit and fills the payload, which a decode function or
 * parse_hello then interprets. Nothing is remembered between calls. After a failed send or read
 * the stream may stand in the middle of a message, so it cannot be resumed.
 */
#include "zan/versus/vs_wire.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/le_bytes.h"
#include "platform/files.h"
#include "platform/socket.h"

namespace zan::vsnet {

// Seventeen bytes hold the sixteen digits and the closing zero. Leading zeros are kept: 255 gives
// 00000000000000ff.
std::string hex_u64(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// Takes the state in and hands it back, so a long input can be hashed in pieces: the result for
// one block, passed as the state for the next, equals one call over both. Size 0 returns the state
// unchanged.
uint64_t vs_fnv1a(const uint8_t* data, size_t size, uint64_t state) {
  for (size_t i = 0; i < size; ++i) state = (state ^ data[i]) * kVsFnvPrime;
  return state;
}

namespace {
using gba::le32;

void put_le32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_le64(uint8_t* out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Each byte is widened to 64 bits before the shift; as an int it could not be shifted by 32 or
// more.
uint64_t get_le64(const uint8_t* in) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(in[i]) << (8 * i);
  return v;
}

}  // namespace

void encode_header(uint8_t kind, uint32_t length, uint8_t out[kVsHeaderBytes]) {
  out[0] = kind;
  out[1] = out[2] = out[3] = 0;
  put_le32(out + 4, length);
}

void encode_button_read(const VsButtonRead& r, uint8_t out[kVsRecordBytes]) {
  put_le64(out, r.read);
  put_le64(out + 8, r.buttons);
}

void encode_state_hash(const VsStateHash& h, uint8_t out[kVsRecordBytes]) {
  put_le64(out, h.read);
  put_le64(out + 8, h.hash);
}

// The size is checked before any byte is read, and out stays untouched on false. The kind is not
// looked at: a state hash has the same 16-byte shape, so the caller must pick the decoder by
// m.kind.
bool decode_button_read(const VsMessage& m, VsButtonRead* out) {
  if (m.payload.size() != kVsRecordBytes) return false;
  out->read = get_le64(m.payload.data());
  out->buttons = get_le64(m.payload.data() + 8);
  return true;
}

bool decode_state_hash(const VsMessage& m, VsStateHash* out) {
  if (m.payload.size() != kVsRecordBytes) return false;
  out->read = get_le64(m.payload.data());
  out->hash = get_le64(m.payload.data() + 8);
  return true;
}

std::string hello_text(const VsHello& hello) {
  char text[1024];
  const int n = std::snprintf(text, sizeof text,
                              "proto=%d\nnonce=%s\nkind=%s\nname=%s\nrom=%s\nbios=%s\nmod=%s\nframe=%llu\nclock=%llu\n"
                              "panel=%ux%u\n",
                              kVsProtocol, hex_u64(hello.nonce).c_str(), hello.kind.c_str(), hello.name.c_str(),
                              hello.rom.c_str(), hello.bios.c_str(), hello.mod.c_str(),
                              static_cast<unsigned long long>(hello.frame),
                              static_cast<unsigned long long>(hello.clock), hello.panel_w, hello.panel_h);
  if (n < 0) return {};
  // snprintf returns the length the full text would have had, so the min keeps to what was really
  // written. A hello that is too long loses its tail, the panel line first.
  return std::string(text, std::min(static_cast<size_t>(n), sizeof text - 1));
}

bool parse_hello(const uint8_t* data, size_t size, VsHello& out, int& proto) {
  proto = -1;
  if (!data || size == 0) return false;
  const char* text = reinterpret_cast<const char*>(data);
  size_t start = 0;
  while (start < size) {
    // A last line without a newline is still read: its end becomes size, and start then passes
    // size and ends the loop.
    const char* nl = static_cast<const char*>(std::memchr(text + start, '\n', size - start));
    const size_t end = nl ? static_cast<size_t>(nl - text) : size;
    const std::string line(text + start, end - start);
    start = end + 1;
    // Only the first equals sign splits the line, so a value may contain more of them. A repeated
    // key overwrites the earlier value.
    const size_t equals = line.find('=');
    if (line.empty() || equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "proto") {
      const long v = std::strtol(value.c_str(), nullptr, 10);
      // Clamped because long may be wider than int: there, 4294967298 would otherwise convert to 2
      // and pass for this protocol's version.
      proto = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    } else if (key == "nonce") {
      out.nonce = std::strtoull(value.c_str(), nullptr, 16);
    } else if (key == "frame") {
      out.frame = std::strtoull(value.c_str(), nullptr, 10);
    } else if (key == "clock") {
      out.clock = std::strtoull(value.c_str(), nullptr, 10);
    } else if (key == "panel") {
      // sscanf stores only the numbers it matches, so starting from the present values lets a
      // value of "640" change the width and keep the height.
      unsigned w = out.panel_w, h = out.panel_h;
      std::sscanf(value.c_str(), "%ux%u", &w, &h);
      out.panel_w = w;
      out.panel_h = h;
    } else if (key == "kind") {
      out.kind = value;
    } else if (key == "name") {
      out.name = value;
    } else if (key == "rom") {
      out.rom = value;
    } else if (key == "bios") {
      out.bios = value;
    } else if (key == "mod") {
      out.mod = value;
    }
  }
  return proto >= 0;
}

std::string file_identity(const std::string& path) {
  if (path.empty()) return "none";
  // A named pipe or a device would block the open or never end; only a
  // regular file has an identity.
  platform::RegularFile file;
  if (!file.open(path, nullptr)) return "unreadable";
  std::vector<uint8_t> block(64 * 1024);
  uint64_t state = kVsFnvStart;
  for (uint64_t at = 0;;) {
    const long n = file.read_at(at, block.data(), block.size());
    if (n <= 0) break;  // the end, or a read error: hash what was read
    // Chaining the state through the blocks makes the result independent of the block size, and
    // memory use stays the same for a file of any length.
    state = vs_fnv1a(block.data(), static_cast<size_t>(n), state);
    at += static_cast<uint64_t>(n);
  }
  return hex_u64(state);
}

bool vs_send_all(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const long n = platform::socket_send_retry(fd, data + done, size - done);
    // A result of 0 counts as failure too; going on after it could loop without progress.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool vs_recv_all(int fd, uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const long n = platform::socket_recv_retry(fd, data + done, size - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

namespace {

bool read_exact(VsRecvFn recv, void* context, uint8_t* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    const long n = recv(context, out + done, size - done);
    if (n <= 0) return false;
    // The min guards against a callback that reports more than it was asked for: done cannot pass
    // size, so size - done cannot wrap around.
    done += std::min(static_cast<size_t>(n), size - done);
  }
  return true;
}

long recv_socket(void* context, uint8_t* data, size_t size) {
  return platform::socket_recv_retry(*static_cast<int*>(context), data, size);
}

}  // namespace

bool send_message(int fd, std::mutex& send_lock, VsMsgKind kind, const uint8_t* payload, size_t size) {
  // The header's length field has 32 bits, so a larger size must be refused before the cast cuts
  // it short.
  if (size > UINT32_MAX) return false;
  uint8_t header[kVsHeaderBytes];
  encode_header(static_cast<uint8_t>(kind), static_cast<uint32_t>(size), header);
  std::lock_guard<std::mutex> lock(send_lock);
  // With size 0 the payload pointer is not used and may be null.
  return vs_send_all(fd, header, sizeof header) && (size == 0 || vs_send_all(fd, payload, size));
}

bool read_message(VsRecvFn recv, void* context, uint32_t max_length, VsMessage* out) {
  uint8_t header[kVsHeaderBytes];
  if (!read_exact(recv, context, header, sizeof header)) return false;
  const uint32_t length = le32(header + 4);
  // Checked before out is changed or memory reserved. A length equal to the limit is accepted.
  if (length > max_length) return false;
  out->kind = header[0];
  out->payload.clear();
  constexpr size_t kStep = 64 * 1024;
  size_t got = 0;
  while (got < length) {
    const size_t step = std::min(kStep, static_cast<size_t>(length) - got);
    // Growth goes step by step: 100000 bytes arrive as 65536 and then 34464. The resize may move
    // the buffer, so data() is taken again after it.
    out->payload.resize(got + step);
    if (!read_exact(recv, context, out->payload.data() + got, step)) return false;
    got += step;
  }
  return true;
}

bool read_message(int fd, uint32_t max_length, VsMessage* out) { return read_message(recv_socket, &fd, max_length, out); }

}  // namespace zan::vsnet
