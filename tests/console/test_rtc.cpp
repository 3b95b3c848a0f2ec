#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/bus.h"
#include "console/cartridge_devices.h"
#include "console/gpio.h"
#include "console/rtc.h"
#include "support/scoped_env.h"
#include "tools/state_bytes.h"

namespace {

using env_test::ScopedEnv;
using gba::GbaRtc;
using gba::RtcDateTime;

int64_t at(int32_t y, int m, int d, int hh, int mm, int ss) {
  RtcDateTime t;
  t.year = y;
  t.month = static_cast<uint8_t>(m);
  t.day = static_cast<uint8_t>(d);
  t.hour = static_cast<uint8_t>(hh);
  t.minute = static_cast<uint8_t>(mm);
  t.second = static_cast<uint8_t>(ss);
  return gba::seconds_from_civil(t);
}

std::vector<uint8_t> rom_with_id(size_t size, size_t id_at) {
  std::vector<uint8_t> rom(size, 0xFF);
  const char id[] = "SIIRTC_V";
  for (size_t i = 0; i < 8; ++i) rom[id_at + i] = static_cast<uint8_t>(id[i]);
  return rom;
}

// The clock behind a GPIO port, driven the way a game's clock library drives
// it: SCK pin 0, SIO pin 1, CS pin 2, reading SIO back through the port.
struct ClockOnPort {
  std::unique_ptr<GbaRtc> rtc;
  gba::GpioPort port;
  std::vector<uint8_t> rom = rom_with_id(0x200, 0x101);

  // The epoch (or none) is read when the clock is built.
  explicit ClockOnPort(const char* epoch) {
    ScopedEnv e("RECOMP_RTC_EPOCH", epoch);
    rtc = std::make_unique<GbaRtc>();
    rtc->configure(rom.data(), rom.size());
    port.attach(rtc.get());
    port.write(0xC8, 1);
  }

  void pins(uint8_t v) { port.write(0xC4, v); }
  void select() {
    port.write(0xC6, 0b0111);
    pins(0b001);  // SCK high, CS low
    pins(0b101);  // CS rises
  }
  void deselect() { pins(0b001); }
  void bit(int b) {
    const uint8_t sio = static_cast<uint8_t>((b & 1) << 1);
    pins(static_cast<uint8_t>(0b100 | sio));
    pins(static_cast<uint8_t>(0b101 | sio));
  }
  // Bits in the order they go on the wire, first bit first.
  void wire_bits(std::initializer_list<int> bits) {
    for (int b : bits) bit(b);
  }
  void command(uint8_t c) {  // most significant bit first on the wire
    for (int i = 7; i >= 0; --i) bit((c >> i) & 1);
  }
  void write_byte(uint8_t v, bool lsb_first = true) {
    for (int i = 0; i < 8; ++i) bit((v >> (lsb_first ? i : 7 - i)) & 1);
  }
  uint8_t read_byte(bool lsb_first = true) {
    port.write(0xC6, 0b0101);  // SIO is the clock's
    uint8_t v = 0;
    for (int i = 0; i < 8; ++i) {
      pins(0b100);
      pins(0b101);
      const int level = (port.read(0xC4) >> 1) & 1;
      v = static_cast<uint8_t>(v | (level << (lsb_first ? i : 7 - i)));
    }
    port.write(0xC6, 0b0111);
    return v;
  }
  std::vector<uint8_t> read_command(uint8_t c, int n, bool lsb_first = true) {
    select();
    command(c);
    std::vector<uint8_t> out;
    for (int i = 0; i < n; ++i) out.push_back(read_byte(lsb_first));
    deselect();
    return out;
  }
  void write_command(uint8_t c, std::vector<uint8_t> bytes) {
    select();
    command(c);
    for (uint8_t b : bytes) write_byte(b);
    deselect();
  }
  std::vector<uint8_t> date_time() { return read_command(0x65, 7); }
  std::vector<uint8_t> time() { return read_command(0x67, 3); }
  void set_status(uint8_t s) { write_command(0x62, {s}); }
};

using Bytes = std::vector<uint8_t>;

TEST(RtcCivil, ConversionsBothWays) {
  struct Case {
    int64_t seconds;
    int32_t year;
    int month, day, weekday, hour, minute, second;
  } cases[] = {
      {0, 1970, 1, 1, 4, 0, 0, 0},
      {-1, 1969, 12, 31, 3, 23, 59, 59},
      {951782400, 2000, 2, 29, 2, 0, 0, 0},
      {4102444799, 2099, 12, 31, 4, 23, 59, 59},
      {-62135596800, 1, 1, 1, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const RtcDateTime t = gba::civil_from_seconds(c.seconds);
    EXPECT_EQ(t.year, c.year) << c.seconds;
    EXPECT_EQ(t.month, c.month) << c.seconds;
    EXPECT_EQ(t.day, c.day) << c.seconds;
    EXPECT_EQ(t.weekday, c.weekday) << c.seconds;
    EXPECT_EQ(t.hour, c.hour) << c.seconds;
    EXPECT_EQ(t.minute, c.minute) << c.seconds;
    EXPECT_EQ(t.second, c.second) << c.seconds;
    EXPECT_EQ(gba::seconds_from_civil(t), c.seconds);
  }
  // A day past the month's end runs on into the next month.
  EXPECT_EQ(at(2023, 2, 31, 0, 0, 0), at(2023, 3, 3, 0, 0, 0));
}

TEST(RtcConfigure, FindsTheIdAnywhereElseStaysOff) {
  struct Case {
    std::vector<uint8_t> rom;
    bool off_switch;
    bool enabled;
  } cases[] = {
      {std::vector<uint8_t>(0x400, 0), false, false},
      {rom_with_id(0x400, 0x1F3), false, true},  // odd offset
      {rom_with_id(0x400, 0), false, true},
      {rom_with_id(0x400, 0x400 - 8), false, true},  // the last place it fits
      {rom_with_id(8, 0), false, true},
      {std::vector<uint8_t>{'S', 'I', 'I', 'R', 'T', 'C', '_'}, false, false},  // too short
      {rom_with_id(0x400, 0x11), true, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    ScopedEnv off("RECOMP_RTC_OFF", cases[i].off_switch ? "" : nullptr);
    GbaRtc rtc;
    rtc.configure(cases[i].rom.data(), cases[i].rom.size());
    EXPECT_EQ(rtc.enabled(), cases[i].enabled) << i;
    EXPECT_EQ(rtc.clock_started, cases[i].enabled) << i;
  }
  GbaRtc none;
  none.configure(nullptr, 100);
  EXPECT_FALSE(none.enabled());
}

TEST(RtcConfigure, WithoutAnyDeviceTheBusShowsRomBytes) {
  std::vector<uint8_t> rom(0x400);
  for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i * 5 + 1);
  auto bus = std::make_unique<gba::GbaBus>();
  bus->rom = rom.data();
  bus->rom_size = rom.size();
  bus->mapper.configure(rom.data(), rom.size());
  gba::configure_cartridge_devices(*bus, rom.data(), rom.size(), false, {});
  EXPECT_EQ(bus->gpio.device_count, 3);
  EXPECT_FALSE(bus->gpio.any_enabled());
  bus->write16(0x080000C8, 1);  // would open the port for reading
  bus->write16(0x080000C6, 0xF);
  for (uint32_t off = 0xC4; off <= 0xC9; ++off) EXPECT_EQ(bus->read8(0x08000000 + off), rom[off]) << off;
  EXPECT_EQ(bus->gpio.read_enable, 0);  // the write went nowhere
}

// The clock through the cartridge bus, as the game reaches it: halfword
// stores to 0x080000C4-C8 and reads of the data register once reading is on.
TEST(RtcConfigure, ClockAnswersThroughTheBus) {
  std::vector<uint8_t> rom = rom_with_id(0x400, 0x2F1);
  rom[0xC4] = 0xA5;
  auto bus = std::make_unique<gba::GbaBus>();
  bus->rom = rom.data();
  bus->rom_size = rom.size();
  bus->mapper.configure(rom.data(), rom.size());
  {
    ScopedEnv e("RECOMP_RTC_EPOCH", "0");
    bus->rtc = GbaRtc();
  }
  gba::configure_cartridge_devices(*bus, rom.data(), rom.size(), false, {});
  ASSERT_TRUE(bus->gpio.any_enabled());
  EXPECT_EQ(bus->read8(0x080000C4), 0xA5);  // reading not enabled: the ROM's byte
  bus->write16(0x080000C8, 1);
  bus->write16(0x080000C6, 0b0111);
  auto pins = [&](uint16_t v) { bus->write16(0x080000C4, v); };
  pins(0b001);
  pins(0b101);
  for (int i = 7; i >= 0; --i) {  // 0x65: date and time, bit 0 first
    const uint16_t sio = static_cast<uint16_t>(((0x65 >> i) & 1) << 1);
    pins(0b100 | sio);
    pins(0b101 | sio);
  }
  bus->write16(0x080000C6, 0b0101);
  Bytes got;
  for (int n = 0; n < 7; ++n) {
    uint8_t v = 0;
    for (int i = 0; i < 8; ++i) {
      pins(0b100);
      pins(0b101);
      v = static_cast<uint8_t>(v | (((bus->read16(0x080000C4) >> 1) & 1) << i));
    }
    got.push_back(v);
  }
  EXPECT_EQ(got, (Bytes{0x70, 0x01, 0x01, 4, 0x12, 0x00, 0x00}));
  EXPECT_EQ(bus->read16(0x080000C6), 0b0101);
  EXPECT_EQ(bus->read16(0x080000C8), 1);
}

TEST(RtcEpoch, ParsedFromTheStartOfTheValue) {
  struct Case {
    const char* text;
    bool pinned;
    int64_t seconds;
  } cases[] = {
      {"0", true, 0},        {"  -5xyz", true, -5}, {"+86400", true, 86400},
      {"abc", false, 0},     {"", false, 0},        {"-", false, 0},
      {"1700000000 s", true, 1700000000},
  };
  for (const Case& c : cases) {
    ScopedEnv e("RECOMP_RTC_EPOCH", c.text);
    GbaRtc rtc;
    EXPECT_EQ(rtc.epoch_pinned, c.pinned) << c.text;
    EXPECT_EQ(rtc.epoch_seconds, c.seconds) << c.text;
  }
}

TEST(RtcProtocol, EpochZeroReadsMidnightOfNewYear1970AndStandsStill) {
  ClockOnPort c("0");
  EXPECT_EQ(c.date_time(), (Bytes{0x70, 0x01, 0x01, 4, 0x12, 0x00, 0x00}));
  EXPECT_EQ(c.date_time(), (Bytes{0x70, 0x01, 0x01, 4, 0x12, 0x00, 0x00}));
  EXPECT_EQ(c.rtc->current_seconds(), 0);
}

TEST(RtcProtocol, CommandBitOrderChoosesTheDataBitOrder) {
  const std::string epoch = std::to_string(at(2031, 11, 27, 21, 43, 58));  // a Thursday
  const Bytes want{0x31, 0x11, 0x27, 4, 0x89, 0x43, 0x58};
  {
    ClockOnPort c(epoch.c_str());
    c.select();
    c.wire_bits({0, 1, 1, 0, 0, 1, 0, 1});  // 0x65: used as it is
    EXPECT_EQ(c.rtc->reg, 2);
    EXPECT_TRUE(c.rtc->lsb_first);
    Bytes got;
    for (int i = 0; i < 7; ++i) got.push_back(c.read_byte(true));
    EXPECT_EQ(got, want);
  }
  {
    ClockOnPort c(epoch.c_str());
    c.select();
    c.wire_bits({1, 0, 1, 0, 0, 1, 1, 0});  // 0xA6: reversed to 0x65
    EXPECT_EQ(c.rtc->reg, 2);
    EXPECT_FALSE(c.rtc->lsb_first);
    Bytes got;
    for (int i = 0; i < 7; ++i) got.push_back(c.read_byte(false));
    EXPECT_EQ(got, want);
  }
}

TEST(RtcProtocol, HourByteIn12And24HourMode) {
  struct Case {
    int hour, minute, second;
    uint8_t status;
    Bytes time;
  } cases[] = {
      {13, 5, 9, 0x40, {0x13, 0x05, 0x09}}, {13, 5, 9, 0x00, {0x81, 0x05, 0x09}},
      {0, 30, 0, 0x00, {0x12, 0x30, 0x00}}, {12, 30, 0, 0x00, {0x92, 0x30, 0x00}},
      {0, 30, 0, 0x40, {0x00, 0x30, 0x00}}, {23, 59, 59, 0x00, {0x91, 0x59, 0x59}},
  };
  for (const Case& k : cases) {
    const std::string epoch = std::to_string(at(2024, 5, 6, k.hour, k.minute, k.second));
    ClockOnPort c(epoch.c_str());
    c.set_status(k.status);
    EXPECT_EQ(c.read_command(0x63, 1), Bytes{k.status});
    EXPECT_EQ(c.time(), k.time) << k.hour << ":" << k.minute;
    EXPECT_EQ(c.date_time()[4], k.time[0]);
  }
}

TEST(RtcProtocol, DateWritesClampRunOnAndHold) {
  ClockOnPort c("0");
  // 2024-02-30 10:20:30 (12-hour mode, morning): runs on to 2024-03-01, a Friday.
  c.write_command(0x64, {0x24, 0x02, 0x30, 0, 0x10, 0x20, 0x30});
  EXPECT_EQ(c.date_time(), (Bytes{0x24, 0x03, 0x01, 5, 0x10, 0x20, 0x30}));
  EXPECT_EQ(c.rtc->offset_seconds, at(2024, 3, 1, 10, 20, 30));
  EXPECT_EQ(c.date_time(), (Bytes{0x24, 0x03, 0x01, 5, 0x10, 0x20, 0x30}));  // the offset holds

  struct Case {
    uint8_t status;
    Bytes written;  // date and time
    Bytes read;
  } cases[] = {
      // Month 0 -> 1, day 0 -> 1; 12-hour 0x82 is 14:00 (2 pm), 0x92 noon.
      {0x00, {0x05, 0x00, 0x00, 3, 0x82, 0x00, 0x00}, {0x05, 0x01, 0x01, 6, 0x82, 0x00, 0x00}},
      {0x00, {0x05, 0x01, 0x01, 3, 0x92, 0x00, 0x00}, {0x05, 0x01, 0x01, 6, 0x92, 0x00, 0x00}},
      {0x00, {0x05, 0x01, 0x01, 3, 0x12, 0x00, 0x00}, {0x05, 0x01, 0x01, 6, 0x12, 0x00, 0x00}},
      // Month above 12 -> 12, day above 31 -> 31; minute and second above 59.
      {0x40, {0x10, 0x13, 0x45, 0, 0x23, 0x77, 0x99}, {0x10, 0x12, 0x31, 5, 0x23, 0x59, 0x59}},
      // 24-hour: at most 23 (0x3F = 45).
      {0x40, {0x99, 0x01, 0x01, 0, 0x3F, 0x00, 0x00}, {0x99, 0x01, 0x01, 4, 0x23, 0x00, 0x00}},
  };
  for (const Case& k : cases) {
    c.set_status(k.status);
    c.write_command(0x64, k.written);
    EXPECT_EQ(c.date_time(), k.read);
  }
  // A time write keeps the date.
  c.set_status(0x40);
  c.write_command(0x66, {0x07, 0x08, 0x09});
  EXPECT_EQ(c.date_time(), (Bytes{0x99, 0x01, 0x01, 4, 0x07, 0x08, 0x09}));

  // The reset command: the clock shows the pinned moment again, 12-hour mode.
  c.select();
  c.command(0x60);
  c.deselect();
  EXPECT_EQ(c.rtc->status, 0);
  EXPECT_EQ(c.rtc->offset_seconds, 0);
  EXPECT_EQ(c.date_time(), (Bytes{0x70, 0x01, 0x01, 4, 0x12, 0x00, 0x00}));
}

TEST(RtcProtocol, ResetBringsBackHostTime) {
  ClockOnPort c(nullptr);
  c.write_command(0x64, {0x01, 0x01, 0x01, 0, 0x00, 0x00, 0x00});
  EXPECT_LT(c.rtc->current_seconds(), at(2002, 1, 1, 0, 0, 0));
  c.select();
  c.command(0x60);
  c.deselect();
  // Back on the host's clock, which is well past 2020.
  EXPECT_GT(c.rtc->current_seconds(), at(2020, 1, 1, 0, 0, 0));
}

TEST(RtcProtocol, DroppingChipSelectEndsACommand) {
  ClockOnPort c("0");
  c.select();
  c.wire_bits({0, 1, 1, 0});  // half a command
  c.deselect();
  EXPECT_EQ(c.rtc->phase, 0u);
  EXPECT_EQ(c.date_time(), (Bytes{0x70, 0x01, 0x01, 4, 0x12, 0x00, 0x00}));
  // Dropped in the middle of a date write: nothing is committed.
  c.select();
  c.command(0x64);
  c.write_byte(0x24);
  c.write_byte(0x02);
  c.deselect();
  EXPECT_EQ(c.rtc->offset_seconds, 0);
  EXPECT_EQ(c.date_time()[0], 0x70);
}

TEST(RtcProtocol, UnusedRegistersTransferNothingAndReadsPastTheEndKeepTheBit) {
  ClockOnPort c("0");
  // Status 0x01 read (bit 0 first): the last bit sent is 0 ... past the end
  // the data pin keeps the last level.
  c.set_status(0x80);
  c.select();
  c.command(0x63);
  EXPECT_EQ(c.read_byte(), 0x80);
  EXPECT_EQ(c.read_byte(), 0xFF);  // bit 7 was 1 and stays
  c.deselect();
  for (uint8_t cmd : {0x68, 0x6B, 0x6D, 0x6E}) {  // registers 4-7
    c.select();
    c.command(cmd);
    EXPECT_EQ(c.rtc->length, 0u);
    EXPECT_EQ(c.read_byte(), 0xFF) << int(cmd);  // out_bit untouched
    c.deselect();
  }
}

TEST(RtcProtocol, DataPinAnsweredWhileChipSelectIsLow) {
  ClockOnPort c("0");
  c.set_status(0x80);
  c.select();
  c.command(0x63);
  c.read_byte();  // leaves the data pin high
  c.deselect();
  EXPECT_EQ(c.rtc->read_pin(1), 1);
  EXPECT_EQ(c.rtc->read_pin(0), -1);
  EXPECT_EQ(c.rtc->read_pin(2), -1);
  c.port.write(0xC6, 0b0101);
  c.pins(0b000);
  EXPECT_EQ(c.port.read(0xC4), 0b010u);
}

TEST(RtcTrace, CommandAndClockSetLines) {
  ScopedEnv t("RECOMP_TRACE_RTC", "1");
  ClockOnPort c("0");
  testing::internal::CaptureStderr();
  c.date_time();
  c.select();
  c.wire_bits({1, 0, 1, 0, 0, 1, 1, 0});
  c.deselect();
  c.write_command(0x64, {0x24, 0x02, 0x30, 0, 0x10, 0x20, 0x30});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "rtc: cmd reg=2 read len=7 msb\n"
            "rtc: cmd reg=2 read len=7 lsb\n"
            "rtc: cmd reg=2 write len=7 msb\n"
            // The target as written; it runs on to March 1st.
            "rtc: clock set to 2024-02-30 10:20:30 (offset 1709288430 s)\n");
}

TEST(RtcState, RecordLayoutAndRoundTrip) {
  ClockOnPort c("1000");
  c.set_status(0x40);
  c.select();
  c.command(0x65);
  c.read_byte();
  c.read_byte();
  c.wire_bits({1, 0, 1});  // three bits into the third byte
  std::vector<uint8_t> out;
  c.rtc->save_state(out);
  ASSERT_EQ(out.size(), GbaRtc::kStateBytes);
  ASSERT_EQ(out.size(), gba::GbaBus::kClockRecordBytes);
  const Bytes head{1, 1, 1, c.rtc->out_bit, 2, 0x65, 3};
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 7), head);
  ByteReader fields(out.data() + 7, out.data() + out.size());
  EXPECT_EQ(fields.u64(), 2u);  // byte_index
  EXPECT_EQ(fields.u64(), 7u);  // length
  fields.cursor += 7;
  EXPECT_EQ(fields.u8(), 2);     // reg
  EXPECT_EQ(fields.u8(), 1);     // lsb_first
  EXPECT_EQ(fields.u8(), 0x40);  // status
  EXPECT_EQ(fields.u64(), 1000u);
  EXPECT_EQ(fields.u8(), 1);  // clock_started

  // The next bits of the transfer continue after a load.
  ClockOnPort d("1000");
  ByteReader in(out.data(), out.data() + out.size());
  d.rtc->load_state(in);
  EXPECT_TRUE(in.ok);
  EXPECT_TRUE(in.at_end());
  EXPECT_EQ(d.rtc->byte_index, 2u);
  EXPECT_EQ(d.rtc->bit_index, 3);
  EXPECT_EQ(0, std::memcmp(d.rtc->buffer, c.rtc->buffer, 7));
}

TEST(RtcState, LoadGoesOnFromTheSavedMoment) {
  ClockOnPort c(nullptr);
  c.write_command(0x64, {0x15, 0x06, 0x20, 0, 0x08, 0x00, 0x00});
  const int64_t saved = c.rtc->current_seconds();
  std::vector<uint8_t> out;
  c.rtc->save_state(out);

  ClockOnPort d(nullptr);
  ByteReader in(out.data(), out.data() + out.size());
  d.rtc->load_state(in);
  EXPECT_EQ(d.rtc->offset_seconds, 0);
  EXPECT_EQ(d.rtc->base_seconds, saved);
  const int64_t now = d.rtc->current_seconds();
  EXPECT_GE(now, saved);
  EXPECT_LE(now, saved + 2);
  d.rtc->start_host_seconds -= 90;  // as if 90 seconds had passed since the load
  EXPECT_GE(d.rtc->current_seconds(), saved + 90);
  EXPECT_LE(d.rtc->current_seconds(), saved + 92);
  EXPECT_EQ(d.date_time()[1], 0x06);
}

TEST(RtcState, ShortAndOddRecords) {
  ClockOnPort c("0");
  std::vector<uint8_t> out;
  c.rtc->save_state(out);
  // Cut inside the seconds: the reader fails, the clock is not started.
  ClockOnPort d("0");
  ByteReader cut(out.data(), out.data() + 36);
  d.rtc->load_state(cut);
  EXPECT_FALSE(cut.ok);
  EXPECT_FALSE(d.rtc->clock_started);

  // Indexes out of range are capped; a huge bit index only moves to the
  // next byte.
  std::vector<uint8_t> odd(out);
  odd[1] = odd[2] = 1;  // SCK and CS high
  odd[4] = 2;           // phase: sending
  odd[6] = 200;         // bit_index
  for (int i = 7; i < 15; ++i) odd[i] = 0;     // byte_index
  for (int i = 15; i < 23; ++i) odd[i] = 0xFF;  // length
  ClockOnPort e("0");
  ByteReader in(odd.data(), odd.data() + odd.size());
  e.rtc->load_state(in);
  EXPECT_TRUE(in.ok);
  EXPECT_EQ(e.rtc->length, 7u);
  for (int i = 0; i < 16; ++i) {
    e.rtc->write_pins(0b100);
    e.rtc->write_pins(0b101);
  }
  EXPECT_EQ(e.rtc->byte_index, 2u);
  EXPECT_EQ(e.rtc->bit_index, 7);
  odd[7] = 9;  // byte_index past the buffer
  ByteReader again(odd.data(), odd.data() + odd.size());
  e.rtc->load_state(again);
  EXPECT_EQ(e.rtc->byte_index, 7u);
}

TEST(RtcYear, NegativeYearsWrapIntoTheBcdByte) {
  const std::string epoch = std::to_string(at(-1, 6, 1, 0, 0, 0));
  ClockOnPort c(epoch.c_str());
  EXPECT_EQ(c.date_time()[0], 0x99);
}

}  // namespace
