/*
 * Checks the gyro and the solar sensor, either called directly or clocked through the cartridge's
 * GPIO port as a game would do it. On that port 0xC8 turns reading on, 0xC6 picks the pins the
 * console drives and 0xC4 carries the pin levels, so tests set up the first two before they clock
 * data. Environment settings are put in place before a device is configured. The last test runs
 * configure_cartridge_devices on a whole bus and checks which devices end up on the port and where
 * light levels come from.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/bus.h"
#include "console/cartridge_devices.h"
#include "console/gpio.h"
#include "console/gyro.h"
#include "console/solar.h"
#include "support/scoped_env.h"

namespace {

using env_test::ScopedEnv;
using gba::GbaGyro;
using gba::GbaSolarSensor;

// Gives a zeroed image with the four-character game code at 0xAC to 0xAF. An image under 0xB0
// bytes has no room for it and stays all zeros.
std::vector<uint8_t> rom_with_code(const char* code, size_t size = 0x200) {
  std::vector<uint8_t> rom(size, 0);
  if (size >= 0xB0)
    for (int i = 0; i < 4; ++i) rom[0xAC + i] = static_cast<uint8_t>(code[i]);
  return rom;
}

// ---- Gyro ----

TEST(Gyro, EnabledOnlyForItsGameCodes) {
  struct Case {
    const char* code;
    size_t size;
    bool on;
  } cases[] = {
      {"RZWE", 0x200, true}, {"RZWJ", 0x200, true}, {"RZWP", 0x200, true}, {"RZWX", 0x200, false},
      {"AGBE", 0x200, false}, {"RZWE", 175, false}, {"RZWE", 176, true},
  };
  for (const auto& c : cases) {
    // The code is written into at least 176 bytes and the image is cut afterwards. At 175 bytes
    // only the last character, at offset 175, is lost; 176 is the smallest size that holds the
    // whole code.
    std::vector<uint8_t> rom = rom_with_code(c.code, std::max<size_t>(c.size, 0xB0));
    rom.resize(c.size);
    GbaGyro gyro;
    gyro.configure(rom.data(), rom.size());
    EXPECT_EQ(gyro.enabled(), c.on) << c.code << " " << c.size;
  }
  GbaGyro none;
  // A null image with a nonzero size must leave the gyro off without being read.
  none.configure(nullptr, 0x200);
  EXPECT_FALSE(none.enabled());

  // A ROM the gyro does not know: the port sees no gyro, and reads nothing
  // through the bus's window.
  std::vector<uint8_t> rom = rom_with_code("AGBE", 0x400);
  // A marker in the ROM under the port's data address. Reading it back after the port writes below
  // shows that plain ROM still answers there.
  rom[0xC4] = 0x5A;
  auto bus = std::make_unique<gba::GbaBus>();
  bus->rom = rom.data();
  bus->rom_size = rom.size();
  bus->mapper.configure(rom.data(), rom.size());
  gba::configure_cartridge_devices(*bus, rom.data(), rom.size(), false, {});
  EXPECT_FALSE(bus->gyro.enabled());
  bus->write16(0x080000C8, 1);
  bus->write16(0x080000C4, 1);
  EXPECT_EQ(bus->read8(0x080000C4), 0x5A);
}

TEST(Gyro, SampleReadsOutMostSignificantBitFirst) {
  std::vector<uint8_t> rom = rom_with_code("RZWE");
  GbaGyro gyro;
  gyro.configure(rom.data(), rom.size());
  gba::GpioPort port;
  port.attach(&gyro);
  port.write(0xC8, 1);
  // A set bit is a pin driven by the console, so the clear bit 2 is the one input.
  port.write(0xC6, 0b1011);  // pin 2 is the gyro's
  EXPECT_EQ(gyro.read_pin(2), -1);  // before any sample
  port.write(0xC4, 0b0000);
  EXPECT_EQ((port.read(0xC4) >> 2) & 1, 0u);

  gyro.set_value(0);
  port.write(0xC4, 0b0011);  // sample (clock high)
  // Sampling puts the top bit on the pin at once, so it is read before any falling edge. The 18
  // edges that follow bring the total to 19 bits: 16 of the sample and three zeros.
  std::vector<int> bits{static_cast<int>((port.read(0xC4) >> 2) & 1)};
  port.write(0xC4, 0b0010);  // end the sample, clock still high
  for (int i = 0; i < 18; ++i) {
    port.write(0xC4, 0b0000);  // falling edge: next bit
    bits.push_back(static_cast<int>((port.read(0xC4) >> 2) & 1));
    port.write(0xC4, 0b0010);
  }
  // s = 1792 = 0x0700, bits 15..0 then zeros.
  const std::vector<int> want{0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(bits, want);
}

TEST(Gyro, ValuesAreClamped) {
  struct Case {
    // The limits keep a sample within 12 bits once 1792 is added: -1792 gives 0 and 2303 gives
    // 4095.
    int32_t in, stored;
  } cases[] = {{5000, 2303}, {-5000, -1792}, {2303, 2303}, {-1792, -1792}, {17, 17}};
  for (const auto& c : cases) {
    GbaGyro gyro;
    gyro.set_value(c.in);
    EXPECT_EQ(gyro.value, c.stored) << c.in;
  }
}

TEST(Gyro, TestSwitchSetsSweepOrAValue) {
  struct Case {
    const char* text;
    bool sweep;
    // Numbers follow C prefixes, so "010" is octal 8, and are then clamped like any other value.
    // Text that is neither a number nor exactly "sweep" leaves 0.
    int32_t value;
  } cases[] = {
      {"sweep", true, 0},   {"100", false, 100}, {"0x40", false, 64}, {"010", false, 8},
      {"-9999", false, -1792}, {"junk", false, 0}, {"", false, 0},   {"sweeps", false, 0},
  };
  const std::vector<uint8_t> rom = rom_with_code("RZWJ");
  for (const auto& c : cases) {
    ScopedEnv e("QUILLON_GYRO_TEST", c.text);
    GbaGyro gyro;
    gyro.configure(rom.data(), rom.size());
    EXPECT_EQ(gyro.sweep, c.sweep) << c.text;
    EXPECT_EQ(gyro.value, c.value) << c.text;
  }
}

TEST(Gyro, SweepIsATriangleOver240Samples) {
  ScopedEnv e("QUILLON_GYRO_TEST", "sweep");
  const std::vector<uint8_t> rom = rom_with_code("RZWP");
  GbaGyro gyro;
  gyro.configure(rom.data(), rom.size());
  gyro.set_value(700);  // the host's value does not end the sweep
  std::vector<uint16_t> samples;
  for (int i = 0; i < 241; ++i) {
    // Pin 0 stays high from call to call, yet each write takes a new sample: the level counts
    // here, not an edge.
    gyro.write_pins(0b0001);
    // Sampling has already moved bit 15 into out_bit and the rest up by one, so both are joined
    // again to get the whole sample.
    samples.push_back(static_cast<uint16_t>((gyro.out_bit << 15) | (gyro.shift >> 1)));
  }
  EXPECT_EQ(samples[0], 512);     // 1st: -1280
  EXPECT_EQ(samples[119], 3072);  // 120th: +1280
  EXPECT_EQ(samples[120], 3072);  // 121st: +1280 again
  EXPECT_EQ(samples[239], 512);   // 240th: -1280
  EXPECT_EQ(samples[240], 512);   // the next cycle starts
  // 120 samples have 119 steps between them, with integer division: 60 * 2560 / 119 is 1290, which
  // gives 1290 - 1280 + 1792 = 1802.
  EXPECT_EQ(samples[60], 60 * 2560 / 119 - 1280 + 1792);
}

// ---- Solar sensor ----

struct SolarOnPort {
  GbaSolarSensor solar;
  gba::GpioPort port;
  // Configuring prints a line, which is captured for the tests to compare. Environment settings
  // must therefore exist before this object is built, and no other stdout capture may be open.
  explicit SolarOnPort(bool requested = true) {
    testing::internal::CaptureStdout();
    solar.configure(requested);
    printed = testing::internal::GetCapturedStdout();
    port.attach(&solar);
    port.write(0xC8, 1);
    port.write(0xC6, 0b0111);  // pin 3 is the sensor's
  }
  // Pulses pin 1 with the clock low. This zeroes the counter and takes the threshold from the
  // current light level, so level_source has to be set before the call.
  void reset() {
    port.write(0xC4, 0b0010);
    port.write(0xC4, 0b0000);
  }
  // One rising edge of pin 0, which adds one to the counter while pin 2 is low.
  void pulse() {
    port.write(0xC4, 0b0001);
    port.write(0xC4, 0b0000);
  }
  // Reads 1 once the counter has reached the threshold. A pin that nobody drives reads 0.
  int out() { return static_cast<int>((port.read(0xC4) >> 3) & 1); }
  std::string printed;
};

TEST(Solar, PinnedLevelSetsTheThreshold) {
  ScopedEnv f("RECOMP_SOLAR_FIXED", "200");
  SolarOnPort s;
  EXPECT_EQ(s.printed, "solar_sensor=ENABLED (RECOMP_SOLAR_FIXED pinned)\n");
  s.solar.level_source = [] { return 10; };  // a pinned level wins
  s.reset();
  EXPECT_EQ(s.solar.threshold, 55);
  for (int i = 0; i < 54; ++i) s.pulse();
  EXPECT_EQ(s.out(), 0);
  s.pulse();
  EXPECT_EQ(s.out(), 1);
}

TEST(Solar, LevelSources) {
  struct Case {
    const char* fixed;
    bool has_source;
    int source_level;
    // More light means a lower threshold, the complement of the level in 8 bits: level 100 gives
    // 155, and 0x1C8 gives 0x37.
    uint8_t threshold;
  } cases[] = {
      {nullptr, false, 0, 0},        // no level at all: full light
      {nullptr, true, 0, 255},       // dark
      {nullptr, true, 255, 0},
      {nullptr, true, 0x1C8, 0x37},  // only the low 8 bits of the complement
      {"0x10", true, 0, 0xEF},       // base prefixes
      {"256", true, 100, 155},       // out of range: ignored
      {"-1", true, 100, 155},
      {"dim", true, 100, 155},
  };
  for (const auto& c : cases) {
    ScopedEnv f("RECOMP_SOLAR_FIXED", c.fixed);
    SolarOnPort s;
    if (c.has_source) s.solar.level_source = [&c] { return c.source_level; };
    s.reset();
    EXPECT_EQ(s.solar.threshold, c.threshold) << (c.fixed ? c.fixed : "-") << " " << c.source_level;
    // With a threshold of 0 the output is high right after the reset, without a single pulse.
    if (c.threshold == 0) {
      EXPECT_EQ(s.out(), 1);
    }
  }
}

TEST(Solar, DeselectedSensorNeitherDrivesNorCounts) {
  SolarOnPort s;
  s.reset();
  for (int i = 0; i < 3; ++i) s.pulse();
  EXPECT_EQ(s.solar.counter, 3);
  // Pin 2 high deselects the sensor. With no level source the threshold is 0 and the output would
  // be high, so the 0 read below comes from the pin no longer being driven.
  s.port.write(0xC4, 0b0100);
  EXPECT_EQ(s.solar.read_pin(3), -1);
  EXPECT_EQ(s.out(), 0);
  for (int i = 0; i < 5; ++i) {
    s.port.write(0xC4, 0b0101);
    s.port.write(0xC4, 0b0100);
  }
  EXPECT_EQ(s.solar.counter, 3);
  EXPECT_EQ(s.solar.read_pin(0), -1);
}

TEST(Solar, CounterWrapsAt4096AndResetCountsAHighClock) {
  SolarOnPort s;
  s.solar.level_source = [] { return 0; };
  s.reset();
  // 4095 is the largest 12-bit count, so one more pulse brings it back to 0.
  for (int i = 0; i < 4095; ++i) s.pulse();
  EXPECT_EQ(s.solar.counter, 4095);
  s.pulse();
  EXPECT_EQ(s.solar.counter, 0);
  // Reset with the clock high: the first high clock after it counts.
  s.port.write(0xC4, 0b0011);
  EXPECT_EQ(s.solar.counter, 1);
  s.port.write(0xC4, 0b0001);  // still high: no edge
  EXPECT_EQ(s.solar.counter, 1);
}

TEST(Solar, OffSwitchWinsOverTheRequest) {
  {
    // The inner block ends this setting before the next sensor is built, which must be enabled
    // again.
    ScopedEnv off("RECOMP_SOLAR_OFF", "");
    SolarOnPort s(true);
    EXPECT_FALSE(s.solar.enabled());
    EXPECT_EQ(s.printed, "");
  }
  SolarOnPort plain(true);
  EXPECT_TRUE(plain.solar.enabled());
  EXPECT_EQ(plain.printed, "solar_sensor=ENABLED\n");
  SolarOnPort unasked(false);
  EXPECT_FALSE(unasked.solar.enabled());
  EXPECT_EQ(unasked.printed, "");
}

// ---- Wiring ----

TEST(CartridgeDevices, AttachOrderAndLevelSource) {
  std::vector<uint8_t> rom = rom_with_code("RZWE", 0x400);
  const char id[] = "SIIRTC_V";
  // The eight characters go in without their terminator and at an odd offset, so the search for
  // them cannot rely on word alignment.
  for (int i = 0; i < 8; ++i) rom[0x301 + i] = static_cast<uint8_t>(id[i]);
  auto bus = std::make_unique<gba::GbaBus>();
  testing::internal::CaptureStdout();
  gba::configure_cartridge_devices(*bus, rom.data(), rom.size(), true, {});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "solar_sensor=ENABLED\n");
  // Stops the test here on a wrong count, because the next lines index the array.
  ASSERT_EQ(bus->gpio.device_count, 3);
  EXPECT_EQ(bus->gpio.devices[0], &bus->rtc);
  EXPECT_EQ(bus->gpio.devices[1], &bus->gyro);
  EXPECT_EQ(bus->gpio.devices[2], &bus->solar);
  EXPECT_TRUE(bus->rtc.enabled());
  EXPECT_TRUE(bus->gyro.enabled());
  // Calling an empty std::function throws, so the test stops first if none was set.
  ASSERT_TRUE(bus->solar.level_source);
  EXPECT_EQ(bus->solar.level_source(), 0);  // no level function: dark

  auto lit = std::make_unique<gba::GbaBus>();
  testing::internal::CaptureStdout();
  gba::configure_cartridge_devices(*lit, rom.data(), rom.size(), true, [] { return gba::solar_level_of_step(4); });
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(lit->solar.level_source(), 31);

  // One level for each step from 0 to 8. Steps outside that range take the nearest end, so 12
  // gives 159.
  const int steps[] = {0, 8, 16, 24, 31, 63, 95, 127, 159};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(gba::solar_level_of_step(i), steps[i]);
  EXPECT_EQ(gba::solar_level_of_step(-3), 0);
  EXPECT_EQ(gba::solar_level_of_step(12), 159);
}

}  // namespace
