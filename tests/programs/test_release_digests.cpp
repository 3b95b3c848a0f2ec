// The digests configure works out for the release programs
// (cmake/ReleaseDigests.cmake, run here in its script mode): a release's
// SHA-1 from its image unless one is given, the USA image's MD5 for the
// achievements unless one is given, bad or missing inputs refused, and the
// header and the image stamps rewritten only when what they say changes.
// Expected digests come from sha1sum and md5sum.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ReleaseDigests : public ::testing::Test {
 protected:
  // Runs the script; its status, and the header's text (empty when none).
  int configure(const std::vector<std::string>& definitions, std::string* output = nullptr) {
    std::vector<std::string> argv = {ASHGROVE_CMAKE, "-DOUT=" + header_, "-DSTAMP_DIR=" + folder_.path()};
    argv.insert(argv.end(), definitions.begin(), definitions.end());
    argv.push_back("-P");
    argv.push_back(std::string(ASHGROVE_SOURCE_DIR) + "/cmake/ReleaseDigests.cmake");
    const test_support::ProgramRun r = test_support::run_program(argv, {}, folder_.path());
    if (output) *output = r.out + r.err;
    return r.exit_code;
  }
  std::string header() const { return fs::exists(header_) ? folder_.read_text("release_digests.h") : ""; }
  // The first word sha1sum or md5sum prints for a file.
  std::string tool_digest(const char* tool, const std::string& path) {
    const test_support::ProgramRun r = test_support::run_program({tool, path}, {}, folder_.path());
    return r.out.substr(0, r.out.find(' '));
  }
  static std::string defines(const std::string& usa, const std::string& jp, const std::string& md5) {
    return "#define ASHGROVE_ROM_SHA1_USA \"" + usa + "\"\n#define ASHGROVE_ROM_SHA1_JP \"" + jp +
           "\"\n#define ASHGROVE_CHEEVOS_GAME_MD5 \"" + md5 + "\"\n";
  }

  TempFolder folder_;
  const std::string header_ = folder_.file("release_digests.h");
};

TEST_F(ReleaseDigests, EachReleaseIsKnownByItsImageUnlessADigestIsGiven) {
  const std::string usa = folder_.write_text("usa.gba", "the USA cartridge");
  const std::string jp = folder_.write_text("jp.gba", "the Japanese cartridge");
  const std::string usa_sha1 = tool_digest("/usr/bin/sha1sum", usa);
  const std::string jp_sha1 = tool_digest("/usr/bin/sha1sum", jp);
  const std::string usa_md5 = tool_digest("/usr/bin/md5sum", usa);
  ASSERT_EQ(usa_sha1.size(), 40u);
  ASSERT_EQ(usa_md5.size(), 32u);
  const std::string given_sha1(40, 'a'), given_md5(32, 'b');
  struct Case {
    const char* what;
    std::vector<std::string> definitions;
    std::string expected;
  };
  const Case cases[] = {
      {"no image", {}, defines("", "", "")},
      {"both images", {"-DROM_USA=" + usa, "-DROM_JP=" + jp}, defines(usa_sha1, jp_sha1, usa_md5)},
      {"given digests win, lowercased",
       {"-DROM_USA=" + usa, "-DSHA1_USA=" + std::string(40, 'A'), "-DMD5=" + std::string(32, 'B')},
       defines(given_sha1, "", given_md5)},
      {"a digest without its image", {"-DSHA1_JP=" + given_sha1}, defines("", given_sha1, "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string output;
    ASSERT_EQ(configure(c.definitions, &output), 0) << output;
    const std::string text = header();
    EXPECT_NE(text.find("#pragma once\n" + c.expected), std::string::npos) << text;
  }
}

TEST_F(ReleaseDigests, BadInputsStopTheConfigure) {
  const std::string usa = folder_.write_text("usa.gba", "x");
  struct Case {
    std::vector<std::string> definitions;
    std::string message;
  };
  const Case cases[] = {
      {{"-DROM_USA=" + folder_.file("missing.gba")},
       "ASHGROVE_ROM_USA: no cartridge image at " + folder_.file("missing.gba")},
      {{"-DROM_JP=" + folder_.path()}, "ASHGROVE_ROM_JP: no cartridge image at " + folder_.path()},
      {{"-DSHA1_USA=1234"}, "ASHGROVE_ROM_SHA1_USA must be 40 hexadecimal digits, not \"1234\""},
      {{"-DSHA1_JP=" + std::string(40, 'g')}, "ASHGROVE_ROM_SHA1_JP must be 40 hexadecimal digits"},
      {{"-DROM_USA=" + usa, "-DMD5=" + std::string(31, '0')},
       "ASHGROVE_CHEEVOS_GAME_MD5 must be 32 hexadecimal digits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::string output;
    EXPECT_NE(configure(c.definitions, &output), 0);
    std::string flat;  // CMake wraps its messages
    for (char ch : output) {
      if (ch == '\n') continue;
      if (ch == ' ' && !flat.empty() && flat.back() == ' ') continue;
      flat += ch;
    }
    EXPECT_NE(flat.find(c.message), std::string::npos) << output;
  }
}

// What depends on the header or on an image's stamp is rebuilt only when
// the text changes, and always when the image's bytes change, whatever the
// new file's time.
TEST_F(ReleaseDigests, HeaderAndStampsChangeOnlyWithWhatTheySay) {
  const std::string usa = folder_.write_text("usa.gba", "first dump");
  ASSERT_EQ(configure({"-DROM_USA=" + usa}), 0);
  const std::string stamp = folder_.file("usa_image.sha1");
  ASSERT_TRUE(fs::exists(stamp));
  EXPECT_EQ(folder_.read_text("usa_image.sha1"), tool_digest("/usr/bin/sha1sum", usa) + "\n");
  const auto header_time = fs::last_write_time(header_);
  const auto stamp_time = fs::last_write_time(stamp);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(configure({"-DROM_USA=" + usa}), 0);
  EXPECT_EQ(fs::last_write_time(header_), header_time) << "same images, same header";
  EXPECT_EQ(fs::last_write_time(stamp), stamp_time);

  // A new dump copied in with an old time.
  folder_.write_text("usa.gba", "second dump");
  fs::last_write_time(usa, stamp_time - std::chrono::hours(24));
  ASSERT_EQ(configure({"-DROM_USA=" + usa}), 0);
  EXPECT_EQ(folder_.read_text("usa_image.sha1"), tool_digest("/usr/bin/sha1sum", usa) + "\n");
  EXPECT_NE(fs::last_write_time(stamp), stamp_time);
  EXPECT_NE(header().find(tool_digest("/usr/bin/md5sum", usa)), std::string::npos);
}

// The configure a player's build runs (scripts/run.sh passes the image):
// the whole tree configured with a cartridge of ours as ASHGROVE_ROM_USA,
// tests and benchmarks off, nothing built. The header holds its digests,
// both programs compile it, and the USA release's generated code is made
// from that image and depends on its stamp, so that a configure with new
// bytes in the same file regenerates it.
TEST_F(ReleaseDigests, AConfigureWithTheCartridgeMakesTheProgramsFromIt) {
  const std::string cartridge = folder_.file("cartridge.gba");
  fs::copy_file(std::string(ASHGROVE_ROM_DIR) + "/halt_each_frame.gba", cartridge);
  const std::string build = folder_.file("build");
  auto configure_tree = [&](std::vector<std::string> definitions) {
    std::vector<std::string> argv = {ASHGROVE_CMAKE, "-S", ASHGROVE_SOURCE_DIR, "-B", build, "-G", "Ninja",
                                     "-DASHGROVE_TESTS=OFF", "-DASHGROVE_BENCH=OFF"};
    argv.insert(argv.end(), definitions.begin(), definitions.end());
    const test_support::ProgramRun r = test_support::run_program(argv, {}, folder_.path());
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    return r.out;
  };
  const std::string said = configure_tree({"-DASHGROVE_ROM_USA=" + cartridge});
  const std::string sha1 = tool_digest("/usr/bin/sha1sum", cartridge);
  EXPECT_NE(said.find("-- Release USA: cartridge SHA-1 " + sha1 + " (" + cartridge + ")\n"), std::string::npos) << said;
  const std::string digests = build + "/generated/release/release_digests.h";
  const std::string text = read_file(digests);
  EXPECT_NE(text.find(defines(sha1, "", tool_digest("/usr/bin/md5sum", cartridge))), std::string::npos) << text;
  const std::string ninja = read_file(build + "/build.ninja");
  for (const char* program : {"AshgroveRecomp", "AshgroveRecomp-jp"})
    EXPECT_NE(ninja.find(std::string("src/programs/CMakeFiles/") + program + ".dir/release_digests.cpp.o:"),
              std::string::npos)
        << program;
  const size_t generation = ninja.find("build generated/usa/usa_table.cpp ");
  ASSERT_NE(generation, std::string::npos);
  const std::string rule = ninja.substr(generation, ninja.find('\n', generation) - generation);
  EXPECT_NE(rule.find(" " + cartridge + " "), std::string::npos) << rule;
  EXPECT_NE(rule.find(" generated/release/usa_image.sha1 "), std::string::npos) << rule;

  // New bytes at the same path, older than the old ones: the stamp moves.
  const std::string stamp = build + "/generated/release/usa_image.sha1";
  const auto stamp_time = fs::last_write_time(stamp);
  {
    std::vector<uint8_t> bytes(512, 0x5A);
    std::FILE* f = std::fopen(cartridge.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  fs::last_write_time(cartridge, stamp_time - std::chrono::hours(24));
  configure_tree({});
  EXPECT_EQ(read_file(stamp), tool_digest("/usr/bin/sha1sum", cartridge) + "\n");
  EXPECT_NE(fs::last_write_time(stamp), stamp_time);
}

}  // namespace
