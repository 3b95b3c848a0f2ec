#include <gtest/gtest.h>

#include <vector>

#include "console/gpio.h"

namespace {

// A device that drives fixed levels and records the pin writes it sees.
class FakeDevice : public gba::GpioDevice {
 public:
  FakeDevice(bool on, std::vector<int> levels) : on_(on), levels_(std::move(levels)) {}
  bool enabled() const override { return on_; }
  void write_pins(uint8_t pins) override { writes.push_back(pins); }
  int read_pin(int pin) override { return levels_[pin]; }
  std::vector<uint8_t> writes;

 private:
  bool on_;
  std::vector<int> levels_;
};

TEST(GpioPort, AttachIgnoresNullDuplicatesAndAFifthDevice) {
  gba::GpioPort port;
  FakeDevice a(false, {-1, -1, -1, -1}), b(false, {-1, -1, -1, -1}), c(false, {-1, -1, -1, -1}),
      d(false, {-1, -1, -1, -1}), e(true, {-1, -1, -1, -1});
  port.attach(nullptr);
  port.attach(&a);
  port.attach(&a);
  port.attach(&b);
  port.attach(&c);
  port.attach(&d);
  port.attach(&e);
  EXPECT_EQ(port.device_count, 4);
  EXPECT_FALSE(port.any_enabled());  // the enabled fifth device never joined
}

TEST(GpioPort, InputsComeFromFirstEnabledDriverOnInputPins) {
  gba::GpioPort port;
  FakeDevice off(false, {1, 1, 1, 1});
  FakeDevice first(true, {-1, 1, 0, -1});
  FakeDevice second(true, {1, 0, 1, -1});
  port.attach(&off);
  port.attach(&first);
  port.attach(&second);
  EXPECT_TRUE(port.any_enabled());

  EXPECT_EQ(port.read(0xC4), 0u);  // reads are off until the control register allows them
  port.write(0xC8, 1);
  port.write(0xC6, 0b0100);  // pin 2 driven by the game
  port.write(0xC4, 0xFF);
  // pin 0: second device (first does not drive it) = 1; pin 1: first = 1;
  // pin 2: output, data bit 1; pin 3: nobody drives = 0.
  EXPECT_EQ(port.pin_input, 0b0011);
  EXPECT_EQ(port.read(0xC4), 0b0111u);
  EXPECT_EQ(port.read(0xC6), 0b0100u);
  EXPECT_EQ(port.read(0xC8), 1u);
  for (uint32_t odd : {0xC5u, 0xC7u, 0xC9u}) EXPECT_EQ(port.read(odd), 0u);
  // Only enabled devices see pin writes, with all four bits as written.
  EXPECT_TRUE(off.writes.empty());
  ASSERT_EQ(first.writes.size(), 1u);
  EXPECT_EQ(first.writes[0], 0xF);
  port.write(0xC8, 0);
  EXPECT_EQ(port.read(0xC6), 0u);
}

TEST(GpioPort, WindowByWidth) {
  struct Case {
    uint32_t offset, width;
    bool inside;
  };
  const Case cases[] = {{0xC3, 1, false}, {0xC4, 1, true},  {0xC9, 1, true},  {0xCA, 1, false},
                        {0xC8, 2, true},  {0xC9, 2, false}, {0xC6, 4, true},  {0xC7, 4, false},
                        {0xC4, 4, true},  {0xC2, 4, false}, {0x10000C4, 1, false}};
  for (const Case& c : cases)
    EXPECT_EQ(gba::GpioPort::in_window(c.offset, c.width), c.inside) << std::hex << c.offset << " w" << c.width;
}

}  // namespace
