// The numbered states of the Japanese build: its caption's name codes and
// their text, and its caption addresses.
#include <regex>

#include "states_fixture.h"
#include "zan/release.h"

namespace {

using states_test::StatesTest;

TEST(StatesJp, TextCodesToUtf8) {
  const struct {
    std::vector<uint16_t> codes;
    const char* text;
  } cases[] = {
      {{14, 0, 185}, "あA"},
      {{0x300}, "<300>"},
      {{4, 93, 94, 174}, "ーぽアヴ"},
      {{15, 59, 60, 68, 69, 89}, "いんぁょがぱ"},
      {{175, 184, 210, 211, 236}, "09Zaz"},
      {{1, 13, 237, 0xFFFF}, "<1><D><ED><FFFF>"},
      {{}, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(zan::text_codes_to_utf8(c.codes.data(), static_cast<int>(c.codes.size())), c.text) << c.text;
}

TEST_F(StatesTest, CaptionNameFromEwram) {
  gba::GbaBus& bus = console();
  uint8_t* name = bus.ewram + zan::rel::kCaptionNameEwram;
  const struct {
    std::vector<uint16_t> codes;  // eight codes, little-endian in EWRAM
    const char* text;
  } cases[] = {
      {{14, 0, 185, 0, 0, 0, 0, 0}, "あA"},
      {{0x300, 0, 0, 0, 0, 0, 0, 0}, "<300>"},
      {{0, 0, 0, 0, 0, 0, 0, 0}, ""},
      {{0, 0, 0, 0, 0, 0, 0, 185}, "A"},
      {{185, 186, 187, 188, 189, 190, 191, 192}, "ABCDEFGH"},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < 8; ++i) {
      name[2 * i] = static_cast<uint8_t>(c.codes[i]);
      name[2 * i + 1] = static_cast<uint8_t>(c.codes[i] >> 8);
    }
    name[16] = 185;  // past the eight codes
    EXPECT_EQ(zan::caption_name(bus.ewram), c.text);
  }

  // The caption written at a save reads this build's addresses.
  bus.ewram[0x1B52] = 33;
  bus.ewram[0x2A700] = 5;
  const std::string p = ask(1, 1);
  zan::states_saved_hook(p.c_str());
  EXPECT_TRUE(std::regex_search(read("0001.txt"), std::regex("^level=33\nname=ABCDEFGH\nmap=5\ntime=")))
      << read("0001.txt");
}

}  // namespace
