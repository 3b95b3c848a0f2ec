/*
 * Turns the whole running machine into one image of tagged sections and back, in memory or through
 * a file. Saving appends each unit's state behind a tag and a length, then the run counters and,
 * when mods have providers, their catalog. Loading first maps the sections by tag and has the
 * units check their payloads, and only then applies them, so a refused image changes nothing. The
 * CPU registers and call stack live outside the context and go through one visitor for saving,
 * checking and loading. The file functions add atomic replacement and a size limit around the
 * in-memory pair.
 */
#include "tools/snapshot.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <span>
#include <unordered_map>

#include "console/apu.h"
#include "console/bus.h"
#include "console/io.h"
#include "console/matrix_mapper.h"
#include "console/ppu.h"
#include "platform/files.h"
#include "runtime/call_stack.h"
#include "runtime/file_io.h"
#include "runtime/gba_cpu_state.h"
#include "tools/mod_state.h"
#include "tools/state_bytes.h"
#include "tools/state_visit.h"

// "CPU0" is `g_cpu` as it lies in memory: 45 little-endian words in this order.
static_assert(std::endian::native == std::endian::little, "CPU0 is the register record's own bytes");
// These asserts pin the layout that CPU0 payloads share with the struct: no padding, R in words 0
// to 15, cpsr in word 16, the banked registers after it. Reordering a field would otherwise
// silently give saved bytes another meaning.
static_assert(sizeof(GbaCpuState) == 45 * 4);
static_assert(offsetof(GbaCpuState, R) == 0);
static_assert(offsetof(GbaCpuState, cpsr) == 16 * 4);
static_assert(offsetof(GbaCpuState, r13_bank) == 17 * 4);
static_assert(offsetof(GbaCpuState, r14_bank) == 23 * 4);
static_assert(offsetof(GbaCpuState, spsr_bank) == 29 * 4);
static_assert(offsetof(GbaCpuState, usr_r8_r12) == 35 * 4);
static_assert(offsetof(GbaCpuState, fiq_r8_r12) == 40 * 4);

namespace {

constexpr size_t kCpuImageBytes = sizeof(GbaCpuState);
constexpr size_t kShaField = 40;

// The machine's sections at their longest: the registers with a full
// call-return stack, the bus's memories with the clock's and the mapper's
// records, the I/O block, the sound unit, the save memory
// (204,947 bytes with EEPROM, flash and SRAM at their largest), the
// graphics unit and the counters.
static_assert(kCpuImageBytes + 4 + 4 * uint64_t{kCallStackCapacity} + gba::GbaBus::kEwramSize +
                      gba::GbaBus::kIwramSize + gba::GbaBus::kPaletteSize + gba::GbaBus::kVramSize +
                      gba::GbaBus::kOamSize + 13 + gba::GbaBus::kClockRecordBytes + MatrixMapper::kStateBytes +
                      gba::kIoStateBytes + gba::kApuStateBytes + 204947 + gba::kPpuStateBytes + 24 <=
                  kSnapshotMachineSectionsBound,
              "the largest image is bounded");

// The first letter goes in the lowest byte, so a little-endian write puts the name in reading
// order: "BUS0" becomes 0x30535542 and is stored as 42 55 53 30. The casts through uint8_t keep a
// negative char from spilling into the higher bytes.
constexpr uint32_t tag_of(const char (&t)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) | static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[3])) << 24;
}

constexpr uint32_t kTagCpu = tag_of("CPU0");
constexpr uint32_t kTagBus = tag_of("BUS0");
constexpr uint32_t kTagIo = tag_of("IO_0");
constexpr uint32_t kTagAudio = tag_of("AUD0");
constexpr uint32_t kTagSave = tag_of("SAV0");
constexpr uint32_t kTagPpu = tag_of("PPU0");
constexpr uint32_t kTagMeta = tag_of("META");
constexpr uint32_t kTagMods = tag_of("MODS");

// The image size of the last save: the next one reserves it at once, since
// successive images of one run differ little in size.
std::atomic<size_t> g_last_image_size{0};

bool fail(std::string* error, const char* message) {
  if (error) *error = message;
  return false;
}

bool fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

// Fills all 40 bytes whatever the text: a short one is padded with zeros, a longer one is cut.
// Saving and comparing both go through here, so a plain 40-byte memcmp decides.
void sha_field(const char* text, uint8_t (&field)[kShaField]) {
  std::memset(field, 0, sizeof field);
  if (!text) return;
  for (size_t i = 0; i < kShaField && text[i]; ++i) field[i] = static_cast<uint8_t>(text[i]);
}

uint64_t counter(const uint64_t* p) { return p ? *p : 0; }

// A section header with its length patched once the payload is appended.
size_t begin_section(std::vector<uint8_t>& image, uint32_t tag) {
  // The payload's start is returned as an index, since appending may move the vector's storage and
  // a pointer would dangle.
  put_u32(image, tag);
  put_u32(image, 0);
  return image.size();
}

void end_section(std::vector<uint8_t>& image, size_t payload_start) {
  const uint32_t length = static_cast<uint32_t>(image.size() - payload_start);
  // The length sits in the four bytes before the payload. The first section's payload starts at
  // 60, after a 52-byte file header and 8 bytes of tag and length, so its length goes to bytes 56
  // to 59, low byte first.
  for (int i = 0; i < 4; ++i) image[payload_start - 4 + i] = static_cast<uint8_t>(length >> (8 * i));
}

struct Span {
  const uint8_t* data;
  size_t size;
  ByteReader reader() const { return ByteReader(data, data + size); }
};

bool has_providers(const ModStateRegistry* mods) { return mods && !mods->providers.empty(); }

// "CPU0": `g_cpu` as it lies in memory, the call-return stack's depth, then
// its entries. The depth is at most the stack's capacity (a deeper one
// would end the run at the next call); entries the payload lacks read as
// zero.
template <class Stack, class Visitor>
void visit_cpu(Stack& stack, Visitor& v) {
  v.block(&g_cpu, kCpuImageBytes);
  v.field(stack.depth, uint64_t{kCallStackCapacity} + 1, "call-return depth");
  // Must stand between the depth and the entries: when loading, the vector is sized from the depth
  // just read, and entries() would otherwise be empty.
  stack.make_room();
  for (auto& entry : stack.entries()) v.field(entry);
}

struct SavedStack {
  uint32_t depth = runtime_call_depth();
  const uint32_t* data = runtime_call_stack_data();
  void make_room() {}
  std::span<const uint32_t> entries() const { return {data, depth}; }
};

struct LoadedStack {
  uint32_t depth = 0;
  std::vector<uint32_t> kept;
  // The clamp bounds the allocation even when the check runs this visit on a payload whose depth
  // is too large.
  void make_room() { kept.resize(depth < kCallStackCapacity ? depth : kCallStackCapacity); }
  std::span<uint32_t> entries() { return kept; }
};

// The depth is checked against the stack's capacity; entries the payload
// lacks read as zero and bytes after them are ignored, as the load takes them.
bool check_cpu(const Span& payload, std::string* error) {
  StateChecker v(payload.data, payload.size, "CPU0");
  LoadedStack stack;
  visit_cpu(stack, v);
  return v.finish(error, false);
}

// Writes g_cpu directly, then hands over the call stack. Call it only after check_cpu has accepted
// the same payload, since it reports no errors.
void apply_cpu(const Span& payload) {
  ByteReader in = payload.reader();
  StateLoader v{in};
  LoadedStack stack;
  visit_cpu(stack, v);
  runtime_call_stack_restore(stack.kept.data(), static_cast<uint32_t>(stack.kept.size()));
}

}  // namespace

bool snapshot_save(std::vector<uint8_t>* out, const SnapshotContext& ctx, std::string* error) {
  if (!out) return fail(error, "snapshot: output buffer not provided");
  if (!ctx.bus || !ctx.ppu) return fail(error, "snapshot: bus/ppu not wired");
  gba::GbaBus& bus = *ctx.bus;

  std::vector<uint8_t> mods;
  const bool with_mods = has_providers(ctx.mods);
  // Encoded before the image is begun, so a provider's failure returns with *out as it was.
  if (with_mods && !ctx.mods->encode_catalog(&mods, error)) return false;

  std::vector<uint8_t> image;
  image.reserve(g_last_image_size.load(std::memory_order_relaxed));
  put_block(image, "GBAS", 4);
  put_u32(image, kSnapshotVersion);
  uint8_t sha[kShaField];
  sha_field(ctx.rom_sha1, sha);
  put_block(image, sha, sizeof sha);
  put_u32(image, with_mods ? 8 : 7);

  // Every unit's save_state appends its payload, so each section's bytes are
  // written into the image once.
  size_t at = begin_section(image, kTagCpu);
  {
    StateSaver v{image};
    SavedStack stack;
    visit_cpu(stack, v);
  }
  end_section(image, at);

  at = begin_section(image, kTagBus);
  bus.save_state(image);
  end_section(image, at);
  at = begin_section(image, kTagIo);
  bus.io.save_state(image);
  end_section(image, at);
  at = begin_section(image, kTagAudio);
  bus.apu.save_state(image);
  end_section(image, at);
  at = begin_section(image, kTagSave);
  bus.backup.save_state(image);
  end_section(image, at);
  at = begin_section(image, kTagPpu);
  ctx.ppu->save_state(image);
  end_section(image, at);

  at = begin_section(image, kTagMeta);
  put_u64(image, counter(ctx.steps));
  put_u64(image, counter(ctx.cycles));
  put_u64(image, counter(ctx.ppu_frames));
  end_section(image, at);

  if (with_mods) {
    at = begin_section(image, kTagMods);
    put_block(image, mods.data(), mods.size());
    end_section(image, at);
  }

  // Relaxed order is enough: a stale size only changes how much the next save reserves, not what
  // it writes.
  g_last_image_size.store(image.size(), std::memory_order_relaxed);
  *out = std::move(image);
  return true;
}

bool snapshot_load(const uint8_t* data, size_t size, const SnapshotContext& ctx, std::string* error) {
  // Check phase: reads the image only.
  if (!ctx.bus || !ctx.ppu) return fail(error, "snapshot: bus/ppu not wired");
  if (!data || size == 0) return fail(error, "snapshot: empty/unreadable memory state");
  if (size < 4 || std::memcmp(data, "GBAS", 4) != 0) return fail(error, "snapshot: bad magic (not a GBAS file)");

  ByteReader header(data + 4, data + size);
  const uint32_t version = header.u32();
  if (version != 1 && version != 2) {
    return fail(error, "snapshot: version mismatch (file v" + std::to_string(version) + ", runtime v2)");
  }
  uint8_t stored_sha[kShaField];
  header.block(stored_sha, sizeof stored_sha);
  // A context with a null or empty hash skips the ROM test.
  if (ctx.rom_sha1 && *ctx.rom_sha1) {
    uint8_t expected[kShaField];
    sha_field(ctx.rom_sha1, expected);
    if (std::memcmp(expected, stored_sha, kShaField) != 0)
      return fail(error, "snapshot: ROM SHA-1 mismatch (state was saved against a different ROM)");
  }
  const uint32_t count = header.u32();
  // Tested once after the last field; it must hold before the next line, where a shorter image
  // would make the subtraction wrap.
  if (!header.ok) return fail(error, "snapshot: truncated header");
  // Each section needs at least its 8-byte header, so an image of 92 bytes, 40 past the file
  // header, can hold at most 5. This stops a huge count before the loop.
  if (count > (size - kSnapshotHeaderBytes) / 8) return fail(error, "snapshot: impossible section count");

  std::unordered_map<uint32_t, Span> sections;
  sections.reserve(count < 16 ? count : 16);
  size_t pos = kSnapshotHeaderBytes;
  for (uint32_t i = 0; i < count; ++i) {
    if (size - pos < 8) return fail(error, "snapshot: truncated section header");
    ByteReader h(data + pos, data + pos + 8);
    const uint32_t tag = h.u32();
    const uint32_t length = h.u32();
    if (length > size - pos - 8) return fail(error, "snapshot: section overruns file");
    // A repeated tag is refused rather than overwritten, so which payload counts does not depend
    // on order. In version 2 a tag unknown here is kept in the map and ignored.
    if (!sections.emplace(tag, Span{data + pos + 8, length}).second) return fail(error, "snapshot: duplicate section");
    pos += 8 + static_cast<size_t>(length);
  }
  if (pos != size) return fail(error, "snapshot: trailing container data");
  // META is left out because version 2 may lack it. Past this loop the sections[...] lookups find
  // an existing entry and do not insert an empty one.
  for (const uint32_t tag : {kTagCpu, kTagBus, kTagIo, kTagAudio, kTagSave, kTagPpu}) {
    if (!sections.count(tag)) return fail(error, "snapshot: missing required section");
  }
  // Version 1 must be exactly the six sections above plus META, which rules out MODS and unknown
  // tags.
  if (version == 1 && (count != 7 || sections.size() != 7 || !sections.count(kTagMeta)))
    return fail(error, "snapshot: unsupported legacy v1 section catalog");

  const bool active = has_providers(ctx.mods);
  const auto mods = sections.find(kTagMods);
  const bool with_mods = mods != sections.end();
  if (version == 1 && active) return fail(error, "snapshot: legacy v1 has no MODS migration for active mod catalog");
  // Active mods need saved mod state; the reverse is allowed, and a MODS section without active
  // mods is checked but not committed.
  if (active && !with_mods) return fail(error, "snapshot: missing MODS section for active mod catalog");
  if (with_mods) {
    // An image's catalog is always checked, against an empty registry when
    // the caller has none: stray mod state must be well formed to be ignored.
    ModStateRegistry empty;
    ModStateRegistry* registry = ctx.mods ? ctx.mods : &empty;
    ByteReader in = mods->second.reader();
    std::string message;
    if (!registry->preflight(&in, &message))
      return fail(error, message.empty() ? std::string("snapshot: MODS preflight failed") : message);
  }

  // Each unit's check reads its payload as its load will.
  gba::GbaBus& bus = *ctx.bus;
  // The checks run before any unit is loaded, because the machine is overwritten in place and
  // could not be put back.
  if (!check_cpu(sections[kTagCpu], error)) return false;
  {
    const Span& memory = sections[kTagBus];
    if (!bus.check_state(memory.data, memory.size, error)) return false;
    const Span& io = sections[kTagIo];
    if (!bus.io.check_state(io.data, io.size, error)) return false;
    const Span& audio = sections[kTagAudio];
    if (!bus.apu.check_state(audio.data, audio.size, error)) return false;
    const Span& save = sections[kTagSave];
    if (!bus.backup.check_state(save.data, save.size, error)) return false;
    const Span& ppu = sections[kTagPpu];
    if (!ctx.ppu->check_state(ppu.data, ppu.size, error)) return false;
  }

  // Apply phase: cannot fail.
  apply_cpu(sections[kTagCpu]);
  {
    // Each unit gets a reader bounded to its own section, so one that reads less than its payload
    // cannot shift the next.
    ByteReader in = sections[kTagBus].reader();
    bus.load_state(in);
  }
  {
    ByteReader in = sections[kTagIo].reader();
    bus.io.load_state(in);
  }
  {
    ByteReader in = sections[kTagAudio].reader();
    bus.apu.load_state(in);
  }
  {
    ByteReader in = sections[kTagSave].reader();
    bus.backup.load_state(in);
  }
  {
    ByteReader in = sections[kTagPpu].reader();
    ctx.ppu->load_state(in);
  }
  if (const auto meta = sections.find(kTagMeta); meta != sections.end()) {
    ByteReader in = meta->second.reader();
    // All three are read before the null tests, so a counter the context lacks does not shift the
    // ones after it. Without META the caller's counters keep their values.
    const uint64_t steps = in.u64();
    const uint64_t cycles = in.u64();
    const uint64_t frames = in.u64();
    if (ctx.steps) *ctx.steps = steps;
    if (ctx.cycles) *ctx.cycles = cycles;
    if (ctx.ppu_frames) *ctx.ppu_frames = frames;
  }
  if (with_mods && active) {
    ByteReader in = mods->second.reader();
    std::string message;
    if (!ctx.mods->commit(&in, &message)) {
      // The preflight passed these very bytes: only a broken provider gets here.
      std::fprintf(stderr, "snapshot: mod state commit failed after its preflight passed: %s\n", message.c_str());
      std::fflush(stderr);
      // The machine has been replaced by now, so returning false would leave new hardware state
      // beside mod state that does not belong to it.
      std::abort();
    }
  }
  return true;
}

bool snapshot_save_file(const char* path, const SnapshotContext& ctx, std::string* error) {
  std::vector<uint8_t> image;
  if (!snapshot_save(&image, ctx, error)) return false;
  const std::string name = path ? path : "";
  // Never in place: the old state survives a failed or interrupted write.
  platform::WriteStage stage = platform::WriteStage::Done;
  std::string reason;
  // `stage` tells a failure to open from a later one and so picks the message; `reason` carries
  // the detail.
  if (!replace_file_atomically(name, image.data(), image.size(), nullptr, &stage, &reason)) {
    return fail(error, (stage == platform::WriteStage::Open ? "snapshot: cannot open for write: "
                                                            : "snapshot: write failed: ") +
                           name + ": " + reason);
  }
  return true;
}

bool snapshot_load_file(const char* path, const SnapshotContext& ctx, std::string* error) {
  const std::string name = path ? path : "";
  platform::RegularFile file;
  std::string reason;
  if (!file.open(name, &reason)) {
    const bool not_regular = reason == platform::kNotRegularFile;
    return fail(error, "snapshot: cannot open for read: " + name + (not_regular ? " (" + reason + ")" : ""));
  }
  if (file.size() == 0) return fail(error, "snapshot: empty/unreadable: " + name);
  // Refused before read_all, so an oversized file never gets a buffer.
  if (file.size() > kSnapshotLargestImage) {
    return fail(error, "snapshot: larger than any state: " + name + " (" + std::to_string(file.size()) +
                           " bytes, at most " + std::to_string(kSnapshotLargestImage) + ")");
  }
  std::vector<uint8_t> image;
  if (!file.read_all(&image, &reason)) return fail(error, "snapshot: read failed: " + name);
  return snapshot_load(image.data(), image.size(), ctx, error);
}

// Answers from the header alone: true means that signature and hash match, not that the state
// would load, as version and sections go unexamined. An unreadable or short file gives false, just
// like one of another ROM.
bool snapshot_file_is_of_rom(const std::string& path, const char* rom_sha1) {
  platform::RegularFile file;
  uint8_t header[kSnapshotHeaderBytes];
  if (!file.open(path, nullptr) || !file.read_start(header, sizeof header)) return false;
  if (std::memcmp(header, "GBAS", 4) != 0) return false;
  uint8_t expected[kShaField];
  sha_field(rom_sha1, expected);
  // The hash follows 4 bytes of signature and 4 of version.
  return std::memcmp(header + 8, expected, kShaField) == 0;
}
