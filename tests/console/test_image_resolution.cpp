/*
 * Checks how a game image is verified on its own and how a program finds one at start.
 * verify_image reads one file and compares its size and digests; resolve_images tries the given
 * path, then the path stored in a remember file in the program's folder, then a file dialog that
 * reopens until a choice is accepted or cancelled. Real files in a temporary folder feed both, and
 * a scripted player records titles and boxes, which shows how far a search got. Where stderr
 * matters, the capture starts just before the call and is fetched right after it.
 */
#include "console/image_resolution.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <vector>

#include "support/temp_folder.h"

namespace {

using platform::FileDialogResult;
using platform::MessageBoxIcon;

// Bytes (11i + 1) mod 256 of the given length, with their digests.
std::vector<uint8_t> pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  // The cast keeps the low byte: index 23 gives 254, index 24 gives 265, which wraps to 9. The
  // digests below belong to exactly this formula, so changing it means recomputing them.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 11 + 1);
  return bytes;
}
constexpr const char* kSha1_16K = "9cec219b4ea0a29911c0ae52fc7c7a435ef9df02";
constexpr uint32_t kCrc_16K = 0x99598C69u;
constexpr const char* kSha1_100 = "dc91df5e984c93e5f8d3ab2b6e6e3db09a6d29d4";
// Follows the mismatch text when a mismatch is accepted with a warning; a refusal carries the same
// text without it.
constexpr const char* kProceeding =
    "\n\nThis is not the recompiled-against image. Behavior is undefined; proceeding anyway.";

// The strict baseline: size, SHA-1 and CRC-32 must all match, and the accepted path is remembered.
// Tests change single fields on their own copy, mostly refuse_mismatch, to turn a refusal into a
// warning.
ImageRequest request_16k() {
  ImageRequest r;
  r.label = "GBA BIOS";
  r.dialog_title = "Pick it";
  r.remember_file = "bios.cfg";
  r.expected_size = 16384;
  r.expected_sha1 = kSha1_16K;
  r.expected_crc32 = kCrc_16K;
  r.refuse_mismatch = 1;
  r.remember = 1;
  return r;
}

// The player, scripted: each dialog takes the next answer; every box shown
// is recorded.
struct ScriptedPlayer {
  struct Answer {
    FileDialogResult result;
    std::string path;
  };
  struct Box {
    std::string caption, text;
    MessageBoxIcon icon;
  };
  std::deque<Answer> answers;
  std::vector<std::string> titles;
  std::vector<std::vector<platform::FileFilter>> filters;
  std::vector<Box> boxes;

  // Both callbacks capture this, so the player must outlive the returned object and stay where it
  // is. Each call hands out fresh callbacks onto the same script and the same records, which is
  // why counts add up over several searches in one test.
  ImageDialogs dialogs() {
    ImageDialogs d;
    d.open_file = [this](const std::string& title, const std::vector<platform::FileFilter>& f, std::string* chosen) {
      // Recorded before the script is looked at, so titles.size() counts every dialog opened,
      // including those that had no answer waiting.
      titles.push_back(title);
      filters.push_back(f);
      // A script that has run out cancels. This also ends a search that keeps reopening the dialog
      // after refused choices, where the test would otherwise hang.
      if (answers.empty()) return FileDialogResult::cancelled;
      // Copied, because pop_front destroys the element that front refers to.
      Answer a = answers.front();
      answers.pop_front();
      *chosen = a.path;
      return a.result;
    };
    d.message = [this](const std::string& caption, const std::string& text, MessageBoxIcon icon) {
      boxes.push_back({caption, text, icon});
      return true;
    };
    return d;
  }
};

// GoogleTest builds a new fixture object for each test, so no remember file, answer or recorded
// box carries over from one test to the next.
class ImageResolutionTest : public ::testing::Test {
 protected:
  TempFolder folder;
  ScriptedPlayer player;
  // No file is created at this path. Only its folder counts: it makes resolve_images look for
  // bios.cfg inside the temporary folder.
  std::string program() const { return folder.file("game"); }
  // Writes the file anew on each call and returns its path, so it can stand both as an argument
  // and inside an expected text.
  std::string good() const { return folder.write("good.bin", pattern(16384)); }
  std::string other() const {  // right size, other digest
    auto bytes = pattern(16384);
    // Flips the lowest bit of one byte: index 100 holds 1101 mod 256 = 77 and becomes 76. The size
    // stays 16384, so the size check passes and only the digests can tell the file apart.
    bytes[100] ^= 1;
    return folder.write("other.bin", bytes);
  }
  std::string short_file() const { return folder.write("short.bin", pattern(100)); }
};

// ---- verify_image ----

TEST_F(ImageResolutionTest, VerifyAcceptsTheExpectedFile) {
  const ImageFile f = verify_image(good(), request_16k());
  EXPECT_TRUE(f.ok) << f.error;
  EXPECT_EQ(f.path, good());
  EXPECT_EQ(f.data, pattern(16384));
  EXPECT_EQ(f.sha1, kSha1_16K);
  EXPECT_EQ(f.crc32, kCrc_16K);
  EXPECT_TRUE(f.warning.empty());
  EXPECT_TRUE(f.error.empty());
}

TEST_F(ImageResolutionTest, VerifyDigestComparison) {
  // This string and the next are named variables because the table keeps bare pointers into them
  // through c_str().
  const std::string upper = "9CEC219B4EA0A29911C0AE52FC7C7A435EF9DF02";
  const std::string too_long = std::string(kSha1_16K) + "0";
  // Every row checks the same correct file against different expectations. A null or empty SHA-1
  // and a CRC of 0 each switch their check off, but a SHA-1 of the wrong length is a mismatch. The
  // 39 character row is a prefix of the real digest and the 41 character row has the real digest
  // as its prefix, so comparing only the common part would wrongly accept them.
  const struct {
    const char* name;
    const char* sha1;
    uint32_t crc;
    bool ok;
  } cases[] = {
      {"exact", kSha1_16K, kCrc_16K, true},
      {"uppercase expected", upper.c_str(), kCrc_16K, true},
      {"39 characters", "9cec219b4ea0a29911c0ae52fc7c7a435ef9df0", 0, false},
      {"41 characters", too_long.c_str(), 0, false},
      {"sha1 only", kSha1_16K, 0, true},
      {"crc only", nullptr, kCrc_16K, true},
      {"empty sha1 is no check", "", kCrc_16K, true},
      {"nothing expected", nullptr, 0, true},
      {"crc differs", kSha1_16K, 0x12345678u, false},
  };
  for (const auto& c : cases) {
    ImageRequest r = request_16k();
    r.expected_sha1 = c.sha1;
    r.expected_crc32 = c.crc;
    const ImageFile refused = verify_image(good(), r);
    EXPECT_EQ(refused.ok, c.ok) << c.name;
    EXPECT_EQ(refused.error.empty(), c.ok) << c.name;
    EXPECT_TRUE(refused.warning.empty()) << c.name;
    // The same case again in warning mode: a mismatch moves from error to warning and the file is
    // accepted, while a matching file leaves both texts empty.
    r.refuse_mismatch = 0;
    const ImageFile warned = verify_image(good(), r);
    EXPECT_TRUE(warned.ok) << c.name;
    EXPECT_TRUE(warned.error.empty()) << c.name;
    EXPECT_EQ(warned.warning.empty(), c.ok) << c.name;
  }
}

TEST_F(ImageResolutionTest, MismatchTexts) {
  // The computed digests are printed in every mismatch, even for a digest that had no expected
  // value.
  const std::string got = "  SHA-1 got 9cec219b4ea0a29911c0ae52fc7c7a435ef9df02";
  const std::string expected_sha = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  // An expected line appears only for a digest that was asked for: the second row has no SHA-1 and
  // the third no CRC. The CRC is printed as eight uppercase hex digits, so 0xBEEF becomes
  // 0000BEEF, and the expected SHA-1 keeps the case it was given in.
  const struct {
    const char* sha1;
    uint32_t crc;
    std::string text;
  } cases[] = {
      {expected_sha.c_str(), 0xDEADBEEFu,
       "GBA BIOS hash mismatch:\n" + got + "\n        expected " + expected_sha +
           "\n  CRC32 got 99598C69\n        expected DEADBEEF"},
      {nullptr, 0x0000BEEFu, "GBA BIOS hash mismatch:\n" + got + "\n  CRC32 got 99598C69\n        expected 0000BEEF"},
      {expected_sha.c_str(), 0, "GBA BIOS hash mismatch:\n" + got + "\n        expected " + expected_sha +
                                    "\n  CRC32 got 99598C69"},
  };
  for (const auto& c : cases) {
    ImageRequest r = request_16k();
    r.expected_sha1 = c.sha1;
    r.expected_crc32 = c.crc;
    EXPECT_EQ(verify_image(good(), r).error, c.text);
    r.refuse_mismatch = 0;
    EXPECT_EQ(verify_image(good(), r).warning, c.text + kProceeding);
  }
}

TEST_F(ImageResolutionTest, VerifyRefusals) {
  ImageRequest r = request_16k();
  r.refuse_mismatch = 0;  // size and read failures do not depend on it
  EXPECT_EQ(verify_image(short_file(), r).error, "GBA BIOS size mismatch: got 100 bytes, expected 16384 bytes.");
  // An empty file counts as a failed read, not as a size mismatch of 0 against 16384 bytes, so
  // emptiness is reported ahead of the size.
  const std::string empty = folder.write("empty.bin", {});
  ImageFile f = verify_image(empty, r);
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.error, "read failed: " + empty);
  const std::string missing = folder.file("missing.bin");
  f = verify_image(missing, r);
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.error, "open failed: " + missing);
  // The path is filled in on failure too, so a caller can name the file that was refused.
  EXPECT_EQ(f.path, missing);

  // A folder is no image (it must not be read as one).
  f = verify_image(folder.path(), r);
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.error, "open failed: " + folder.path());
  EXPECT_TRUE(f.data.empty());
  // Captured only to keep the line about the refused folder out of the test output. With no answer
  // scripted and nothing remembered, the search ends in a cancelled dialog.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(resolve_images(folder.path(), r, program(), player.dialogs()).error.find("cancelled") !=
              std::string::npos);
  testing::internal::GetCapturedStderr();

  // No size, no digests: any readable non-empty file passes.
  ImageRequest open;
  // Only the label is set; the default size of 0 and the absent digests leave nothing to compare.
  // The SHA-1 is still computed and returned.
  open.label = "game ROM";
  f = verify_image(short_file(), open);
  EXPECT_TRUE(f.ok);
  EXPECT_EQ(f.sha1, kSha1_100);
}

// ---- resolve_images ----

TEST_F(ImageResolutionTest, RequestedPathAcceptedIsRemembered) {
  // Starts with a different path, so that the later read shows the accepted one replacing it.
  folder.write_text("bios.cfg", "/somewhere/else.bin\n");
  const ImageFile f = resolve_images(good(), request_16k(), program(), player.dialogs());
  EXPECT_TRUE(f.ok);
  EXPECT_EQ(f.path, good());
  EXPECT_EQ(folder.read_text("bios.cfg"), good() + "\n");
  EXPECT_TRUE(player.titles.empty());
  EXPECT_TRUE(player.boxes.empty());
}

TEST_F(ImageResolutionTest, FailedCandidatesArePassedOverWithoutABox) {
  // Requested exists but is refused, the remembered one too: the dialog comes
  // next, and no box was shown for either. Only the given path gets a line
  // that says why it was passed over (was: nothing at all).
  folder.write_text("bios.cfg", other() + "\n");
  // Of the three candidates only this one can pass: the given file has 100 bytes and the
  // remembered one has a wrong digest under the strict request.
  player.answers.push_back({FileDialogResult::chosen, good()});
  testing::internal::CaptureStderr();
  const ImageFile f = resolve_images(short_file(), request_16k(), program(), player.dialogs());
  // The line is the refusal text reshaped: the label moves to the front, followed by the path, and
  // the closing full stop is dropped. The refused remembered file adds no line of its own.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "GBA BIOS: not using " + short_file() + ": size mismatch: got 100 bytes, expected 16384 bytes\n");
  EXPECT_TRUE(f.ok);
  EXPECT_EQ(f.path, good());
  EXPECT_EQ(player.titles.size(), 1u);
  EXPECT_TRUE(player.boxes.empty());
  EXPECT_EQ(folder.read_text("bios.cfg"), good() + "\n");  // the dialog choice replaces it
}

// A named pipe would block the start for ever in open(); a device, a folder
// or an unreadable file is no image either. Each is refused at once as an
// unreadable file, and the given path's refusal names it and the reason
// before the remembered image is tried.
TEST_F(ImageResolutionTest, AnythingButARegularFileIsRefusedAtOnceAndSaysWhy) {
  // The pipe has no writer, so a plain blocking open for reading would wait here without end.
  const std::string fifo = folder.file("pipe.bin");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string dangling = folder.file("dangling.bin");
  std::filesystem::create_symlink(folder.file("nowhere.bin"), dangling);
  const std::string loop = folder.file("loop.bin");
  // A link to itself can never be followed to a file, and the system reports that as too many
  // levels of links.
  std::filesystem::create_symlink(loop, loop);
  struct Case {
    std::string path, reason;
  };
  std::vector<Case> cases = {{fifo, "not a regular file"},
                             {folder.path(), "not a regular file"},
                             {"/dev/zero", "not a regular file"},
                             {dangling, "No such file or directory"},
                             {loop, "Too many levels of symbolic links"}};
  // Permissions do not stop root, so the unreadable file is only tried for
  // an ordinary user.
  if (::geteuid() != 0) {
    // The contents are the correct image, so the missing read permission is the only ground for
    // refusing it.
    const std::string locked = folder.write("locked.bin", pattern(16384));
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    cases.push_back({locked, "Permission denied"});
  }
  ImageRequest r = request_16k();
  // Warning mode lets the remembered file through despite its wrong digest, so each pass ends with
  // an accepted image and a warning to look for.
  r.refuse_mismatch = 0;
  folder.write_text("bios.cfg", other() + "\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const ImageFile refused = verify_image(c.path, r);
    EXPECT_FALSE(refused.ok);
    // verify_image gives the same short text for each kind of failure; the particular reason
    // appears only in the line resolve_images prints.
    EXPECT_EQ(refused.error, "open failed: " + c.path);
    EXPECT_TRUE(refused.data.empty());

    testing::internal::CaptureStderr();
    const ImageFile f = resolve_images(c.path, r, program(), player.dialogs());
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.path, other());
    // The remembered image then runs in its place, and says so (was: silently).
    EXPECT_EQ(printed, "GBA BIOS: not using " + c.path + ": " + c.reason + "\n" + "GBA BIOS: using " + other() +
                           " instead, the one remembered in " + folder.file("bios.cfg") + "\n" + f.warning + "\n");
  }
  EXPECT_TRUE(player.titles.empty());
}

// A remember file that is no file (a named pipe, here with a writer holding
// a line in it, so that a blocking read would take that line instead; a
// link to a device that never ends) is not read: one line names it and the
// player is asked, as with nothing remembered.
TEST_F(ImageResolutionTest, ARememberFileThatIsNoFileIsNamedAndNotRead) {
  const std::string remember = folder.file("bios.cfg");
  ASSERT_EQ(::mkfifo(remember.c_str(), 0600), 0);
  // On Linux, opening a pipe for both reading and writing succeeds without a partner. Holding it
  // open also means a reader that drained the line would wait for more and not see the end of the
  // file.
  const int writer = ::open(remember.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  const std::string line = good() + "\n";
  // The line names an image that would be accepted. If it were read, the search would succeed
  // without a dialog, and the expectations below would fail.
  ASSERT_EQ(::write(writer, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  for (const bool device : {false, true}) {
    SCOPED_TRACE(device ? "link to /dev/zero" : "named pipe");
    // The pipe has to be tested first, since the second pass deletes its name and puts the device
    // link in its place.
    if (device) {
      std::filesystem::remove(remember);
      std::filesystem::create_symlink("/dev/zero", remember);
    }
    // Cleared so that the count below covers this pass alone.
    player.titles.clear();
    testing::internal::CaptureStderr();
    const ImageFile f = resolve_images("", request_16k(), program(), player.dialogs());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "GBA BIOS: " + remember + " is not a regular file; no path remembered there is tried\n");
    EXPECT_FALSE(f.ok) << "the player is asked (here: cancels)";
    EXPECT_EQ(player.titles.size(), 1u);
  }
  ::close(writer);
}

// A given path with nothing there is named before resolution moves on; a
// search without a given path takes the remembered image without a word.
TEST_F(ImageResolutionTest, AMissingRequestedPathIsNamedAndSoIsWhatRunsInstead) {
  folder.write_text("bios.cfg", good() + "\n");
  // A path with nothing at it is reported as "no such file", whereas a link whose target is
  // missing gets the system's own wording, as the dangling link above shows.
  const std::string missing = folder.file("missing.bin");
  testing::internal::CaptureStderr();
  ImageFile f = resolve_images(missing, request_16k(), program(), player.dialogs());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "GBA BIOS: not using " + missing + ": no such file\n" +
                                                         "GBA BIOS: using " + good() +
                                                         " instead, the one remembered in " + folder.file("bios.cfg") +
                                                         "\n");
  EXPECT_TRUE(f.ok);
  EXPECT_EQ(f.path, good());

  testing::internal::CaptureStderr();
  f = resolve_images("", request_16k(), program(), player.dialogs());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(f.path, good());

  // An empty remember file counts as nothing remembered and, unlike the pipe or device, gets no
  // line of its own.
  folder.write_text("bios.cfg", "");
  testing::internal::CaptureStderr();
  f = resolve_images(missing, request_16k(), program(), player.dialogs());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "GBA BIOS: not using " + missing + ": no such file\n");
  EXPECT_FALSE(f.ok) << "nothing remembered: the player is asked (here: cancels)";
  // The first two searches ended at the remembered image, so this one dialog belongs to the third.
  EXPECT_EQ(player.titles.size(), 1u);
}

TEST_F(ImageResolutionTest, RememberedPathWithCarriageReturn) {
  // The carriage return must be stripped from the line, or the path would name a file that does
  // not exist. An image accepted from the remember file does not cause it to be written again, so
  // the line ending survives.
  folder.write_text("bios.cfg", good() + "\r\n");
  const ImageFile f = resolve_images(folder.file("absent.bin"), request_16k(), program(), player.dialogs());
  EXPECT_TRUE(f.ok);
  EXPECT_EQ(f.path, good());
  EXPECT_EQ(folder.read_text("bios.cfg"), good() + "\r\n");  // not rewritten
  EXPECT_TRUE(player.titles.empty());
}

TEST_F(ImageResolutionTest, RememberFileIgnoredWhenNotRemembering) {
  folder.write_text("bios.cfg", good() + "\n");
  ImageRequest r = request_16k();
  // The remember file names a correct image, so reading it would end the search before any dialog.
  r.remember = 0;
  player.answers.push_back({FileDialogResult::chosen, good()});
  const ImageFile f = resolve_images("", r, program(), player.dialogs());
  EXPECT_TRUE(f.ok);
  EXPECT_EQ(player.titles.size(), 1u);  // the dialog had to be asked
}

TEST_F(ImageResolutionTest, CancelEndsTheSearch) {
  player.answers.push_back({FileDialogResult::cancelled, ""});
  const ImageFile f = resolve_images("", request_16k(), program(), player.dialogs());
  EXPECT_FALSE(f.ok);
  EXPECT_TRUE(f.path.empty());
  EXPECT_EQ(f.error, "GBA BIOS: no file selected (dialog cancelled).");
  // An empty name counts as a cancel.
  player.answers.push_back({FileDialogResult::chosen, ""});
  EXPECT_EQ(resolve_images("", request_16k(), program(), player.dialogs()).error,
            "GBA BIOS: no file selected (dialog cancelled).");
  // Neither cancelled search may leave a remember file behind; a path is stored only once an image
  // has been accepted.
  EXPECT_FALSE(std::filesystem::exists(folder.file("bios.cfg")));
}

TEST_F(ImageResolutionTest, RefusedChoiceShowsErrorAndReopens) {
  // The refused first choice leads to an error box and a second dialog, and the second answer ends
  // the loop.
  player.answers.push_back({FileDialogResult::chosen, short_file()});
  player.answers.push_back({FileDialogResult::chosen, good()});
  const ImageFile f = resolve_images("", request_16k(), program(), player.dialogs());
  EXPECT_TRUE(f.ok);
  ASSERT_EQ(player.titles.size(), 2u);
  ASSERT_EQ(player.boxes.size(), 1u);
  EXPECT_EQ(player.boxes[0].caption, "GBA BIOS");
  // The box carries the whole refusal text, label and full stop included, and then asks for
  // another file.
  EXPECT_EQ(player.boxes[0].text,
            "GBA BIOS size mismatch: got 100 bytes, expected 16384 bytes.\n\nPlease pick a different file.");
  EXPECT_EQ(player.boxes[0].icon, MessageBoxIcon::error);
}

TEST_F(ImageResolutionTest, WarnedChoiceShowsWarningBox) {
  ImageRequest r = request_16k();
  r.refuse_mismatch = 0;
  player.answers.push_back({FileDialogResult::chosen, other()});
  testing::internal::CaptureStderr();
  const ImageFile f = resolve_images("", r, program(), player.dialogs());
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(f.ok);
  ASSERT_EQ(player.boxes.size(), 1u);
  EXPECT_EQ(player.boxes[0].text, f.warning);
  EXPECT_EQ(player.boxes[0].caption, "GBA BIOS");
  EXPECT_EQ(player.boxes[0].icon, MessageBoxIcon::warning);
  // A warned choice from the dialog is both shown in a box and printed, and it is remembered like
  // one without a warning.
  EXPECT_EQ(printed, f.warning + "\n");
  EXPECT_EQ(folder.read_text("bios.cfg"), other() + "\n");
}

TEST_F(ImageResolutionTest, WarningOfRequestedOrRememberedPathIsPrinted) {
  ImageRequest r = request_16k();
  r.refuse_mismatch = 0;
  testing::internal::CaptureStderr();
  // Accepting this path also stores it in bios.cfg, which the second search depends on. Neither
  // search opens a box, because warnings for paths that did not come from the dialog go to stderr
  // alone.
  ImageFile f = resolve_images(other(), r, program(), player.dialogs());
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(f.ok);
  EXPECT_FALSE(f.warning.empty());
  EXPECT_EQ(printed, f.warning + "\n");
  EXPECT_TRUE(player.boxes.empty());

  testing::internal::CaptureStderr();
  f = resolve_images("", r, program(), player.dialogs());  // now from bios.cfg
  printed = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(f.ok);
  EXPECT_EQ(f.path, other());
  EXPECT_EQ(printed, f.warning + "\n");
}

// The host runner refuses an image whose SHA-1 differs right after
// resolution: the resolver says nothing of it ("proceeding anyway" would
// come just before the refusal) and does not remember it; a CRC-32 that
// alone differs is still accepted with the warning.
TEST_F(ImageResolutionTest, AMismatchTheCallerRefusesIsNeitherWarnedOfNorRemembered) {
  ImageRequest r = request_16k();
  r.refuse_mismatch = 0;
  // Together with refuse_mismatch = 0 this hands a SHA-1 mismatch to the caller: ok is true and
  // the warning is empty, so the caller has to compare the sha1 field itself.
  r.caller_refuses_sha1_mismatch = 1;
  folder.write_text("bios.cfg", good() + "\n");
  testing::internal::CaptureStderr();
  ImageFile f = resolve_images(other(), r, program(), player.dialogs());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(f.ok) << "handed to the caller, whose refusal names the digests";
  EXPECT_EQ(f.path, other());
  EXPECT_NE(f.sha1, kSha1_16K);
  EXPECT_EQ(f.warning, "");
  EXPECT_EQ(folder.read_text("bios.cfg"), good() + "\n") << "the remembered image is kept";

  // In the dialog the player is there to pick again.
  folder.write_text("bios.cfg", "");
  // Here the same file is refused with an error box and the dialog reopens, although as a given
  // path it was passed on with ok set.
  player.answers.push_back({FileDialogResult::chosen, other()});
  player.answers.push_back({FileDialogResult::chosen, good()});
  testing::internal::CaptureStderr();
  f = resolve_images("", r, program(), player.dialogs());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(f.path, good());
  ASSERT_EQ(player.boxes.size(), 1u);
  EXPECT_EQ(player.boxes[0].icon, MessageBoxIcon::error);
  // rfind with position 0 can only match at the start, so this tests for a prefix.
  EXPECT_EQ(player.boxes[0].text.rfind("GBA BIOS hash mismatch:\n  SHA-1 got ", 0), 0u) << player.boxes[0].text;
  EXPECT_NE(player.boxes[0].text.find("\n\nPlease pick a different file."), std::string::npos);
  EXPECT_EQ(player.boxes[0].text.find("proceeding anyway"), std::string::npos);

  // The SHA-1 still matches and only the CRC is wrong, which the caller does not refuse. The usual
  // warning therefore comes back, ending in the "proceeding anyway" text.
  r.expected_crc32 = 0x12345678u;
  testing::internal::CaptureStderr();
  f = resolve_images(good(), r, program(), player.dialogs());
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(f.ok);
  EXPECT_EQ(f.warning.substr(f.warning.size() - std::strlen(kProceeding)), kProceeding);
  EXPECT_EQ(printed, f.warning + "\n");
}

TEST_F(ImageResolutionTest, DialogTitleAndFilters) {
  // No answers are scripted, so both searches are cancelled; only the recorded titles and filters
  // matter. The digest "x" is compared with nothing.
  const ImageRequest bios = bios_image_request("x", 0);
  resolve_images("", bios, program(), player.dialogs());
  ImageRequest unfiltered = request_16k();
  resolve_images("", unfiltered, program(), player.dialogs());
  ASSERT_EQ(player.filters.size(), 2u);
  EXPECT_EQ(player.titles[0], "Select your GBA BIOS dump (gba_bios.bin)");
  ASSERT_EQ(player.filters[0].size(), 2u);
  EXPECT_EQ(player.filters[0][0].description, "GBA BIOS (*.bin;*.BIN)");
  EXPECT_EQ(player.filters[0][0].patterns, "*.bin;*.BIN");
  EXPECT_EQ(player.filters[0][1].description, "All Files (*.*)");
  EXPECT_EQ(player.filters[0][1].patterns, "*.*");
  // Without a filter in the request, a single catch-all entry remains, and its description lacks
  // the pattern shown in the other list.
  ASSERT_EQ(player.filters[1].size(), 1u);
  EXPECT_EQ(player.filters[1][0].description, "All Files");
  EXPECT_EQ(player.filters[1][0].patterns, "*.*");
}

TEST_F(ImageResolutionTest, NoChooserSaysHowToPassThePath) {
  // Unavailable differs from cancelled only in what follows: the error starts with the same
  // sentence and then adds how to pass the path on the command line.
  player.answers.push_back({FileDialogResult::unavailable, ""});
  const ImageFile f = resolve_images("", bios_image_request(nullptr, 0), program(), player.dialogs());
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.error.rfind("GBA BIOS: no file selected (dialog cancelled).\n", 0), 0u) << f.error;
  EXPECT_NE(f.error.find("--bios PATH"), std::string::npos) << f.error;
}

TEST_F(ImageResolutionTest, ProgramWithoutFolderUsesTheCurrentOne) {
  // The current folder belongs to the whole process, so it is saved here and put back right after
  // the call, before the checks and before the temporary folder goes away.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  player.answers.push_back({FileDialogResult::chosen, good()});
  const ImageFile f = resolve_images("", request_16k(), "game", player.dialogs());
  std::filesystem::current_path(previous);
  EXPECT_TRUE(f.ok);
  EXPECT_EQ(folder.read_text("bios.cfg"), good() + "\n");
  EXPECT_EQ(program_folder(""), ".");
  EXPECT_EQ(program_folder("game"), ".");
  EXPECT_EQ(program_folder("/opt/ashgrove/game"), "/opt/ashgrove");
  // A relative path with a folder part is made absolute against the current folder, while a bare
  // name or an empty string stays ".".
  EXPECT_EQ(program_folder("bin/game"), (previous / "bin").string());
}

TEST_F(ImageResolutionTest, SaveRememberedPath) {
  const std::string file = folder.file("rom.cfg");
  save_remembered_path(file, "/a/b.gba");
  EXPECT_EQ(folder.read_text("rom.cfg"), "/a/b.gba\n");
  // The second save replaces the first line and does not append to it, and no .tmp file may be
  // left next to the result.
  save_remembered_path(file, "/c.gba");
  EXPECT_EQ(folder.read_text("rom.cfg"), "/c.gba\n");
  EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
  save_remembered_path(folder.file("no/such/folder/rom.cfg"), "/d.gba");  // skipped silently
}

TEST(ImageRequests, RunnerRequests) {
  const ImageRequest bios = bios_image_request("abc", 0x1234);
  EXPECT_STREQ(bios.label, "GBA BIOS");
  EXPECT_STREQ(bios.dialog_title, "Select your GBA BIOS dump (gba_bios.bin)");
  EXPECT_STREQ(bios.remember_file, "bios.cfg");
  EXPECT_EQ(bios.expected_size, 16384u);
  EXPECT_STREQ(bios.expected_sha1, "abc");
  EXPECT_EQ(bios.expected_crc32, 0x1234u);
  EXPECT_EQ(bios.refuse_mismatch, 0);
  // With refuse_mismatch at 0, both runner requests leave a wrong SHA-1 to the caller and let a
  // wrong CRC-32 alone pass with a warning.
  EXPECT_EQ(bios.caller_refuses_sha1_mismatch, 1);
  EXPECT_EQ(bios.remember, 1);
  // A null label falls back to "game ROM". The expected size is 0, so a ROM of any non-zero length
  // passes the size check, unlike the BIOS with its fixed 16384 bytes.
  const ImageRequest rom = rom_image_request(nullptr, "def", 0);
  EXPECT_STREQ(rom.label, "game ROM");
  EXPECT_STREQ(rom.dialog_title, "Select the game ROM (.gba)");
  EXPECT_STREQ(rom.remember_file, "rom.cfg");
  EXPECT_EQ(rom.expected_size, 0u);
  EXPECT_EQ(rom.refuse_mismatch, 0);
  EXPECT_EQ(rom.caller_refuses_sha1_mismatch, 1);
  EXPECT_EQ(rom.remember, 1);
  EXPECT_EQ(std::string(rom.filter), "GBA ROM (*.gba;*.GBA)");
  EXPECT_STREQ(rom_image_request("Ashgrove", "def", 0).label, "Ashgrove");
}

}  // namespace
