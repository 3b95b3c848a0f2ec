// The setup as each of the two programs sees it, alone or with the other
// program beside it: a stand-in program per release (setup_probe.cpp) is
// copied under the program's name into a folder of its own and run there,
// so its own path and its sibling are real files.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/setup_fixture.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using setup_test::Bytes;

enum class Sibling { none, program, folder, link };

// The release number picks the name and the executable, and 1 - release gives the sibling, so it
// has to be 0 or 1.
struct ProgramCase {
  int release;  // which program: 0 AshgroveRecomp, 1 AshgroveRecomp-jp
  Sibling sibling;
};

const char* program_name(int release) { return release == 0 ? "AshgroveRecomp" : "AshgroveRecomp-jp"; }

class Program {
 public:
  // Keeps a reference to the releases, which must therefore outlive the object; in these tests
  // they belong to the fixture.
  Program(ProgramCase c, const setup_test::Releases& releases) : releases_(releases) {
    path_ = bin_.file(program_name(c.release));
    // A hard link is a file of its own name to /proc/self/exe; a copy does
    // the same across file systems.
    const char* probe = c.release == 0 ? SETUP_PROBE_USA : SETUP_PROBE_JP;
    std::error_code ec;
    // The overload with an error code reports a failed link instead of throwing, which leaves room
    // for the copy.
    fs::create_hard_link(probe, path_, ec);
    if (ec) fs::copy_file(probe, path_);
    // The path is worked out even when nothing is put there, so tests can ask for it whatever the
    // case.
    sibling_ = bin_.file(program_name(1 - c.release));
    switch (c.sibling) {
      case Sibling::none: break;
      // The sibling is just a script header, not a working program. That is enough for the program
      // under test to report it as found.
      case Sibling::program: bin_.write_text(program_name(1 - c.release), "#!/bin/sh\n"); break;
      // A folder with the right name must not count as a program: the table expects the other
      // release to be missing here.
      case Sibling::folder: fs::create_directory(sibling_); break;
      case Sibling::link:
        bin_.write_text("elsewhere", "#!/bin/sh\n");
        // A link to a file does count, and the child is expected to report the link's own path,
        // not the path of the file it leads to.
        fs::create_symlink(bin_.file("elsewhere"), sibling_);
        break;
    }
  }

  const std::string& path() const { return path_; }
  const std::string& sibling() const { return sibling_; }

  // `known` says which releases' digests the program was built with.
  std::map<std::string, std::string> run(const std::string& data, const std::vector<std::string>& command,
                                         std::array<bool, 2> known = {true, true}) const {
    // The order is fixed: program, data folder, USA digest, Japanese digest, BIOS digest, then the
    // command. An unknown release still takes up its argument, so the later ones do not shift. The
    // Japanese digest is passed in upper case, so the tests that accept that image also show that
    // the case of the digits does not matter.
    std::vector<std::string> argv = {path_, data, known[0] ? setup_test::digest(releases_.usa_rom) : "",
                                     known[1] ? setup_test::upper(setup_test::digest(releases_.japan_rom)) : "",
                                     setup_test::digest(releases_.bios)};
    argv.insert(argv.end(), command.begin(), command.end());
    std::string output, error;
    // Starts at -1, so a run that never reports an exit status cannot pass for a success.
    int status = -1;
    EXPECT_TRUE(platform::run_process_capture(argv, &output, &status, &error)) << error;
    EXPECT_EQ(status, 0) << output;
    std::map<std::string, std::string> values;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      // Splits at the first equals sign, so a value may hold more of them. The refusals that quote
      // ASHGROVE_ROM_USA=/path/to/cartridge.gba rely on this. Lines without the sign are skipped.
      const size_t eq = line.find('=');
      if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
  }

 private:
  const setup_test::Releases& releases_;
  TempFolder bin_;
  std::string path_;
  std::string sibling_;
};

class SetupPrograms : public ::testing::Test {
 protected:
  std::string source(const std::string& name, const Bytes& bytes) { return downloads_.write(name, bytes); }
  // Creates the parent folders first, since japan/vardun.gba has one of its own. The stream is a
  // temporary that closes at the end of the statement, so the file is complete before a child
  // starts.
  static void put(const std::string& path, const Bytes& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // A file that cannot be opened reads as no bytes, so comparing the result with an image also
  // checks that the file is there.
  static Bytes read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  const Bytes& rom_of(int release) const { return release == 0 ? releases_.usa_rom : releases_.japan_rom; }

  setup_test::Releases releases_;
  TempFolder downloads_;
};

// The ROM chooser's title follows from the search: a program alone names its own release, and one
// with a sibling names both. The title is then the same from either side.
TEST_F(SetupPrograms, EachProgramFindsItselfAndItsSibling) {
  struct Case {
    ProgramCase program;
    bool other_found;
    const char* rom_title;
  };
  const Case cases[] = {
      {{0, Sibling::none}, false, "Select the game's ROM (Orvanne: The Ashgrove, USA)"},
      {{0, Sibling::program}, true, "Select the game's ROM (Orvanne: The Ashgrove, USA or Japan)"},
      {{0, Sibling::folder}, false, "Select the game's ROM (Orvanne: The Ashgrove, USA)"},
      {{0, Sibling::link}, true, "Select the game's ROM (Orvanne: The Ashgrove, USA or Japan)"},
      {{1, Sibling::none}, false, "Select the game's ROM (Orvanne Merrow: The Ashgrove, Japan)"},
      {{1, Sibling::program}, true, "Select the game's ROM (Orvanne: The Ashgrove, USA or Japan)"},
  };
  for (const Case& c : cases) {
    const Program program(c.program, releases_);
    TempFolder data;
    auto out = program.run(data.path(), {"paths"});
    const int mine = c.program.release;
    const char* own_key = mine == 0 ? "usa" : "japan";
    const char* other_key = mine == 0 ? "japan" : "usa";
    SCOPED_TRACE(std::string(program_name(mine)) + " sibling " + std::to_string(int(c.program.sibling)));
    EXPECT_EQ(out["own"], program.path());
    EXPECT_EQ(out[own_key], program.path());
    // A key the child did not print reads as empty from the map, the same as a key printed without
    // a value.
    EXPECT_EQ(out[other_key], c.other_found ? program.sibling() : "");
    EXPECT_EQ(out["rom_title"], c.rom_title);
  }
}

// Alone, a program takes its own release's image and refuses the other by name; with its sibling
// it takes either. An image of neither release gets a message naming the versions that would do.
TEST_F(SetupPrograms, PickedRomsInBothPrograms) {
  enum Image { usa, japan, neither };
  struct Case {
    int program;
    bool two;
    Image image;
    const char* message;  // empty: accepted
  };
  const Case cases[] = {
      {0, false, neither, "Wrong file: not this game's ROM (the USA version is needed)."},
      {1, false, neither, "Wrong file: not this game's ROM (the Japanese version is needed)."},
      {0, true, neither, "Wrong file: not the game's ROM (the USA or the Japanese version is needed)."},
      {1, true, neither, "Wrong file: not the game's ROM (the USA or the Japanese version is needed)."},
      {0, false, japan, "That is Orvanne Merrow: The Ashgrove (Japan): this download plays only the USA version."},
      {1, false, usa, "That is Orvanne: The Ashgrove: this download plays only the Japanese version."},
      {0, false, usa, ""},
      {1, false, japan, ""},
      {0, true, japan, ""},
      {1, true, usa, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(program_name(c.program)) + (c.two ? " with" : " without") + " sibling, image " +
                 std::to_string(int(c.image)));
    const Program program({c.program, c.two ? Sibling::program : Sibling::none}, releases_);
    TempFolder data;
    const Bytes& bytes = c.image == usa ? releases_.usa_rom : c.image == japan ? releases_.japan_rom : releases_.other_rom;
    // The number after pick is the kind of file asked for: 0 is the ROM here, and the mod test
    // below uses 2.
    auto out = program.run(data.path(), {"pick", "0", source("picked.gba", bytes)});
    EXPECT_EQ(out["message"], c.message);
    EXPECT_EQ(out["program_count"], c.two ? "2" : "1");
    const std::string usa_rom = data.path() + "/vardun.gba";
    const std::string japan_rom = data.path() + "/japan/vardun.gba";
    // A refusal keeps the kind that was picked, stays on the program's own release and installs
    // nothing in either place.
    if (*c.message) {
      EXPECT_EQ(out["pick_kind"], "0");
      // The program's number is also the number of its release, so it can be compared with the
      // region directly.
      EXPECT_EQ(out["region"], std::to_string(c.program));
      EXPECT_FALSE(setup_test::exists(usa_rom));
      EXPECT_FALSE(setup_test::exists(japan_rom));
    } else {
      // Copied to the folder of the release it belongs to, which becomes current.
      const int release = c.image == usa ? 0 : 1;
      // After a success no pick is left marked as failed, which the child reports as -1.
      EXPECT_EQ(out["pick_kind"], "-1");
      EXPECT_EQ(out["region"], std::to_string(release));
      EXPECT_EQ(read(release == 0 ? usa_rom : japan_rom), bytes);
      EXPECT_FALSE(setup_test::exists(release == 0 ? japan_rom : usa_rom));
    }
    // Holds for accepted and refused files alike: no partial copy may stay behind in the data
    // folder.
    EXPECT_EQ(setup_test::part_files(data.path()), std::vector<std::string>{});
  }
}

// A drop does not say what the file is meant to be, so the program has to find out. It answers
// with the kind it installed, 0 for a ROM, or with -1 and a sentence listing what it would take.
TEST_F(SetupPrograms, DroppedFilesInBothPrograms) {
  const std::string two_programs =
      " is not the game's ROM (the USA or the Japanese version), the GBA BIOS or a mod (.ips, .ups, .bps).";
  struct Case {
    int program;
    bool two;
    const char* name;
    // For an accepted image this number is also the release expected to become current, and it
    // decides the folder that is read back.
    int image;  // 0 USA, 1 Japanese, 2 neither
    int kind;
    std::string message;
  };
  const Case cases[] = {
      {0, false, "notes.txt", 2, -1,
       "notes.txt is not this game's ROM (the USA version), the GBA BIOS or a mod (.ips, .ups, .bps)."},
      {1, false, "notes.txt", 2, -1,
       "notes.txt is not this game's ROM (the Japanese version), the GBA BIOS or a mod (.ips, .ups, .bps)."},
      {0, true, "notes.txt", 2, -1, "notes.txt" + two_programs},
      {1, true, "notes.txt", 2, -1, "notes.txt" + two_programs},
      // The other release's image with its program missing is no ROM to a
      // drop, and ".gba" is no mod: the sentence, not "That is ...".
      {0, false, "other.gba", 1, -1,
       "other.gba is not this game's ROM (the USA version), the GBA BIOS or a mod (.ips, .ups, .bps)."},
      {1, false, "other.gba", 0, -1,
       "other.gba is not this game's ROM (the Japanese version), the GBA BIOS or a mod (.ips, .ups, .bps)."},
      {1, false, "own.gba", 1, 0, ""},
      {0, true, "other.gba", 1, 0, ""},
      {1, true, "other.gba", 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(program_name(c.program)) + (c.two ? " with" : " without") + " sibling, " + c.name);
    const Program program({c.program, c.two ? Sibling::program : Sibling::none}, releases_);
    TempFolder data;
    const Bytes& bytes = c.image == 0 ? releases_.usa_rom : c.image == 1 ? releases_.japan_rom : releases_.other_rom;
    auto out = program.run(data.path(), {"drop", source(c.name, bytes)});
    EXPECT_EQ(out["kind"], std::to_string(c.kind));
    EXPECT_EQ(out["message"], c.message);
    if (c.kind == 0) {
      EXPECT_EQ(read(data.path() + (c.image == 0 ? "/vardun.gba" : "/japan/vardun.gba")), bytes);
      EXPECT_EQ(out["region"], std::to_string(c.image));
    } else {
      // The whole folder is listed, so a refused drop may not leave even a part of a copy.
      EXPECT_EQ(setup_test::names_in(data.path()), std::vector<std::string>{});
    }
  }
}

// A program built with its own release's digest refuses an image of
// neither release as the wrong file, and names the command that builds the
// other release when its program beside it was built without that one's
// digest (was: "made without the game's cartridge" for the other release).
// Only a program without its own release's digest says it was made
// without the cartridge.
TEST_F(SetupPrograms, RefusalsOfAProgramBuiltWithoutSomeDigests) {
  const std::string usa_build = "ASHGROVE_ROM_USA=/path/to/cartridge.gba scripts/run.sh";
  const std::string japan_build = "ASHGROVE_ROM_JP=/path/to/cartridge.gba scripts/run.sh";
  const std::string either = "Wrong file: not the game's ROM (the USA or the Japanese version is needed).";
  const std::string drop_either =
      "notes.gba is not the game's ROM (the USA or the Japanese version), the GBA BIOS or a mod (.ips, .ups, .bps).";
  struct Case {
    int program;
    bool two;
    // Index 0 stands for the USA digest and index 1 for the Japanese one, in the order in which
    // run passes them.
    std::array<bool, 2> known;
    std::string picked;
    std::string dropped;
  };
  // The program's own digest is looked at first. Without it the answer is that the build lacks the
  // cartridge, whatever else is known. With it, the hint on building the other release is added
  // when the sibling exists but its digest is missing; a lone program gets the plain refusal. In
  // the rows without the own digest, the version is named when there is a sibling and left out
  // when there is none.
  const Case cases[] = {
      {0, true, {true, false}, either + " The Japanese version is recognised once the programs are built from it: " +
                                   japan_build,
       drop_either + " The Japanese version is recognised once the programs are built from it: " + japan_build},
      {1, true, {false, true}, either + " The USA version is recognised once the programs are built from it: " +
                                   usa_build,
       drop_either + " The USA version is recognised once the programs are built from it: " + usa_build},
      {0, false, {true, false}, "Wrong file: not this game's ROM (the USA version is needed).",
       "notes.gba is not this game's ROM (the USA version), the GBA BIOS or a mod (.ips, .ups, .bps)."},
      {0, true, {false, false},
       "This build was made without the game's cartridge (the USA version), so it cannot recognise yours. Build it "
       "from your cartridge: " + usa_build,
       "notes.gba: This build was made without the game's cartridge (the USA version), so it cannot recognise "
       "yours. Build it from your cartridge: " + usa_build},
      {0, true, {false, true},
       "This build was made without the game's cartridge (the USA version), so it cannot recognise yours. Build it "
       "from your cartridge: " + usa_build,
       "notes.gba: This build was made without the game's cartridge (the USA version), so it cannot recognise "
       "yours. Build it from your cartridge: " + usa_build},
      {1, false, {true, false},
       "This build was made without the game's cartridge, so it cannot recognise yours. Build it from your "
       "cartridge: " + japan_build,
       "notes.gba: This build was made without the game's cartridge, so it cannot recognise yours. Build it from "
       "your cartridge: " + japan_build},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(program_name(c.program)) + (c.two ? " with" : " without") + " sibling, knows " +
                 (c.known[0] ? "USA " : "") + (c.known[1] ? "Japan" : ""));
    const Program program({c.program, c.two ? Sibling::program : Sibling::none}, releases_);
    TempFolder data;
    const std::string file = source("notes.gba", releases_.other_rom);
    // The pick and the drop share one data folder. That works because both are refused, and the
    // listing at the end covers what either might have left.
    auto picked = program.run(data.path(), {"pick", "0", file}, c.known);
    EXPECT_EQ(picked["message"], c.picked);
    EXPECT_EQ(picked["pick_kind"], "0");
    auto dropped = program.run(data.path(), {"drop", file}, c.known);
    EXPECT_EQ(dropped["kind"], "-1");
    EXPECT_EQ(dropped["message"], c.dropped);
    EXPECT_EQ(setup_test::names_in(data.path()), std::vector<std::string>{});
  }
  // The image of the release whose digest the program knows is taken.
  const Program usa({0, Sibling::program}, releases_);
  TempFolder data;
  // A missing Japanese digest must not get in the way of the USA image: the same program that adds
  // the hint above installs this one.
  auto taken = usa.run(data.path(), {"pick", "0", source("mine.gba", releases_.usa_rom)}, {true, false});
  EXPECT_EQ(taken["message"], "");
  EXPECT_EQ(read(data.path() + "/vardun.gba"), releases_.usa_rom);
}

TEST_F(SetupPrograms, ChosenReleaseInBothPrograms) {
  struct Case {
    int program;
    bool two;
    const char* cfg;  // null: no game.cfg
    bool usa_rom;
    bool japan_rom;
    // The value -1 means that nothing can be played, as when the Japanese program stands alone and
    // just the USA ROM is there. With its sibling, the same folder gives 0.
    int region;
  };
  const Case cases[] = {
      // Without a word in game.cfg, each program tries its own release first.
      {1, false, nullptr, true, true, 1},
      {1, true, nullptr, true, true, 1},
      {0, true, nullptr, true, true, 0},
      {1, true, nullptr, true, false, 0},
      {1, false, nullptr, true, false, -1},
      {1, true, "neither", true, true, 1},
      // game.cfg's word wins when that release is usable, in either program.
      {1, true, "usa\n", true, true, 0},
      {0, true, "japan\r\n", true, true, 1},
      {1, false, "usa\n", true, true, 1},
      {0, false, "japan\n", true, true, 0},
      // The word is compared exactly.
      {0, true, " japan", true, true, 0},
      {1, true, "USA", true, true, 1},
      {0, true, "japan  ", true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(program_name(c.program)) + (c.two ? " with" : " without") + " sibling, cfg " +
                 (c.cfg ? c.cfg : "(none)"));
    const Program program({c.program, c.two ? Sibling::program : Sibling::none}, releases_);
    TempFolder data;
    // A null pointer leaves the file out altogether. The row with an unknown word has a file and
    // expects the same answer as having none.
    if (c.cfg) data.write_text("game.cfg", c.cfg);
    if (c.usa_rom) put(data.path() + "/vardun.gba", releases_.usa_rom);
    if (c.japan_rom) put(data.path() + "/japan/vardun.gba", releases_.japan_rom);
    // Blanks and line ends after the word are ignored, so "japan  " chooses 1. A blank before it
    // or capital letters make it unknown, so " japan" and "USA" fall back to the program's own
    // release.
    EXPECT_EQ(program.run(data.path(), {"choose"})["region"], std::to_string(c.region));
  }
}

TEST_F(SetupPrograms, ModPatchTestRunsOnlyInTheUsaProgramForTheUsaRelease) {
  for (int mine : {0, 1}) {
    SCOPED_TRACE(program_name(mine));
    const Program program({mine, Sibling::program}, releases_);
    TempFolder data;
    // Together with the USA ROM as the sole image, this puts both programs on release 0, so the
    // two runs differ just in which program judges the mod.
    data.write_text("game.cfg", "usa\n");
    put(data.path() + "/vardun.gba", releases_.usa_rom);
    auto out = program.run(data.path(), {"pick", "2", source("broken.ips", setup_test::broken_ips_patch())});
    EXPECT_EQ(out["region"], "0");
    if (mine == 0) {
      // Finding the text at position 0 means that the message starts with it. The reason that
      // follows is left open and is printed if the check fails.
      EXPECT_EQ(out["message"].rfind("That mod can't be played: ", 0), 0u) << out["message"];
      EXPECT_FALSE(setup_test::exists(data.path() + "/mod/broken.ips"));
    } else {
      // The Japanese program's compiled code is not the USA release's: it
      // cannot judge a USA mod, and leaves that to the USA program.
      EXPECT_EQ(out["message"], "");
      EXPECT_EQ(read(data.path() + "/mod/broken.ips"), setup_test::broken_ips_patch());
    }
  }
}

}  // namespace
