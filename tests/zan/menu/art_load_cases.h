// The art record's reading, in both programs: the attempt, the checks and
// their messages, the fallback file and the racing first calls.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "art_image.h"
#include "zan/menu/game_texts.h"

namespace {

using art_test::ArtImage;
using art_test::Options;
namespace rel = zan::rel;

// Runs zan::load_art on made-up cartridge images and compares both the record it returns and the
// exact text it prints to stderr. A case shapes an ArtImage through Options, hands it over with
// art_test::fresh_art, which also gives the loader a new attempt, and then reads the record by
// calling load_art again. Once an image was there the outcome sticks, good or bad, so a second
// image in one case needs fresh_art or load again. The mod name and the game files folder are
// globals that steer the fallback, so they are cleared around the cases.
struct ArtLoad : testing::Test {
  void SetUp() override {
    art_test::g_mod_name = nullptr;
    art_test::g_game_files_folder.clear();
  }
  void TearDown() override {
    // The case's ArtImage was a local of its body and is gone by now, while the record's rom may
    // still point into its bytes.
    art_test::fresh_art(nullptr);
    art_test::g_mod_name = nullptr;
    art_test::g_game_files_folder.clear();
  }
  // load_art's messages for `image`, and the record.
  std::string load(const ArtImage* image) {
    art_test::fresh_art(image);
    // Capturing starts after fresh_art, so the returned text is load_art's alone.
    testing::internal::CaptureStderr();
    zan::load_art();
    return testing::internal::GetCapturedStderr();
  }
};

constexpr const char* kWindowsMoved = "menu: the cartridge's art is not where the menu reads it (the windows' tiles)\n";

TEST_F(ArtLoad, NoImageLeavesTheAttemptForTheFirstFrame) {
  art_test::fresh_art(nullptr);
  // A call with no image must not use up the attempt: the call after publish has no fresh_art
  // before it and still succeeds.
  EXPECT_EQ(zan::load_art().ok, 0);
  ArtImage image;
  image.publish();
  const zan::Art& art = zan::load_art();
  ASSERT_EQ(art.ok, 1);
  // Later calls give the same object, so a caller may keep the reference.
  EXPECT_EQ(&art, &zan::load_art());
  EXPECT_EQ(art.rom, image.bytes.data());
  EXPECT_EQ(art.rom_size, image.bytes.size());
}

TEST_F(ArtLoad, FieldsComeFromTheirPlaces) {
  ArtImage image;
  EXPECT_EQ(load(&image), "");
  const zan::Art& art = zan::load_art();
  ASSERT_EQ(art.ok, 1);
  // The window archive's three entries appended in order.
  ASSERT_EQ(art.window_tiles.size(), 6976u);
  // Byte k belongs to tile k / 32, so 6975 is byte 31 of tile 217, the last one. 2324 and 2325 are
  // neighbours in tile 72, bytes 20 and 21.
  for (uint32_t k : {0u, 2324u, 2325u, 6975u})
    EXPECT_EQ(art.window_tiles[k], art_test::art_byte(art_test::kWindow, k / 32, k % 32)) << k;
  EXPECT_EQ(art.option_tab.size(), 128u);
  EXPECT_EQ(art.bar_icons.size(), 2688u);
  EXPECT_EQ(art.roster_icons.size(), 736u);
  EXPECT_EQ(art.roster_icons[735], art_test::art_byte(art_test::kRoster, 22, 31));
  EXPECT_EQ(art.busy_tiles.size(), 1312u);
  EXPECT_EQ(art.palettes[4 * 16 + 9], art_test::window_colour(4, 9));
  EXPECT_EQ(art.palettes[255], art_test::window_colour(15, 15));
  EXPECT_EQ(art.icon_palettes[3 * 16 + 2], art_test::icon_colour(3, 2));
  EXPECT_EQ(art.cursor_palette[7], art_test::icon_colour(0, 7));
  // Two four-bit palette numbers share a byte, the first in the low half: 10 | 11 << 4 is 0xBA.
  EXPECT_EQ(art.icon_palette_numbers[5], (10 | 11 << 4));
  // Full five-bit channels must reach 0xFF and not stop at 31 * 8 = 0xF8; a lone red 1 gives 0x08.
  EXPECT_EQ(zan::art_colour(0x7FFF), 0xFFFFFFFFu);
  EXPECT_EQ(zan::art_colour(0x0001), 0xFF080000u);
}

// Each check's smallest passing block and one byte less.
TEST_F(ArtLoad, WindowTilesOfOneByteTooFewFailOnceAndForGood) {
  Options small;
  small.window_bytes = 6975;
  ArtImage image(small);
  EXPECT_EQ(load(&image), kWindowsMoved);
  EXPECT_EQ(zan::load_art().ok, 0);
  // The failure is settled, so a second call must neither try again nor repeat the message.
  testing::internal::CaptureStderr();
  EXPECT_EQ(zan::load_art().ok, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(ArtLoad, TheReasonsName) {
  struct Case {
    uint32_t archive;
    const char* reason;
  };
  const Case cases[] = {
      {rel::kArtOptionTab, "the OPTION tab"},
      {rel::kArtRosterIcons, "the roster icons"},
      {rel::kArtBarIcons, "the bar's icons"},
  };
  for (const Case& c : cases) {
    // A new image for each case, so that just one archive is broken and the reason can come from
    // nowhere else.
    ArtImage image;
    image.u8(c.archive, 'B');  // no tag there
    EXPECT_EQ(load(&image),
              std::string("menu: the cartridge's art is not where the menu reads it (") + c.reason + ")\n");
    EXPECT_EQ(zan::load_art().ok, 0) << c.reason;
  }
  // The busy tiles are optional.
  Options no_busy;
  no_busy.busy_bytes = 0;
  ArtImage image(no_busy);
  EXPECT_EQ(load(&image), "");
  EXPECT_EQ(zan::load_art().ok, 1);
  EXPECT_TRUE(zan::load_art().busy_tiles.empty());
}

TEST_F(ArtLoad, BusyTilesAreKeptAbove1311Bytes) {
  // 1312 bytes are 41 tiles of 32. One byte less drops the whole block rather than cutting it, and
  // the load stays good and silent.
  for (uint32_t bytes : {1311u, 1312u}) {
    Options o;
    o.busy_bytes = bytes;
    ArtImage image(o);
    EXPECT_EQ(load(&image), "");
    EXPECT_EQ(zan::load_art().ok, 1);
    EXPECT_EQ(zan::load_art().busy_tiles.size(), bytes == 1312 ? 1312u : 0u);
  }
}

TEST_F(ArtLoad, AModThatMovedTheArtFallsBackToTheCartridgeFile) {
  const std::string folder = std::filesystem::temp_directory_path() / ("art_load_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  art_test::g_game_files_folder = folder;
  art_test::g_mod_name = "moved.bps";
  Options moved;
  moved.window_bytes = 100;
  ArtImage running(moved);

  // No file there.
  EXPECT_EQ(load(&running), "menu: the cartridge's art is not where the menu reads it (the windows' tiles): the mod "
                            "moved it\nmenu: nor in the original ROM (not read)\n");
  EXPECT_EQ(zan::load_art().ok, 0);

  // A file that has the art moved as well.
  {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before load reads it.
    std::ofstream(folder + "/vardun.gba", std::ios::binary)
        .write(reinterpret_cast<const char*>(running.bytes.data()), static_cast<std::streamsize>(running.bytes.size()));
  }
  EXPECT_EQ(load(&running), std::string("menu: the cartridge's art is not where the menu reads it (the windows' "
                                        "tiles): the mod moved it\nmenu: nor in the original ROM (the windows' tiles)\n"));

  // The untouched file: its art, and glyphs read from its bytes.
  ArtImage original;
  // A mark that the running image lacks, to tell below whose bytes rom points at.
  original.u8(rel::kFontGlyphs, 0x5A);
  {
    std::ofstream(folder + "/vardun.gba", std::ios::binary)
        .write(reinterpret_cast<const char*>(original.bytes.data()), static_cast<std::streamsize>(original.bytes.size()));
  }
  EXPECT_EQ(load(&running), "menu: the cartridge's art is not where the menu reads it (the windows' tiles): the mod "
                            "moved it\nmenu: the art and the game options' texts from the original ROM\n");
  const zan::Art& art = zan::load_art();
  ASSERT_EQ(art.ok, 1);
  EXPECT_NE(art.rom, running.bytes.data());
  ASSERT_EQ(art.rom_size, original.bytes.size());
  EXPECT_EQ(art.rom[rel::kFontGlyphs - 0x08000000], 0x5A);
  EXPECT_EQ(art.window_tiles.size(), 6976u);
  EXPECT_EQ(zan::game_text_to_ascii(art.options[0].name), zan::rel::kJapanese ? "<C7><E2><E6><B9>" : "OptA");
  std::filesystem::remove_all(folder);
}

TEST_F(ArtLoad, WithoutAGameFilesFolderThereIsNoFallback) {
  Options moved;
  moved.window_bytes = 6975;
  ArtImage running(moved);
  EXPECT_EQ(load(&running), kWindowsMoved);
}

TEST_F(ArtLoad, RacingFirstCallsReadOnce) {
  Options moved;
  // A failing image is used because failure prints: a second attempt would show as a second line.
  moved.window_bytes = 6975;
  ArtImage image(moved);
  art_test::fresh_art(&image);
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  std::atomic<int> not_ok{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      if (!zan::load_art().ok) ++not_ok;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kWindowsMoved);
  EXPECT_EQ(not_ok.load(), 8);

  ArtImage good;
  art_test::fresh_art(&good);
  // The joined threads must go before the vector is used again, as joining one twice throws.
  threads.clear();
  std::atomic<int> same{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      const zan::Art& art = zan::load_art();
      // A thread let through while another was still filling the record would miss one of these
      // parts.
      if (art.ok && art.window_tiles.size() == 6976 && art.options[11].values.size() == 2) ++same;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(same.load(), 8);
}

}  // namespace
