/*
 * Looks up on disk what is installed in the data folder and turns the answers into the setup
 * panel's three cards. A release is usable when region_program_path finds its program and
 * region_rom_present confirms its ROM by SHA-1; choose_region puts its candidates through that
 * test in order of preference. refresh_setup_status gathers the same facts into a SetupState whose
 * data_folder and region the caller has already set. Two things last for the whole process: this
 * program's own path, read once, and the release kept by keep_region_choice.
 */
#include "desktop/setup_status.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "console/sha1.h"
#include "platform/files.h"
#include "runtime/file_io.h"

namespace fs = std::filesystem;

namespace {

// Green marks a file that is ready, red a required file that is missing or a wrong one, grey an
// optional file that is absent.
constexpr Rgb kGreen{46, 125, 50};
constexpr Rgb kRed{211, 47, 47};
constexpr Rgb kGrey{158, 158, 158};

// Guards the table lookups by a release number from outside; the -1 that stands for "none" fails
// here too.
bool valid_release(int release) { return release >= 0 && release < kRegionCount; }

// Looks at the entry itself without following a link, so a dangling link still counts as something
// at that path. A failed query counts as absence.
bool something_exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The program is tested first because it is cheap: the ROM is read and hashed only when there is a
// program to play it.
bool usable(const std::string& data_folder, int release) {
  return !region_program_path(release).empty() && region_rom_present(data_folder, release);
}

// Leaves the card's rect alone, so a refresh does not disturb the panel's layout.
void set_card(SetupCard& card, char symbol, Rgb colour, const std::string& text) {
  card.symbol = symbol;
  card.colour = colour;
  card.text = text;
}

}  // namespace

// The right and bottom edges are outside, so a rect of zero width or height contains no point:
// with x = 10 and width = 0, px would have to be both >= 10 and < 10.
bool setup_rect_contains(const SetupRect& rect, int32_t px, int32_t py) {
  return rect.x <= px && px < rect.x + rect.width && rect.y <= py && py < rect.y + rect.height;
}

bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes, std::string* reason) {
  // Opened without blocking and only when it is a regular file (a named
  // pipe would wait for a writer for ever); the size is checked before
  // anything is read, so a huge file is refused without reading any of it.
  platform::RegularFile file;
  std::vector<uint8_t> data;
  if (!file.open(path, reason) || file.size() > kSetupReadLimit || !file.read_all(&data, reason)) return false;
  // The caller's vector is replaced only after a complete read; on failure it keeps its old
  // contents.
  bytes = std::move(data);
  return true;
}

bool ci_equals(const std::string& bytes, const char* text) {
  // A null text counts as empty. The lengths are compared before the loop, which can then index
  // both sides up to length.
  const size_t length = text ? std::char_traits<char>::length(text) : 0;
  if (bytes.size() != length) return false;
  for (size_t i = 0; i < length; ++i)
    if (std::tolower(static_cast<unsigned char>(bytes[i])) != std::tolower(static_cast<unsigned char>(text[i])))
      return false;
  return true;
}

// Reads and hashes the whole file on each call and caches nothing, so a file replaced between two
// calls is noticed.
bool file_has_sha1(const std::string& path, const char* expected) {
  std::vector<uint8_t> bytes;
  if (!read_whole_file(path, bytes)) return false;
  return ci_equals(sha1_hex(sha1(bytes.data(), bytes.size())), expected);
}

std::string region_files_folder(const std::string& data_folder, int release) {
  if (valid_release(release) && kGameRegions[release].files_subfolder[0] != '\0')
    return data_folder + "/" + kGameRegions[release].files_subfolder;
  return data_folder;
}

std::string own_program_path() {
  std::error_code ec;
  const fs::path path = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

std::string region_program_path(int release) {
  // The link is read once per process; the sibling program, in contrast, is looked for again on
  // each call.
  static const std::string own = own_program_path();
  const int mine = own_release();
  if (release == mine) return own.empty() ? std::string(kGameRegions[mine].program_name) : own;
  // Without this program's own path there is no folder to search, so another release then counts
  // as having no program.
  if (!valid_release(release) || own.empty()) return {};
  const fs::path sibling = fs::path(own).parent_path() / kGameRegions[release].program_name;
  std::error_code ec;
  return fs::is_regular_file(sibling, ec) ? sibling.string() : std::string();
}

bool region_rom_present(const std::string& data_folder, int release) {
  if (!valid_release(release)) return false;
  return file_has_sha1(region_files_folder(data_folder, release) + "/vardun.gba", expected_rom_sha1(release));
}

std::string installed_mod_path(const std::string& files_folder, std::vector<std::string>* not_files) {
  const std::string folder = files_folder + "/mod";
  std::vector<std::string> names;
  std::error_code ec;
  // A missing folder sets ec at once and the loop does not run. An error while advancing ends the
  // scan, and the names found so far are still used.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    // An error code of its own keeps one unreadable entry from ending the scan through ec. The
    // type check follows links, so a link to a regular file counts as a mod.
    std::error_code type_error;
    if (fs::is_regular_file(it->path(), type_error))
      names.push_back(name);
    else if (not_files)
      not_files->push_back(it->path().string());
  }
  // Paths are appended to what the caller's vector already held, and the sort covers both.
  if (not_files) std::sort(not_files->begin(), not_files->end());
  if (names.empty()) return {};
  // std::string orders by unsigned byte value, a prefix before its longer names.
  std::sort(names.begin(), names.end());
  // Directory order is unspecified, so the sort makes the pick repeatable. Byte order puts
  // "10.ips" before "2.ips" and "B.ips" before "a.ips".
  return folder + "/" + names.front();
}

namespace {

int& kept_region_choice() {
  static int release = -1;
  return release;
}

}  // namespace

int choose_region(const std::string& data_folder) {
  // The kept release is tested again on each call, so one whose ROM has since been removed falls
  // through to the steps below.
  if (const int kept = kept_region_choice(); valid_release(kept) && usable(data_folder, kept)) return kept;
  std::string line;
  {
    const std::string path = data_folder + "/game.cfg";
    std::vector<uint8_t> bytes;
    std::string reason;
    static bool told = false;  // asked again after the setup screen; said once
    if (read_whole_file(path, bytes, &reason)) {
      // Only the first line counts. Trailing spaces and carriage returns are stripped below, so a
      // file edited by hand with CR LF line ends still matches an id.
      line.assign(bytes.begin(), std::find(bytes.begin(), bytes.end(), uint8_t{'\n'}));
    } else if (reason == platform::kNotRegularFile && !told) {
      // Only an entry of the wrong type is reported; a missing game.cfg passes silently to the
      // fallbacks.
      told = true;
      std::fprintf(stderr, "setup: %s is %s; the release played last is not read\n", path.c_str(), reason.c_str());
    }
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  for (int release = 0; release < kRegionCount; ++release)
    if (line == kGameRegions[release].id && usable(data_folder, release)) return release;
  // Reached when game.cfg names no release or one that is not usable. This program's own release
  // goes first, then the lowest usable number.
  const int mine = own_release();
  if (usable(data_folder, mine)) return mine;
  for (int release = 0; release < kRegionCount; ++release)
    if (usable(data_folder, release)) return release;
  return -1;
}

bool write_region_file(const std::string& data_folder, int release, std::string* reason) {
  if (!valid_release(release)) return false;
  // Replaced whole, never opened in place: a link or a named pipe at its
  // name is never written through.
  const std::string line = std::string(kGameRegions[release].id) + "\n";
  return replace_file_atomically(data_folder + "/game.cfg", line.data(), line.size(), nullptr, nullptr, reason);
}

// Whether the release is usable is not checked here; choose_region does that when it reads the
// value.
void keep_region_choice(int release) { kept_region_choice() = valid_release(release) ? release : -1; }

// The flags are computed before the cards because the cards are chosen from them. Each call hashes
// the ROM of every release and the BIOS, so it costs several whole-file reads.
void refresh_setup_status(SetupState& state) {
  state.program_count = 0;
  for (int release = 0; release < kRegionCount; ++release) {
    state.program_available[release] = !region_program_path(release).empty();
    if (state.program_available[release]) ++state.program_count;
    state.rom_present[release] = region_rom_present(state.data_folder, release);
  }

  const std::string files = region_files_folder(state.data_folder, state.region);
  state.rom_file_exists = something_exists(files + "/vardun.gba");
  // Reuses the digest result from the loop above instead of hashing the ROM again; the range check
  // comes before the index.
  state.rom_ready = state.rom_file_exists && valid_release(state.region) && state.rom_present[state.region];

  const std::string bios = state.data_folder + "/gba_bios.bin";
  state.bios_file_exists = something_exists(bios);
  state.bios_ready = state.bios_file_exists && file_has_sha1(bios, expected_bios_sha1());

  const std::string mod = installed_mod_path(files);
  // The card shows the bare file name, and an empty name is what selects the "Optional" text
  // below.
  state.mod_name = mod.empty() ? std::string() : fs::path(mod).filename().string();

  SetupCard& rom = state.cards[kSetupRom];
  if (state.rom_ready)
    set_card(rom, 'v', kGreen, "Loaded");
  else if (state.rom_file_exists)
    set_card(rom, '!', kRed, "Wrong file: not this game's ROM");
  else
    set_card(rom, '!', kRed, "Required: select the game's ROM");

  SetupCard& bios_card = state.cards[kSetupBios];
  if (state.bios_ready)
    set_card(bios_card, 'v', kGreen, "Loaded");
  else if (state.bios_file_exists)
    set_card(bios_card, '!', kRed, "Not the GBA BIOS: HLE BIOS used");
  else
    set_card(bios_card, '?', kGrey, "Optional: HLE BIOS used");

  SetupCard& mod_card = state.cards[kSetupMod];
  if (!state.mod_name.empty())
    set_card(mod_card, 'v', kGreen, state.mod_name);
  else
    set_card(mod_card, '?', kGrey, "Optional: an .ips, .ups or .bps patch");

  // The match is on the exact text, so a message worded differently would stay on the panel after
  // the ROM is ready.
  if (state.rom_ready && state.message == "Select the game's ROM first.") state.message.clear();
}

std::string setup_dialog_title(int kind) {
  switch (kind) {
    case kSetupRom:
      // Both releases are named only when both programs are at hand; otherwise the title names
      // this program's own release.
      if (!region_program_path(kRegionUsa).empty() && !region_program_path(kRegionJapan).empty())
        return "Select the game's ROM (Orvanne: The Ashgrove, USA or Japan)";
      return own_release() == kRegionJapan ? "Select the game's ROM (Orvanne Merrow: The Ashgrove, Japan)"
                                           : "Select the game's ROM (Orvanne: The Ashgrove, USA)";
    case kSetupBios: return "Select the GBA BIOS";
    case kSetupMod: return "Select a mod (.ips, .ups or .bps)";
    default: return {};
  }
}
