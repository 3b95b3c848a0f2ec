// Mod-state sidecar files: slot keys and folders, the file format checked
// against an independent CRC, the ".mods"/".bak" generations and the fall
// back to the backup, and every refusal with its message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_folder.h"
#include "tools/mod_state_sidecar.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces any earlier content. The stream closes on return, so the bytes are written out before
// the code under test opens the file.
void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Sorted because a directory iterator gives the entries in no set order.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Different lengths and contents, so a read shows which generation it came from.
const std::vector<uint8_t> kFirst = {'f', 'i', 'r', 's', 't'};
const std::vector<uint8_t> kSecond = {'s', 'e', 'c', 'o', 'n', 'd', '!'};

TEST(ModStateSidecar, SlotKeys) {
  struct Case {
    std::string key;
    std::string result;  // the folded key, or the message
  };
  // 48 characters is the longest key. Capitals A to Z are folded, and bytes outside ASCII are
  // refused rather than folded. A key of allowed characters such as "-slot" can still fail on its
  // first one.
  const std::vector<Case> cases = {
      {std::string(48, 'k'), std::string(48, 'k')},
      {std::string(49, 'k'), "mod state: invalid slot key"},
      {"", "mod state: invalid slot key"},
      {"Slot_A-9", "slot_a-9"},
      {"9lives", "9lives"},
      {"a.b", "mod state: slot key contains unsafe characters"},
      {"a b", "mod state: slot key contains unsafe characters"},
      {"a/b", "mod state: slot key contains unsafe characters"},
      {"\xC3\x89t\xC3\xA9", "mod state: slot key contains unsafe characters"},
      {"-slot", "mod state: slot key must start alphanumeric"},
      {"_slot", "mod state: slot key must start alphanumeric"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::string out = "untouched", error;
    // Either branch compares with the same result column, so a key wrongly accepted fails against
    // its message and one wrongly refused fails against its folded form. A refusal must leave out
    // alone.
    if (normalize_slot_key(c.key, &out, &error)) {
      EXPECT_EQ(out, c.result);
    } else {
      EXPECT_EQ(error, c.result);
      EXPECT_EQ(out, "untouched");
    }
  }
  std::string error;
  EXPECT_FALSE(normalize_slot_key("a", nullptr, &error));
  EXPECT_EQ(error, "mod state: invalid slot key");
}

TEST(ModStateSidecar, DriveRelativeFolders) {
  // True takes exactly one letter, then a colon, with no slash or backslash following: "c:save"
  // counts, while "C:/save" has a separator, "1:" no letter and "ab:" its colon in third place.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"C:", true},   {"c:save", true}, {"C:\\save", false}, {"C:/save", false}, {"", false},
      {"C", false},   {"1:", false},    {"/tmp/x", false},   {"ab:", false},     {"save", false},
  };
  for (const auto& [text, relative] : cases) EXPECT_EQ(path_is_drive_relative(text), relative) << text;

  TempFolder folder;
  std::string error;
  for (const char* dir : {"C:", "C:mods"}) {
    EXPECT_FALSE(mod_state_write_sidecar(dir, "slot", "id", kFirst, &error));
    EXPECT_EQ(error, "mod state: drive-relative sidecar directory rejected");
    std::vector<uint8_t> out;
    EXPECT_FALSE(mod_state_read_sidecar(dir, "slot", "id", &out, &error));
    EXPECT_EQ(error, "mod state: drive-relative sidecar directory rejected");
  }
  // With a separator after the colon the folder is taken as it stands (on
  // this system a folder of that name in the working folder).
  const fs::path cwd = fs::current_path();
  // The next write uses a relative name, so the working folder is moved into the temporary one to
  // keep the new folder inside it.
  ASSERT_EQ(chdir(folder.path().c_str()), 0);
  EXPECT_TRUE(mod_state_write_sidecar("C:\\mods", "slot", "id", kFirst, &error)) << error;
  EXPECT_TRUE(fs::exists(fs::path("C:\\mods") / "slot.mods"));
  // The working folder belongs to the whole process, so it is put back before later tests run.
  fs::current_path(cwd);
}

TEST(ModStateSidecar, GenerationsAndFileFormat) {
  TempFolder folder;
  const fs::path dir = fs::path(folder.path()) / "sidecars" / "deep";
  std::string error;
  ASSERT_TRUE(mod_state_write_sidecar(dir, "Slot1", "game-id", kFirst, &error)) << error;
  // The first write has no earlier generation, so there is no ".bak", and no ".tmp" stays behind.
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"slot1.mods"});
  const std::vector<uint8_t> first_file = read_bytes(dir / "slot1.mods");
  ASSERT_EQ(first_file.size(), 24u + 7 + 5);
  // Eight bytes of magic, then version 1, identity size 7 and payload size 5, each four bytes
  // little-endian. That makes 20; the CRC fills 20 to 23, the identity 24 to 30 and the payload 31
  // to 35.
  const std::vector<uint8_t> head = {'G', 'B', 'A', 'M', 'O', 'D', 'S', '1', 1, 0, 0, 0, 7, 0, 0, 0, 5, 0, 0, 0};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), first_file.begin()));
  EXPECT_EQ(std::string(first_file.begin() + 24, first_file.begin() + 31), "game-id");
  EXPECT_TRUE(std::equal(kFirst.begin(), kFirst.end(), first_file.begin() + 31));

  // The stored CRC is zlib's over the file with the field zeroed.
  const test_support::ProgramRun crc = test_support::run_program(
      {"/usr/bin/python3", "-c",
       "import sys, zlib\nb = bytearray(open(sys.argv[1], 'rb').read())\nstored = int.from_bytes(b[20:24], 'little')\n"
       "b[20:24] = bytes(4)\nprint(zlib.crc32(bytes(b)) == stored)",
       (dir / "slot1.mods").string()},
      {}, folder.path());
  // The script takes the stored value out before it zeroes the field. With Python's zlib as the
  // judge, a writer and reader that share the same wrong CRC would still be caught.
  EXPECT_EQ(crc.out, "True\n") << crc.err;

  ASSERT_TRUE(mod_state_write_sidecar(dir, "slot1", "game-id", kSecond, &error)) << error;
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"slot1.bak", "slot1.mods"}));
  EXPECT_EQ(read_bytes(dir / "slot1.bak"), first_file);
  std::vector<uint8_t> out;
  ASSERT_TRUE(mod_state_read_sidecar(dir, "SLOT1", "game-id", &out, &error));
  EXPECT_EQ(out, kSecond);

  // One changed byte anywhere in ".mods": the first payload, from ".bak".
  const std::vector<uint8_t> second_file = read_bytes(dir / "slot1.mods");
  // The flips cover all 38 bytes. Those at 24 to 30 change the stored identity and still fall back
  // to ".bak", whereas an intact file of another identity is refused outright in ReadRefusals, so
  // the CRC has to be checked before the identity is compared.
  for (size_t at = 0; at < second_file.size(); ++at) {
    SCOPED_TRACE(at);
    std::vector<uint8_t> damaged = second_file;
    damaged[at] ^= 0x01;
    write_bytes(dir / "slot1.mods", damaged);
    // Emptied so that the previous round's result cannot pass for this one's.
    out.clear();
    ASSERT_TRUE(mod_state_read_sidecar(dir, "slot1", "game-id", &out, &error)) << error;
    EXPECT_EQ(out, kFirst);
  }
  // Missing ".mods" falls back too.
  fs::remove(dir / "slot1.mods");
  ASSERT_TRUE(mod_state_read_sidecar(dir, "slot1", "game-id", &out, &error));
  EXPECT_EQ(out, kFirst);
}

TEST(ModStateSidecar, EmptyIdentityAndPayload) {
  TempFolder folder;
  std::string error;
  ASSERT_TRUE(mod_state_write_sidecar(folder.path(), "s", "", {}, &error)) << error;
  EXPECT_EQ(fs::file_size(fs::path(folder.path()) / "s.mods"), 24u);
  // Filled beforehand, because a successful read of an empty payload has to clear it.
  std::vector<uint8_t> out = {1, 2};
  ASSERT_TRUE(mod_state_read_sidecar(folder.path(), "s", "", &out, &error));
  EXPECT_TRUE(out.empty());
}

TEST(ModStateSidecar, ReadRefusals) {
  TempFolder folder;
  const fs::path dir = folder.path();
  std::string error;
  std::vector<uint8_t> out = {9};
  EXPECT_FALSE(mod_state_read_sidecar(dir, "slot", "me", &out, &error));
  EXPECT_EQ(error, "mod state: no valid sidecar slot");
  EXPECT_FALSE(mod_state_read_sidecar(dir, "slot", "me", nullptr, &error));
  EXPECT_EQ(error, "mod state: null payload output");
  // The dot breaks two rules, character set and first character; the character set is reported, so
  // it is checked first.
  EXPECT_FALSE(mod_state_read_sidecar(dir, ".slot", "me", &out, &error));
  EXPECT_EQ(error, "mod state: slot key contains unsafe characters");

  // ".mods" of another identity is reported even when ".bak" would match.
  ASSERT_TRUE(mod_state_write_sidecar(dir, "slot", "me", kFirst, nullptr));
  ASSERT_TRUE(mod_state_write_sidecar(dir, "other", "someone", kSecond, nullptr));
  // The backup becomes a valid file of identity "me", then ".mods" is replaced by the one written
  // for "someone". An intact file of another identity ends the read; a missing or invalid one
  // leads on to the backup.
  fs::copy_file(dir / "slot.mods", dir / "slot.bak");
  fs::copy_file(dir / "other.mods", dir / "slot.mods", fs::copy_options::overwrite_existing);
  EXPECT_FALSE(mod_state_read_sidecar(dir, "slot", "me", &out, &error));
  EXPECT_EQ(error, "mod state: sidecar identity mismatch");
  // A damaged ".mods" and a ".bak" of another identity.
  write_bytes(dir / "slot.mods", {1, 2, 3});
  // The three bytes now in ".mods" are fewer than a header, so the read moves on to ".bak", and
  // the message names the backup as the one that does not match.
  fs::copy_file(dir / "other.mods", dir / "slot.bak", fs::copy_options::overwrite_existing);
  EXPECT_FALSE(mod_state_read_sidecar(dir, "slot", "me", &out, &error));
  EXPECT_EQ(error, "mod state: backup identity mismatch");
  // Both damaged.
  write_bytes(dir / "slot.bak", {});
  EXPECT_FALSE(mod_state_read_sidecar(dir, "slot", "me", &out, &error));
  EXPECT_EQ(error, "mod state: no valid sidecar slot");
  EXPECT_EQ(out, std::vector<uint8_t>{9});
}

TEST(ModStateSidecar, FileStatuses) {
  TempFolder folder;
  const fs::path dir = folder.path();
  ASSERT_TRUE(mod_state_write_sidecar(dir, "good", "id", kFirst, nullptr));
  const std::vector<uint8_t> good = read_bytes(dir / "good.mods");
  const auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> v = good;
    std::copy(bytes.begin(), bytes.end(), v.begin() + static_cast<std::ptrdiff_t>(at));
    return v;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    SidecarStatus status;
  };
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  // Offsets follow the header: 7 is the last magic character, 8 the version, 12 the identity size,
  // 16 the payload size, 20 the CRC. The bytes 1, 1 make 257 against a limit of 256, and 1, 0, 0,
  // 1 make 0x01000001 = 16777217, one above 16 MiB. With 23 bytes the header itself is incomplete.
  const std::vector<Case> cases = {
      {"good", good, SidecarStatus::Ok},
      {"23 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 23), SidecarStatus::Invalid},
      {"magic", with(7, {'2'}), SidecarStatus::Invalid},
      {"version 2", with(8, {2}), SidecarStatus::Invalid},
      {"identity of 257", with(12, {1, 1}), SidecarStatus::Invalid},
      {"payload above 16 MiB", with(16, {1, 0, 0, 1}), SidecarStatus::Invalid},
      {"one byte more", longer, SidecarStatus::Invalid},
      {"crc", with(20, {static_cast<uint8_t>(good[20] ^ 0x80)}), SidecarStatus::Invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(dir / "case.mods", c.bytes);
    std::vector<uint8_t> out = {7};
    EXPECT_EQ(read_sidecar_file(dir / "case.mods", "id", &out), c.status);
    EXPECT_EQ(out, c.status == SidecarStatus::Ok ? kFirst : std::vector<uint8_t>{7});
  }
  std::vector<uint8_t> out;
  // "ix" has the stored length but another last letter, and "i" is only a prefix of "id"; the
  // whole identity must match.
  EXPECT_EQ(read_sidecar_file(dir / "good.mods", "ix", &out), SidecarStatus::IdentityMismatch);
  EXPECT_EQ(read_sidecar_file(dir / "good.mods", "i", &out), SidecarStatus::IdentityMismatch);
  EXPECT_EQ(read_sidecar_file(dir / "absent.mods", "id", &out), SidecarStatus::Absent);
  // A name that exists but is no readable file counts as Invalid, not Absent.
  fs::create_directory(dir / "folder.mods");
  EXPECT_EQ(read_sidecar_file(dir / "folder.mods", "id", &out), SidecarStatus::Invalid);
}

TEST(ModStateSidecar, WriteRefusals) {
  TempFolder folder;
  const fs::path dir = folder.path();
  std::string error;
  EXPECT_FALSE(mod_state_write_sidecar(dir, "slot", std::string(257, 'i'), kFirst, &error));
  EXPECT_EQ(error, "mod state: sidecar identity or payload too large");
  EXPECT_TRUE(mod_state_write_sidecar(dir, "slot", std::string(256, 'i'), kFirst, &error)) << error;
  EXPECT_FALSE(mod_state_write_sidecar(dir, "slot", "i", std::vector<uint8_t>(16777217), &error));
  EXPECT_EQ(error, "mod state: sidecar identity or payload too large");
  EXPECT_FALSE(mod_state_write_sidecar(dir, "_slot", "i", kFirst, &error));
  EXPECT_EQ(error, "mod state: slot key must start alphanumeric");

  // A file where the folder should be.
  write_bytes(dir / "plain", {1});
  EXPECT_FALSE(mod_state_write_sidecar(dir / "plain" / "sub", "slot", "i", kFirst, &error));
  EXPECT_EQ(error, "mod state: cannot create sidecar directory");

  // A ".bak" that cannot be replaced: ".mods" stays, no ".tmp" is left.
  ASSERT_TRUE(mod_state_write_sidecar(dir, "keep", "i", kFirst, nullptr));
  const std::vector<uint8_t> kept = read_bytes(dir / "keep.mods");
  // A folder with something in it cannot be replaced by a file, which makes the backup step fail.
  // The old ".mods" must survive that, byte for byte.
  fs::create_directories(dir / "keep.bak" / "full");
  EXPECT_FALSE(mod_state_write_sidecar(dir, "keep", "i", kSecond, &error));
  EXPECT_EQ(error, "mod state: cannot make sidecar backup");
  EXPECT_EQ(read_bytes(dir / "keep.mods"), kept);
  EXPECT_FALSE(fs::exists(dir / "keep.tmp"));

  // A ".tmp" that cannot be written.
  fs::create_directories(dir / "busy.tmp" / "full");
  EXPECT_FALSE(mod_state_write_sidecar(dir, "busy", "i", kFirst, &error));
  // After the last colon comes the system's own text for the failure, here for a non-empty folder
  // in the place of the ".tmp".
  EXPECT_EQ(error, "mod state: temporary sidecar write failed: Directory not empty");
}

}  // namespace
