// The fast-load memo file: "ZANM", version 1, little-endian u32 fields, the
// entries in memo order with their read and write lists as 8-byte records.
// A file that fails any check is refused whole, so that a damaged or foreign
// file can neither reserve huge lists nor make a replay write outside the
// memories the recording covers.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "runtime/env.h"
#include "runtime/file_io.h"
#include "zan/settings/list_settings.h"
#include "zan/speed/fast_load.h"
#include "zan/speed/fast_load_state.h"

namespace zan {

using namespace fast_load_detail;

namespace {

constexpr uint32_t kVersion = 1;
constexpr size_t kEntryFixedBytes = 12 * 4;  // routine .. out_flags
constexpr size_t kRecordBytes = 8;

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_list(std::vector<uint8_t>& out, const std::vector<MemoEntry::Byte>& list) {
  put32(out, static_cast<uint32_t>(list.size()));
  for (const MemoEntry::Byte& b : list) {
    put32(out, b.address);
    put32(out, b.value);  // the value byte, then three zero bytes
  }
}

// Replays may only write where a recording could have: the five memories of
// the access maps.
bool in_recorded_memory(uint32_t a) {
  return (a >= 0x02000000 && a < 0x02040000) || (a >= 0x03000000 && a < 0x03008000) ||
         (a >= 0x05000000 && a < 0x05000400) || (a >= 0x06000000 && a < 0x06018000) ||
         (a >= 0x07000000 && a < 0x07000400);
}

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool u32(uint32_t* v) {
    if (size - at < 4) return false;
    *v = static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
         static_cast<uint32_t>(data[at + 2]) << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
    at += 4;
    return true;
  }
  bool list(std::vector<MemoEntry::Byte>* out) {
    uint32_t count = 0;
    if (!u32(&count) || count > kMemoFileListMax) return false;
    // Checked against what is left before anything is reserved.
    if ((size - at) / kRecordBytes < count) return false;
    out->reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t address = 0;
      u32(&address);
      const uint8_t value = data[at];
      at += 4;
      if (!in_recorded_memory(address)) return false;
      out->push_back({address, value});
    }
    return true;
  }
};

}  // namespace

std::vector<uint8_t> memo_file_bytes(const std::vector<MemoEntry>& entries) {
  std::vector<uint8_t> out = {'Z', 'A', 'N', 'M'};
  put32(out, kVersion);
  put32(out, static_cast<uint32_t>(entries.size()));
  for (const MemoEntry& e : entries) {
    for (uint32_t v : {e.routine, e.in_r0, e.in_r1, e.in_r2, e.in_r3, e.in_sp, e.sp_matters ? 1u : 0u})
      put32(out, v);
    for (uint32_t v : {e.out_r0, e.out_r1, e.out_r2, e.out_r3, e.out_flags}) put32(out, v);
    put_list(out, e.reads);
    put_list(out, e.writes);
  }
  return out;
}

bool memo_file_parse(const uint8_t* data, size_t size, std::vector<MemoEntry>* entries) {
  if (!data || size < 12 || std::memcmp(data, "ZANM", 4) != 0) return false;
  Reader in{data, size, 4};
  uint32_t version = 0, count = 0;
  in.u32(&version);
  in.u32(&count);
  if (version != kVersion || count > kMemoFileEntriesMax) return false;
  if ((size - in.at) / (kEntryFixedBytes + 8) < count) return false;
  std::vector<MemoEntry> parsed;
  parsed.reserve(count < kMemoCapacity ? count : kMemoCapacity);
  for (uint32_t n = 0; n < count; ++n) {
    MemoEntry e;
    uint32_t sp_matters = 0;
    if (!in.u32(&e.routine) || e.routine > 2 || !in.u32(&e.in_r0) || !in.u32(&e.in_r1) || !in.u32(&e.in_r2) ||
        !in.u32(&e.in_r3) || !in.u32(&e.in_sp) || !in.u32(&sp_matters) || !in.u32(&e.out_r0) ||
        !in.u32(&e.out_r1) || !in.u32(&e.out_r2) || !in.u32(&e.out_r3) || !in.u32(&e.out_flags) ||
        !in.list(&e.reads) || !in.list(&e.writes))
      return false;
    e.sp_matters = sp_matters != 0;
    e.last_used = 0;
    // The whole file is checked; the memo keeps its first entries.
    if (parsed.size() < kMemoCapacity) parsed.push_back(std::move(e));
  }
  *entries = std::move(parsed);
  return true;
}

std::string fast_load_memo_path() {
  if (const char* path = env_text("ZAN_FAST_LOAD_MEMO")) return path;
  const std::string folder = game_files_folder();
  if (folder.empty()) return {};
  return folder + "/fast_load_memo" + mod_file_tag() + ".bin";
}

namespace fast_load_detail {

void load_memo_file() {
  State& s = state();
  if (s.memo_path.empty()) return;
  // Never a blocking open, and only a regular file no larger than any memo
  // is read: a named pipe there would hold the start for ever, a device
  // would be read until memory runs out. Such a file is named and the memo
  // starts empty, as with no file; one that cannot be opened says nothing.
  std::vector<uint8_t> bytes;
  std::string reason;
  if (!platform::read_regular_file(s.memo_path, {"memo file", kMemoFileLargest}, &bytes, &reason)) {
    if (platform::is_refusal(reason))
      std::fprintf(stderr, "fast_load: %s is %s; the memo starts empty\n", s.memo_path.c_str(), reason.c_str());
    return;
  }
  const bool ok = memo_file_parse(bytes.data(), bytes.size(), &s.memo);
  std::fprintf(stderr, "fast_load: memo %s: %zu entries%s\n", s.memo_path.c_str(), s.memo.size(),
               ok ? "" : " (file not read)");
}

void save_memo_file() {
  const std::vector<uint8_t> bytes = memo_file_bytes(state().memo);
  std::string error;
  replace_file_atomically(state().memo_path, bytes.data(), bytes.size(), &error);
}

}  // namespace fast_load_detail

}  // namespace zan
