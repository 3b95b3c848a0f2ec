/*
 * Emulates a serial real-time clock driven by pin writes. Edges seen by write_pins feed single
 * bits to process_bit, which collects a command byte, lets decode_command pick the register and
 * direction, and then shifts the data buffer out or in. Time is held as a base plus the host
 * seconds elapsed since the start plus an offset; a game's date write changes only the offset.
 * Save states store the resulting moment instead of those parts, and a load restarts the clock
 * from it.
 */
#include "console/rtc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/wall_clock.h"
#include "runtime/env.h"
#include "tools/state_bytes.h"
#include "tools/state_visit.h"

namespace gba {

namespace {

constexpr int64_t kDay = 86400;

// Clock arithmetic wraps instead of overflowing: a pinned epoch may be any
// 64-bit number.
int64_t wrap_add(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t wrap_sub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

// Counts years from March, so a leap day falls at the end of the year and month lengths follow one
// formula. 719468 moves day 0 to 1970-01-01: that date gives era 4 and day-of-era 135080, and 4 *
// 146097 + 135080 - 719468 = 0.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are shifted first to round down: -1 belongs
  // to era -1, which keeps yoe in 0-399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Treats the host's local wall time as if it had no time zone, so the result matches what
// civil_from_seconds expects.
int64_t host_clock_seconds() {
  const platform::LocalTimeFields f = platform::local_time_now();
  RtcDateTime t;
  t.year = f.year;
  t.month = static_cast<uint8_t>(f.month);
  t.day = static_cast<uint8_t>(f.day);
  t.hour = static_cast<uint8_t>(f.hour);
  t.minute = static_cast<uint8_t>(f.minute);
  t.second = static_cast<uint8_t>(f.second);
  return seconds_from_civil(t);
}

uint8_t to_bcd(unsigned v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }
// Nibbles above 9 are not rejected: 0xFF gives 165. commit_write therefore limits the month, day,
// hour, minute and second it decodes.
unsigned from_bcd(uint8_t b) { return (b >> 4) * 10u + (b & 0xFu); }
unsigned at_most(unsigned v, unsigned limit) { return v > limit ? limit : v; }

uint8_t reverse_bits(uint8_t v) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (v & (1u << i)) r = static_cast<uint8_t>(r | (0x80u >> i));
  return r;
}

}  // namespace

int64_t seconds_from_civil(const RtcDateTime& t) {
  const int64_t days = days_from_civil(t.year, t.month, t.day);
  return days * kDay + t.hour * 3600 + t.minute * 60 + t.second;
}

RtcDateTime civil_from_seconds(int64_t seconds) {
  int64_t days = seconds / kDay;
  int64_t rest = seconds % kDay;
  // Moments before 1970 leave a negative remainder; borrowing a day fixes that. Second -1 becomes
  // day -1 at 23:59:59.
  if (rest < 0) {
    rest += kDay;
    days -= 1;
  }
  RtcDateTime t;
  t.hour = static_cast<uint8_t>(rest / 3600);
  t.minute = static_cast<uint8_t>(rest / 60 % 60);
  t.second = static_cast<uint8_t>(rest % 60);
  int64_t weekday = (days + 4) % 7;  // 1970-01-01 was a Thursday
  if (weekday < 0) weekday += 7;
  t.weekday = static_cast<uint8_t>(weekday);

  // The inverse of days_from_civil, again with years that begin in March.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing, so the last day of a four-year cycle stays in its own
  // year: day 1460 gives 1459 / 365 = 3, not 4.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts from March = 0, so 10 and 11 are January and February, which belong to the next
  // calendar year.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  t.year = static_cast<int32_t>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0));
  t.month = static_cast<uint8_t>(m);
  t.day = static_cast<uint8_t>(d);
  return t;
}

GbaRtc::GbaRtc() {
  // A value counts only with a decimal number at its start (after blanks and
  // a sign); what follows the number is ignored.
  if (const char* v = env_text("RECOMP_RTC_EPOCH")) {
    char* end = nullptr;
    const long long n = std::strtoll(v, &end, 10);
    if (end != v) {
      epoch_pinned = true;
      epoch_seconds = n;
    }
  }
  trace = env_text("RECOMP_TRACE_RTC") != nullptr;
}

void GbaRtc::configure(const uint8_t* rom, size_t size) {
  // Cleared first, so every early return below leaves the device disabled.
  is_enabled = false;
  if (env_text("RECOMP_RTC_OFF") != nullptr || rom == nullptr || size < 8) return;
  static constexpr char kId[8] = {'S', 'I', 'I', 'R', 'T', 'C', '_', 'V'};
  bool found = false;
  // The id is looked for at every byte offset, with no alignment assumed.
  for (size_t i = 0; i + 8 <= size && !found; ++i) found = std::memcmp(rom + i, kId, 8) == 0;
  if (!found) return;
  is_enabled = true;
  // A clock already running, whether from an earlier call or a loaded state, keeps its time and
  // offset.
  if (clock_started) return;
  base_seconds = epoch_pinned ? epoch_seconds : host_clock_seconds();
  status &= 0x7F;
  offset_seconds = 0;
  clock_started = true;
  start_host_seconds = platform::system_seconds_now();
}

// Before the clock has started, this reads the pinned epoch or the host's local time directly.
// Once started, a pinned clock returns base_seconds, which after a load is the saved moment and
// not the epoch.
int64_t GbaRtc::seconds_without_offset() const {
  if (clock_started) {
    if (epoch_pinned) return base_seconds;  // a pinned clock stands still
    return wrap_add(base_seconds, wrap_sub(platform::system_seconds_now(), start_host_seconds));
  }
  return epoch_pinned ? epoch_seconds : host_clock_seconds();
}

int64_t GbaRtc::current_seconds() const { return wrap_add(seconds_without_offset(), offset_seconds); }

void GbaRtc::set_clock(const RtcDateTime& target) {
  // The base stays as it is and the offset absorbs the difference: with 1000 on the clock and a
  // target of 1500, the offset becomes 500. The target's weekday plays no part.
  offset_seconds = wrap_sub(seconds_from_civil(target), seconds_without_offset());
  if (trace)
    std::fprintf(stderr, "rtc: clock set to %04d-%02u-%02u %02u:%02u:%02u (offset %lld s)\n", target.year,
                 static_cast<unsigned>(target.month), static_cast<unsigned>(target.day),
                 static_cast<unsigned>(target.hour), static_cast<unsigned>(target.minute),
                 static_cast<unsigned>(target.second), static_cast<long long>(offset_seconds));
}

void GbaRtc::write_pins(uint8_t pins) {
  const bool sck = (pins & 1) != 0;
  const bool sio = (pins & 2) != 0;
  const bool cs = (pins & 4) != 0;
  if (!last_cs && cs) {
    phase = 1;
    command = 0;
    bit_index = 0;
  } else if (last_cs && !cs) {
    // Dropping CS abandons the transfer. A write cut short is lost, because commit_write runs only
    // after the last full byte.
    phase = 0;
  }
  // Data moves on the rising SCK edge while CS is high. The CS check above must come first, so
  // that an edge arriving in the same write as CS already counts as the first command bit.
  if (cs && !last_sck && sck) process_bit(sio ? 1 : 0);
  last_sck = sck;
  last_cs = cs;
}

void GbaRtc::process_bit(uint8_t bit) {
  switch (phase) {
    case 1:
      command = static_cast<uint8_t>((command << 1) | bit);
      // Command bits arrive highest first. The eighth hands over to decode_command, which resets
      // the indexes and sets the next phase.
      if (++bit_index >= 8) decode_command();
      break;
    case 2:
    case 3: {
      // Clocks past the end of the data are ignored, so out_bit keeps its last value and a
      // finished write is not committed twice.
      if (byte_index >= length) break;
      // A loaded state may hold any bit index; only its low three bits count.
      const unsigned b = lsb_first ? (bit_index & 7u) : 7u - (bit_index & 7u);
      uint8_t& byte = buffer[byte_index];
      if (phase == 2)
        out_bit = (byte >> b) & 1;
      else
        byte = static_cast<uint8_t>(bit ? (byte | (1u << b)) : (byte & ~(1u << b)));
      if (++bit_index >= 8) {
        bit_index = 0;
        ++byte_index;
        if (phase == 3 && byte_index == length) commit_write();
      }
      break;
    }
    default: break;
  }
}

void GbaRtc::decode_command() {
  // A command may arrive in either bit order; a high nibble of 6 marks the plain one. 0x65 is
  // register 2, read; 0xA6 is the same command reversed. The order also decides how the data bits
  // are numbered.
  const bool plain = (command >> 4) == 0x6;
  lsb_first = plain;
  if (!plain) command = reverse_bits(command);
  reg = (command >> 1) & 7;
  const bool read = (command & 1) != 0;
  std::memset(buffer, 0, sizeof buffer);
  bit_index = 0;
  byte_index = 0;
  switch (reg) {
    // Takes effect at once, whichever direction the command names: the status is cleared and the
    // game's own clock setting is dropped.
    case 0:
      length = 0;
      status = 0;
      offset_seconds = 0;
      break;
    case 1:
      length = 1;
      if (read) buffer[0] = status;
      break;
    case 2:
    case 3:
      length = reg == 2 ? 7 : 3;
      if (read) fill_date_time();
      break;
    default: length = 0; break;
  }
  phase = read ? 2 : 3;
  if (trace)
    std::fprintf(stderr, "rtc: cmd reg=%u %s len=%zu %s\n", static_cast<unsigned>(reg), read ? "read" : "write",
                 static_cast<size_t>(length), plain ? "msb" : "lsb");
}

void GbaRtc::fill_date_time() {
  // The time is taken once per command, so the bytes of one transfer agree even if a second passes
  // while they are clocked out.
  const RtcDateTime t = civil_from_seconds(current_seconds());
  int32_t year = t.year % 100;
  if (year < 0) year += 100;
  uint8_t hour;
  if (status & 0x40) {
    hour = to_bcd(t.hour);
  } else {
    // 12-hour mode shows 0 as 12 and flags the afternoon in bit 7: hour 15 is sent as 0x83, noon
    // as 0x92.
    const unsigned h12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    hour = static_cast<uint8_t>(to_bcd(h12) | (t.hour >= 12 ? 0x80 : 0));
  }
  const uint8_t all[7] = {to_bcd(static_cast<unsigned>(year)), to_bcd(t.month), to_bcd(t.day),
                          static_cast<uint8_t>(t.weekday & 7), hour, to_bcd(t.minute), to_bcd(t.second)};
  // Register 3 sends only the last three bytes: hour, minute and second.
  if (reg == 2)
    std::memcpy(buffer, all, 7);
  else
    std::memcpy(buffer, all + 4, 3);
}

void GbaRtc::commit_write() {
  if (reg == 1) {
    status = buffer[0];
    return;
  }
  if (reg != 2 && reg != 3) return;
  RtcDateTime t;
  const uint8_t* time_bytes = buffer;
  if (reg == 2) {
    t.year = 2000 + static_cast<int32_t>(from_bcd(buffer[0]));
    const unsigned month = from_bcd(buffer[1]);
    const unsigned day = from_bcd(buffer[2]);
    // The month must end up in 1-12, the range days_from_civil works with: 0 becomes 1 and 13
    // becomes 12.
    t.month = static_cast<uint8_t>(month == 0 ? 1 : at_most(month, 12));
    t.day = static_cast<uint8_t>(day == 0 ? 1 : at_most(day, 31));
    time_bytes = buffer + 4;
  } else {
    // A time-only write keeps the date the clock shows now.
    const RtcDateTime now = civil_from_seconds(current_seconds());
    t.year = now.year;
    t.month = now.month;
    t.day = now.day;
  }
  const uint8_t hour_byte = time_bytes[0];
  // The mask drops the afternoon flag from the tens digit. In 12-hour mode 0x83 gives 3 and then
  // 15, while 0x92 gives 12, which wraps to 0 and then becomes noon.
  const unsigned h = ((hour_byte >> 4) & 3u) * 10u + (hour_byte & 0xFu);
  if (status & 0x40)
    t.hour = static_cast<uint8_t>(at_most(h, 23));
  else
    t.hour = static_cast<uint8_t>(h % 12 + ((hour_byte & 0x80) ? 12 : 0));
  t.minute = static_cast<uint8_t>(at_most(from_bcd(time_bytes[1]), 59));
  t.second = static_cast<uint8_t>(at_most(from_bcd(time_bytes[2]), 59));
  set_clock(t);
}

namespace {

// The record in payload order. `moment` is the clock's reading: a save
// writes the clock now, a load starts the clock from it. The transfer's
// phase, its bit and byte positions, its length and the register it names
// keep the ranges the protocol gives them.
template <class Self, class Visitor>
void visit_record(Self& rtc, int64_t& moment, Visitor& v) {
  // Saving, checking and loading all pass through this one list, so its order is the record's
  // layout.
  constexpr uint64_t kBufferBytes = sizeof(GbaRtc::buffer);
  v.flag(rtc.is_enabled);
  v.flag(rtc.last_sck);
  v.flag(rtc.last_cs);
  v.flag(rtc.out_bit);
  v.sized(rtc.phase, 1, 4, "clock phase");
  v.field(rtc.command);
  v.field(rtc.bit_index, 8, "clock bit index");
  v.field(rtc.byte_index, kBufferBytes + 1, "clock byte index");  // the length once the transfer is done
  v.field(rtc.length, kBufferBytes + 1, "clock transfer length");
  v.block(rtc.buffer, sizeof rtc.buffer);
  v.field(rtc.reg, 8, "clock register");
  v.flag(rtc.lsb_first);
  v.field(rtc.status);
  v.field(moment);
  v.flag(rtc.clock_started);
}

}  // namespace

void GbaRtc::save_state(std::vector<uint8_t>& out) const {
  int64_t moment = current_seconds();
  StateSaver v{out};
  visit_record(*this, moment, v);
}

void GbaRtc::check_state(StateChecker& v) const {
  // Only a placeholder for the visitor; the clock itself is not touched.
  int64_t moment = 0;
  visit_record(*this, moment, v);
}

void GbaRtc::load_state(ByteReader& in) {
  int64_t moment = 0;
  StateLoader v{in};
  visit_record(*this, moment, v);
  // The clock goes on from the saved moment.
  base_seconds = moment;
  // The saved moment already includes the old offset; keeping one here would add it twice.
  offset_seconds = 0;
  start_host_seconds = platform::system_seconds_now();
  // Indexes into the 7-byte buffer stay inside it.
  if (byte_index > 7) byte_index = 7;
  if (length > 7) length = 7;
}

}  // namespace gba
