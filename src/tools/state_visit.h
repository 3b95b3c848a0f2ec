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
//     v.masked(unit.duty, 3);                 // loaded with only these bits kept
//     v.pad(3);                               // bytes saved as zero, skipped on load
//   }
//
// `Self` is the unit or the const unit, so one list serves both directions.
// Integers are little-endian of the field's own size.
//
// The check runs in the container's check phase, before anything changes: it
// reads the payload as the load will (a short payload reads as zero-padded,
// as the load takes it) and refuses a value out of its range or bytes after
// the last field. A unit whose payload ends in parts of varying length checks
// the fixed part and leaves the rest to its load.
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
  void masked(const T& x, uint64_t) {
    field(x);
  }
  void pad(int bytes) { put_le(out, 0, bytes); }
  void block(const void* data, size_t size) { put_block(out, data, size); }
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
  void masked(T& x, uint64_t mask) {
    x = static_cast<T>(in.read_le(static_cast<int>(sizeof(T))) & mask);
  }
  void pad(int bytes) { (void)in.read_le(bytes); }
  void block(void* data, size_t size) { in.block(data, size); }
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
  void masked(const T& x, uint64_t) {
    field(x);
  }
  void pad(int) {}
  void block(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) byte(p[i]);
  }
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
  template <class T>
  void field(const T&, uint64_t limit, const char* name) {
    const uint64_t v = in.read_le(static_cast<int>(sizeof(T)));
    if (v >= limit && error.empty()) {
      error = std::string("snapshot: ") + section + " " + name + " " + std::to_string(v) +
              " out of range (at most " + std::to_string(limit - 1) + ")";
    }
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
  void masked(const T& x, uint64_t) {
    field(x);
  }
  void pad(int bytes) { (void)in.read_le(bytes); }
  void block(const void*, size_t size) { in.skip(size); }

  // True when the payload passed; otherwise false with the error text.
  // `whole`: the visit covered the whole payload, so nothing may follow.
  bool finish(std::string* out, bool whole = true) {
    if (whole && error.empty() && in.ok && !in.at_end())
      error = std::string("snapshot: ") + section + " payload longer than its fields";
    if (error.empty()) return true;
    if (out) *out = error;
    return false;
  }
};
