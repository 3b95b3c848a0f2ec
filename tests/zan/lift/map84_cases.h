// Map 84's choice between its regular record and the stairs record, written
// once for both programs: each passes the EWRAM place of the game pointer
// its release reads and the place the other release reads.
#pragma once
#include "model_fixture.h"

namespace model_test {

// A regular map-84 record of 8354 faces whose last four (part 4, flags
// 0x8040) are the ones the stairs record leaves out.
struct Map84Models {
  SyntheticModel model{84};
  const zan::ModelRecord* regular = nullptr;
  zan::ModelRecord stairs{};
  Map84Models() {
    const uint16_t a = model.vertex({0, 96, 160}, {1, 0, 0});
    const uint16_t b = model.vertex({0, 496, 160}, {1, 0, 0});
    const uint16_t c = model.vertex({0, 496, 288}, {1, 0, 0});
    for (int i = 0; i < 8350; ++i) model.face(a, b, c, static_cast<uint8_t>(i % 4), 0x9041);
    for (int i = 0; i < 4; ++i) model.face(a, b, c, 4, 0x8040);
    regular = model.record();
    stairs = *regular;
    stairs.face_count = zan::kMap84StairsFaceCount;
  }
};

// The game pointer aims at a u16: 0x30DE keeps the regular record.
inline void aim_pointer(std::vector<uint8_t>& ewram, uint32_t word_at, uint16_t value) {
  put32(ewram, word_at, 0x02010000u);
  put16(ewram, 0x10000u + 0x2838u, value);
}

inline void check_map84_choice(uint32_t word_at, uint32_t other_word_at) {
  Map84Models m;
  TableScope scope({m.regular}, &m.stairs);
  zan::FrameCapture& c = zan::g_frame_capture;
  const auto faces = [] {
    const zan::ModelRecord* r = zan::model_for_map(84);
    return r ? r->face_count : -1;
  };

  capture_map(84);
  EXPECT_EQ(faces(), 8354) << "no fade, a pointer below EWRAM";
  EXPECT_EQ(zan::model_for_map(84), m.regular);

  aim_pointer(c.blocks[0], word_at, 0x1234);
  EXPECT_EQ(faces(), 8350) << "the pointer aims at another layout";
  EXPECT_EQ(zan::model_for_map(84), &m.stairs);
  put16(c.blocks[0], 0x10000u + 0x2838u, 0x30DE);
  EXPECT_EQ(faces(), 8354) << "the open layout";

  struct Fade {
    uint8_t on;
    int32_t level;
    int32_t faces;
  } fades[] = {{1, 16, 8354}, {1, 8, 8354}, {1, 7, 8350}, {1, 5, 8350}, {0, 16, 8350}};
  put16(c.blocks[0], 0x10000u + 0x2838u, 0x0001);
  for (const Fade& f : fades) {
    c.drop_bg2 = f.on;
    c.bg2_alpha = f.level;
    EXPECT_EQ(faces(), f.faces) << "fade " << int(f.on) << " level " << f.level;
  }
  c.drop_bg2 = 0;
  c.bg2_alpha = 16;

  // The other release's place is not read.
  capture_map(84);
  aim_pointer(c.blocks[0], other_word_at, 0x1234);
  EXPECT_EQ(faces(), 8354);

  // The copy must hold the whole word, and the u16 it aims at.
  for (const uint32_t size : {word_at + 3, word_at + 4}) {
    capture_map(84, size);
    put32(c.blocks[0], word_at, 0x02000000u);  // aims at 0x2838, inside the copy
    put16(c.blocks[0], 0x2838, 0x1111);
    EXPECT_EQ(faces(), size == word_at + 4 ? 8350 : 8354) << "copy of " << size << " bytes";
  }
  capture_map(84);
  put32(c.blocks[0], word_at, 0x0203FFFFu);  // aims past the copy
  EXPECT_EQ(faces(), 8354);
  put32(c.blocks[0], word_at, 0x01FFFFFFu);
  EXPECT_EQ(faces(), 8354);

  // Other maps are not affected by the choice.
  aim_pointer(c.blocks[0], word_at, 0x1234);
  EXPECT_EQ(zan::model_for_map(85), nullptr);
  zan::g_use_capture = false;
}

}  // namespace model_test
