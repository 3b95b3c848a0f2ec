// The cartridge's real-time clock on the GPIO pins (SCK pin 0, SIO pin 1,
// CS pin 2). It turns itself on for images holding the clock library's id
// "SIIRTC_V" and shows the host's local time, or the moment pinned by
// RECOMP_RTC_EPOCH, plus the offset the game sets by writing a date and time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/gpio.h"

struct ByteReader;
struct StateChecker;

namespace gba {

struct RtcDateTime {
  int32_t year = 1970;
  uint8_t month = 1;    // 1-12
  uint8_t day = 1;      // 1-31
  uint8_t weekday = 4;  // 0 = Sunday
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
};

// Clock seconds: from 1970-01-01 00:00:00, proleptic Gregorian, 86,400
// seconds a day, no time zone. A day past the month's end runs on into the
// next month.
int64_t seconds_from_civil(const RtcDateTime& t);
RtcDateTime civil_from_seconds(int64_t seconds);

class GbaRtc final : public GpioDevice {
 public:
  // Bytes of the record in the bus's save-state section.
  static constexpr size_t kStateBytes = 42;

  // `enabled` in the device's terms; the name is taken by the interface.
  bool is_enabled = false;
  bool last_sck = false;
  bool last_cs = false;
  uint8_t out_bit = 0;
  uint32_t phase = 0;  // 0 idle, 1 command, 2 sending data, 3 receiving data
  uint8_t command = 0;
  uint8_t bit_index = 0;
  uint64_t byte_index = 0;
  uint64_t length = 0;  // 0, 1, 3 or 7
  uint8_t buffer[7] = {};
  uint8_t reg = 0;
  bool lsb_first = false;
  uint8_t status = 0;  // 0x40 = 24-hour mode
  int64_t offset_seconds = 0;
  bool clock_started = false;
  int64_t base_seconds = 0;
  int64_t start_host_seconds = 0;
  bool epoch_pinned = false;
  int64_t epoch_seconds = 0;
  bool trace = false;

  // Reads RECOMP_RTC_EPOCH and RECOMP_TRACE_RTC.
  GbaRtc();

  // Enables and starts the clock when the image holds the id (and
  // RECOMP_RTC_OFF is not set).
  void configure(const uint8_t* rom, size_t length);

  bool enabled() const override { return is_enabled; }
  void write_pins(uint8_t pins) override;
  int read_pin(int pin) override { return pin == 1 ? out_bit : -1; }

  // The clock now, offset included.
  int64_t current_seconds() const;
  // Makes the clock show `target` from now on.
  void set_clock(const RtcDateTime& target);

  void save_state(std::vector<uint8_t>& out) const;
  void load_state(ByteReader& in);
  // The load's check of the record, within the bus's section.
  void check_state(StateChecker& v) const;

 private:
  int64_t seconds_without_offset() const;
  void process_bit(uint8_t bit);
  void decode_command();
  void fill_date_time();
  void commit_write();
};

}  // namespace gba
