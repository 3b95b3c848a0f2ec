// One list of a unit's saved fields, walked by the save, the load, the hash
// and the load's check, so that a field added for one cannot be missed by the
// others. A unit writes, in payload order,
//
//   template <class Self, class Visitor>
//   static void visit_state(Self& unit, Visitor& v) {
//     v.block(unit.regs, sizeof unit.regs);   // raw bytes
//     v.flag(unit.halted);                    // saved 0 or 1, loaded as byte != 0
//     v.tally(unit.unhandled_count);          // a statistic: saved, not hashed
//     v.field(unit.reload);                   // an integer, any value
//     v.field(unit.vcount, 228, "vcount");    // an integer that must stay below 228
//     v.masked(unit.duty, 3, "duty");         // an integer that must fit these bits; a load
//                                             // without the check keeps only these bits
//     v.pad(3);                               // bytes saved as zero, skipped on load
//     v.sized(unit.phase, 1);                 // an integer saved in fewer bytes than its own
//     v.sized(unit.state, 1, 4, "state");     // the same, and it must stay below 4
//     v.bytes(unit.queue, 81, "queue");       // a u32 count, then that many bytes
//     v.view(data, size);                     // bytes left in the payload: the load points
//                                             // `data` at them (null when they are not there)
//     if (!v.more()) return;                  // an older layout may end here
//     v.field(unit.added_later);
//   }
//
// `Self` is the unit or the const unit, so one list serves both directions.
// Integers are little-endian of the field's own size.
//
// The check runs in the container's check phase, before anything changes: it
// reads the payload as the load will (a short payload reads as zero-padded,
// as the load takes it) and refuses a value out of its range or bytes after
// the last field. A unit whose payload ends in parts of varying length checks
// the fixed part and leaves the rest to its load. The check writes the visit's
// own locals (never the unit's fields, which it sees const), so a count read
// earlier sizes what follows as it does in the load. A local given a range
// (a count that sizes what follows) takes the value read too.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/state_bytes.h"

struct StateSaver {
  std::vector<uint8_t>& out;

  template <class T>
  void field(const T& x) {
    put_le(out, static_cast<uint64_t>(x), static_cast<int>(sizeof(T)));
  }
  template <class T>
  void field(const T& x, uint64_t, const char*) {
    field(x);
  }
  template <class T>
  void flag(const T& x) {
    put_u8(out, x ? 1 : 0);
  }
  template <class T>
  void tally(const T& x) {
    field(x);
  }
  template <class T>
  void masked(const T& x, uint64_t, const char*) {
    field(x);
  }
  template <class T>
  void sized(const T& x, int bytes) {
    put_le(out, static_cast<uint64_t>(x), bytes);
  }
  template <class T>
  void sized(const T& x, int bytes, uint64_t, const char*) {
    sized(x, bytes);
  }
  void pad(int bytes) { put_le(out, 0, bytes); }
  void block(const void* data, size_t size) { put_block(out, data, size); }
  void bytes(const std::vector<uint8_t>& data, uint64_t, const char*) {
    put_u32(out, static_cast<uint32_t>(data.size()));
    put_block(out, data.data(), data.size());
  }
  void view(const uint8_t* data, size_t size) { put_block(out, data, size); }
  bool more() const { return true; }
};

struct StateLoader {
  ByteReader& in;

  template <class T>
  void field(T& x) {
    x = static_cast<T>(in.read_le(static_cast<int>(sizeof(T))));
  }
  template <class T>
  void field(T& x, uint64_t, const char*) {
    field(x);
  }
  template <class T>
  void flag(T& x) {
    x = in.u8() != 0 ? 1 : 0;
  }
  template <class T>
  void tally(T& x) {
    field(x);
  }
  template <class T>
  void masked(T& x, uint64_t mask, const char*) {
    x = static_cast<T>(in.read_le(static_cast<int>(sizeof(T))) & mask);
  }
  template <class T>
  void sized(T& x, int bytes) {
    x = static_cast<T>(in.read_le(bytes));
  }
  template <class T>
  void sized(T& x, int bytes, uint64_t, const char*) {
    sized(x, bytes);
  }
  void pad(int bytes) { (void)in.read_le(bytes); }
  void block(void* data, size_t size) { in.block(data, size); }
  // A count past `limit` or past the payload fails the read before anything
  // is allocated and leaves `data` empty.
  void bytes(std::vector<uint8_t>& data, uint64_t limit, const char*) {
    const uint32_t count = in.u32();
    data.clear();
    if (!in.ok || count > limit || count > in.remaining()) {
      in.ok = false;
      return;
    }
    data.resize(count);
    if (count) in.block(data.data(), count);  // an empty vector has no storage to copy into
  }
  void view(const uint8_t*& data, size_t size) {
    data = nullptr;
    if (in.remaining() < size) {
      in.ok = false;
      return;
    }
    data = in.cursor;
    in.cursor += size;
  }
  bool more() const { return !in.at_end(); }
};

// 64-bit FNV-1a over the hashed fields in their little-endian order.
struct StateHasher {
  uint64_t hash;

  void byte(uint8_t b) {
    hash ^= b;
    hash *= 0x100000001B3ull;
  }
  template <class T>
  void field(const T& x) {
    const uint64_t v = static_cast<uint64_t>(x);
    for (size_t i = 0; i < sizeof(T); ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  template <class T>
  void field(const T& x, uint64_t, const char*) {
    field(x);
  }
  template <class T>
  void flag(const T& x) {
    byte(static_cast<uint8_t>(x));
  }
  template <class T>
  void tally(const T&) {}
  template <class T>
  void masked(const T& x, uint64_t, const char*) {
    field(x);
  }
  template <class T>
  void sized(const T& x, int bytes) {
    const uint64_t v = static_cast<uint64_t>(x);
    for (int i = 0; i < bytes; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  template <class T>
  void sized(const T& x, int bytes, uint64_t, const char*) {
    sized(x, bytes);
  }
  void pad(int) {}
  void block(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) byte(p[i]);
  }
  void bytes(const std::vector<uint8_t>& data, uint64_t, const char*) {
    field(static_cast<uint32_t>(data.size()));
    block(data.data(), data.size());
  }
  void view(const uint8_t* data, size_t size) { block(data, size); }
  bool more() const { return true; }
};

struct StateChecker {
  ByteReader in;
  const char* section;  // the section tag, for the error text
  std::string error;    // the first refusal; empty while the payload passes

  StateChecker(const uint8_t* data, size_t size, const char* tag) : in(data, data + size), section(tag) {}

  template <class T>
  void field(const T&) {
    (void)in.read_le(static_cast<int>(sizeof(T)));
  }
  // The visit's own locals take the value read (see the top of this file).
  template <class T>
  void field(T& x) {
    x = static_cast<T>(in.read_le(static_cast<int>(sizeof(T))));
  }
  template <class T>
  void field(const T&, uint64_t limit, const char* name) {
    const uint64_t v = in.read_le(static_cast<int>(sizeof(T)));
    if (v >= limit) refuse(name, v, limit - 1);
  }
  template <class T>
  void field(T& x, uint64_t limit, const char* name) {
    const uint64_t v = in.read_le(static_cast<int>(sizeof(T)));
    if (v >= limit) refuse(name, v, limit - 1);
    x = static_cast<T>(v);
  }
  template <class T>
  void flag(const T&) {
    (void)in.u8();
  }
  template <class T>
  void tally(const T& x) {
    field(x);
  }
  template <class T>
  void masked(const T&, uint64_t mask, const char* name) {
    const uint64_t v = in.read_le(static_cast<int>(sizeof(T)));
    if ((v & ~mask) != 0) refuse(name, v, mask);
  }
  template <class T>
  void sized(const T&, int bytes) {
    (void)in.read_le(bytes);
  }
  template <class T>
  void sized(const T&, int bytes, uint64_t limit, const char* name) {
    const uint64_t v = in.read_le(bytes);
    if (v >= limit) refuse(name, v, limit - 1);
  }
  void pad(int bytes) { (void)in.read_le(bytes); }
  void block(const void*, size_t size) { in.skip(size); }
  void bytes(const std::vector<uint8_t>&, uint64_t limit, const char* name) {
    const uint32_t count = in.u32();
    if (!in.ok) return;
    if (count > limit) {
      refuse(name, count, limit);
      in.ok = false;
      return;
    }
    in.skip(count);
  }
  void view(const uint8_t*&, size_t size) { in.skip(size); }
  bool more() const { return !in.at_end(); }

  void refuse(const char* name, uint64_t value, uint64_t most) {
    if (!error.empty()) return;
    error = std::string("snapshot: ") + section + " " + name + " " + std::to_string(value) +
            " out of range (at most " + std::to_string(most) + ")";
  }

  // True when the payload passed; otherwise false with the error text.
  // `whole`: the visit covered the whole payload, so nothing may follow.
  // `complete`: a payload cut inside a field is refused too (units whose
  // older layouts end only between parts, where `more` stops the visit).
  bool finish(std::string* out, bool whole = true, bool complete = false) {
    if (complete && error.empty() && !in.ok)
      error = std::string("snapshot: ") + section + " payload cut inside its fields";
    if (whole && error.empty() && in.ok && !in.at_end())
      error = std::string("snapshot: ") + section + " payload longer than its fields";
    if (error.empty()) return true;
    if (out) *out = error;
    return false;
  }
};
