/*
 * Turns the runner's save and load requests into numbered files in one folder, and keeps a picture
 * and a caption beside each saved state. A request for slot 1 or for a picked number comes back
 * through the path hook, which answers with the file to use; after a save the saved hook writes
 * the picture and caption, and after a failure the failed hook shows a notice. The versus session
 * and the menu's hold state are asked first in both the path and the saved hook. The folder itself
 * is the record of which states exist; the list is only a cache of it, guarded by a mutex with the
 * picked path and dropped on each save and delete.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "console/bus.h"
#include "console/ppu.h"
#include "desktop/notice.h"
#include "platform/files.h"
#include "runtime/env.h"
#include "runtime/file_io.h"
#include "runtime/memory.h"
#include "runtime/runner.h"
#include "runtime/state_slots.h"
#include "tools/snapshot.h"
#include "zan/menu/menu.h"
#include "zan/menu/menu_art.h"
#include "zan/release.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/list_settings.h"
#include "zan/versus/state_picture.h"
#include "zan/versus/states.h"
#include "zan/versus/versus.h"

namespace zan {
namespace {

namespace fs = std::filesystem;

// Guards the picked path, the list cache and its valid flag. It is not recursive, so nothing
// called while it is held may lock it again.
std::mutex g_states_mutex;
std::string g_states_picked_path;
std::vector<StateInfo> g_states_list_cache;
// False makes the next states_list read the folder and captions again; saves and deletes only
// clear this flag.
bool g_states_list_valid = false;
// The path hook's last answer; the runner reads it before the next call.
std::string g_states_hook_path;
bool g_states_installed = false;
// Counts calls of states_test_frame. It is raised before it is compared, so the first frame a
// script can name is 1.
uint32_t g_states_test_frame = 0;

// Here the number serves only to keep quiet about failures; the path hook lets the menu's own call
// decide whether a slot is the hold state's.
constexpr int kHoldSlot = 91;
// A slot for loads only: states_load_number stores a path, requests this slot, and the path hook
// hands the path back.
constexpr int kPickedSlot = 90;
constexpr int kVsSnapshotSlot = 22099;

const std::string& test_script() {
  static EnvOnce<std::string> script;
  return script.get([] {
    const char* v = env_text("ZAN_STATES_TEST");
    return std::string(v ? v : "");
  });
}

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Nine digits: the longest name the folder scan reads.
constexpr uint32_t kLargestStateNumber = 999999999;

// The numbering file's number when it holds one the names can carry, else
// 0. Read as an unsigned number with its own bound, so no file can
// overflow it; only a regular file is read (a named pipe would hang).
uint32_t numbering_file_number(const std::string& file) {
  // The buffer starts zeroed and at most 31 bytes are read, so the text always ends in a zero.
  // Reading stops at the first character that is no digit, so "12x" gives 12, while a file without
  // leading digits gives 0.
  platform::RegularFile f;
  char text[32] = {};
  if (!f.open(file, nullptr)) return 0;
  const size_t size = f.size() < sizeof text - 1 ? static_cast<size_t>(f.size()) : sizeof text - 1;
  if (!f.read_start(text, size)) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  uint64_t value = 0;
  bool digits = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    digits = true;
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    // Checked after each digit, so the value never grows past ten digits and the 64-bit sum cannot
    // wrap.
    if (value > kLargestStateNumber) return 0;
  }
  return digits ? static_cast<uint32_t>(value) : 0;
}

// The number a new state takes: past the newest and at least the numbering
// file's; when that passes what the names can hold, the lowest number no
// state has.
uint32_t next_state_number(const std::vector<int>& numbers, const std::string& next_file) {
  // The numbers must be ascending, because back() is taken as the newest. With 11 the newest and
  // 13 in the numbering file the answer is 13, so the number of a deleted state 12 is not given
  // out again.
  uint64_t n = numbers.empty() ? 1 : static_cast<uint64_t>(numbers.back()) + 1;
  n = std::max<uint64_t>(n, numbering_file_number(next_file));
  if (n <= kLargestStateNumber) return static_cast<uint32_t>(n);
  // Walks the sorted numbers for the first gap. For 1, 1, 2, 999999999 the candidate goes 1, 2,
  // stays 2 at the duplicate, becomes 3, and the last number ends the search with 3.
  uint32_t free = 1;
  for (const int taken : numbers) {
    if (static_cast<uint32_t>(taken) > free) break;
    if (static_cast<uint32_t>(taken) == free) ++free;
  }
  return free;
}

// The states the running cartridge may load: those whose recorded digest
// is its own, so another cartridge's newest never hides them. Before a
// cartridge runs (no digest) every state counts.
std::vector<int> own_state_numbers() {
  std::vector<int> numbers = state_numbers();
  const char* running = g_rom_sha1;
  if (!running || !*running) return numbers;
  // Looks into each state file for its digest, so the cost grows with the number of states in the
  // folder.
  std::erase_if(numbers,
                [running](int n) { return !snapshot_file_is_of_rom(state_file_path(n, "state"), running); });
  return numbers;
}

// Slot 1: the next number to save or the newest to load.
const char* numbered_slot_path(int saving) {
  const std::string& folder = states_folder();
  platform::make_private_folders(folder);
  // This name does not end in ".state", so the folder scan passes over it.
  const std::string next_file = folder + "/next";
  const char* word;
  if (saving) {
    // Every state's number counts here, another cartridge's too: none is
    // ever written over.
    const uint32_t n = next_state_number(state_numbers(), next_file);
    // The answer is kept in a global because the caller gets a bare pointer into it, which the
    // next answer replaces.
    g_states_hook_path = state_file_path(static_cast<int>(n), "state");
    // Replaced whole, like every file of ours (and never opened in place,
    // which a named pipe there would hang).
    const std::string text = std::to_string(n + 1) + "\n";
    // The numbering file moves on before the state itself is written, so a save that then fails
    // leaves a gap in the numbers. A failed write here is passed over: the next number then still
    // comes from the newest state.
    replace_file_atomically(next_file, text.data(), text.size(), nullptr);
    word = "save";
  } else {
    const std::vector<int> numbers = own_state_numbers();
    // With nothing to load the answer is still a path and not null, since null would mean that the
    // slot is not ours. The scan never lists "none.state": its four-character stem has no digits
    // and counts as 0.
    g_states_hook_path = numbers.empty() ? folder + "/none.state" : state_file_path(numbers.back(), "state");
    word = "load";
  }
  std::fprintf(stderr, "states: %s %s\n", word, g_states_hook_path.c_str());
  std::fflush(stderr);
  return g_states_hook_path.c_str();
}

}  // namespace

// Matches parts of the runner's error text, so the phrases searched for here must stay the same as
// the runner's wording; an unmatched error falls to the general sentence of its branch.
std::string states_failure_text(int slot, int saving, const std::string& error) {
  // The menu's hold state and the versus snapshot report their own.
  if (slot == kHoldSlot || slot == kVsSnapshotSlot) return {};
  if (saving) {
    if (error.find("cannot open for write") != std::string::npos)
      return "The state could not be saved: its folder cannot be written to.";
    return "The state could not be saved. Is the disk full?";
  }
  // Must come before the error text is looked at: the path hook refuses such a load by naming a
  // file that is not there, which could otherwise be reported as a missing state.
  if (settings_vs_net_match()) return "No loading in a VS match over the network.";
  if (error.find("ROM SHA-1 mismatch") != std::string::npos)
    return "The state could not be loaded: it belongs to another cartridge.";
  if (error.find("cannot open for read") != std::string::npos) return "There is no state to load.";
  return "The state could not be loaded: the file is damaged or of another version.";
}

namespace {

// Writes one "key=value" line per fact. Without a bus the level, name and map lines are left out,
// and read_caption then keeps -1 for level and map.
void write_caption(const std::string& path) {
  std::string text;
  if (const gba::GbaBus* bus = current_bus()) {
    const uint8_t* ew = bus->ewram;
    // The map number is two bytes, low byte first: 0x34 then 0x12 gives 0x1234.
    const unsigned map = static_cast<unsigned>(ew[rel::kMapNumberEwram] | ew[rel::kMapNumberEwram + 1] << 8);
    text = "level=" + std::to_string(static_cast<int>(ew[rel::kCaptionLevelEwram])) + "\nname=" + caption_name(ew) +
           "\nmap=" + std::to_string(static_cast<int>(map)) + "\n";
  }
  char when[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  const gba::Ppu* ppu = current_ppu();
  char line[64];
  std::snprintf(line, sizeof line, "time=%s\nframe=%llu\n", when, static_cast<unsigned long long>(ppu ? ppu->frame : 0));
  text += line;
  // A caption that cannot be written is left out; the state stands.
  replace_file_atomically(path, text.data(), text.size(), nullptr);
}

// Every failure leaves the defaults of StateInfo, so a state without a caption is still listed by
// its number. Unknown keys are skipped, which includes the name and frame lines that write_caption
// adds.
StateInfo read_caption(int number) {
  StateInfo info;
  info.number = number;
  // A caption written here is well under 200 bytes (a name of at most 16
  // characters); opened without blocking and read only when it is a
  // regular file no larger than a caption can be.
  constexpr platform::SizeBound kCaptionBound{"state caption", 4096};
  std::string text;
  if (!platform::read_regular_text(state_file_path(number, "txt"), kCaptionBound, &text, nullptr)) return info;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    char line[128];
    // Copies at most 127 characters of the line; the rest of a longer line is dropped, not read as
    // another line.
    std::snprintf(line, sizeof line, "%.*s", static_cast<int>(std::min<size_t>(end - start, 127)), text.c_str() + start);
    start = end + 1;
    line[std::strcspn(line, "\r\n")] = 0;
    if (starts_with(line, "level="))
      info.level = std::atoi(line + 6);
    else if (starts_with(line, "map="))
      info.map = std::atoi(line + 4);
    else if (starts_with(line, "time="))
      info.time = std::string(line + 5).substr(0, 16);
  }
  return info;
}

}  // namespace

// The result is a reference to one string kept for the whole run, so a later change of the
// environment has no effect.
const std::string& states_folder() {
  static EnvOnce<std::string> folder;
  return folder.get([] {
    const char* dir = env_text("ZAN_STATES_DIR");
    if (dir && *dir) return std::string(dir);
    const std::string files = game_files_folder();
    if (files.empty()) return std::string();
    return files + "/states" + mod_file_tag();
  });
}

std::string state_file_path(int number, const char* extension) {
  char name[32];
  // Four digits are the least, not the most: 12 gives "/0012.state" and 12345 gives
  // "/12345.state".
  std::snprintf(name, sizeof name, "/%04d.%s", number, extension);
  return states_folder() + name;
}

std::vector<int> state_numbers() {
  std::vector<int> numbers;
  const std::string& folder = states_folder();
  if (folder.empty()) return numbers;
  std::error_code ec;
  // The error-code forms do not throw. A folder that is missing or cannot be opened gives an empty
  // list, and an error midway ends the scan with what was found so far.
  for (fs::directory_iterator it(fs::u8path(folder), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Ten characters are the shortest name that counts: a stem of four and the six of ".state".
    if (name.size() < 10 || name.compare(name.size() - 6, 6, ".state") != 0) continue;
    const std::string stem = name.substr(0, name.size() - 6);
    int n = 0;
    if (stem.size() == 4) {
      // "12ab" counts as 12, which keeps its number from being given to a new state.
      n = std::atoi(stem.c_str());  // its leading digits
    } else {
      // Past 9999 the names grow a digit; they are all digits.
      if (stem.size() > 9 || stem.find_first_not_of("0123456789") != std::string::npos) continue;
      n = std::atoi(stem.c_str());
    }
    // Drops 0 and negative results, such as those of "none" or "-001".
    if (n >= 1) numbers.push_back(n);
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// Code 0 adds nothing, and a code outside the known ranges is written out in hexadecimal, so 5
// becomes "<5>".
std::string text_codes_to_utf8(const uint16_t* codes, int count) {
  static const char kHiragana[] =
      "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをんぁぃぅぇぉっゃゅょ"
      "がぎぐげござじずぜぞだぢづでどばびぶべぼぱぴぷぺぽ";
  static const char kKatakana[] =
      "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲンァィゥェォッャュョ"
      "ガギグゲゴザジズゼゾダヂヅデドバビブベボパピプペポヴ";
  // The lookup below multiplies an index by three, which holds only while each character takes
  // three bytes. Code 15 reads bytes 3 to 5 of the first table, its second character.
  static_assert(sizeof kHiragana == 80 * 3 + 1 && sizeof kKatakana == 81 * 3 + 1, "3-byte kana tables");
  std::string out;
  for (int i = 0; i < count; ++i) {
    const unsigned c = codes[i];
    if (c == 0) continue;
    if (c == 4)
      out += "\xE3\x83\xBC";
    else if (c >= 14 && c <= 93)
      out.append(kHiragana + 3 * (c - 14), 3);
    else if (c >= 94 && c <= 174)
      out.append(kKatakana + 3 * (c - 94), 3);
    else if (c >= 175 && c <= 184)
      out += static_cast<char>(c - 127);
    else if (c >= 185 && c <= 210)
      out += static_cast<char>(c - 120);
    else if (c >= 211 && c <= 236)
      out += static_cast<char>(c - 114);
    else {
      char hex[16];
      std::snprintf(hex, sizeof hex, "<%X>", c);
      out += hex;
    }
  }
  return out;
}

std::string caption_name(const uint8_t* ewram) {
  const uint8_t* p = ewram + rel::kCaptionNameEwram;
#if defined(ASHGROVE_RELEASE_JP)
  uint16_t codes[8];
  int count = 0;
  for (int i = 0; i < 8; ++i) {
    codes[i] = static_cast<uint16_t>(p[2 * i] | p[2 * i + 1] << 8);
    // Ends up as the position after the last code that is not zero, so trailing zeros are not
    // passed on.
    if (codes[i]) count = i + 1;
  }
  return text_codes_to_utf8(codes, count);
#else
  std::string name;
  // The name ends at 0xFF or after 16 bytes. Bytes with no case below add nothing to the text.
  for (int i = 0; i < 16 && p[i] != 0xFF; ++i) {
    const uint8_t c = p[i];
    if (c < 26)
      name += static_cast<char>('A' + c);
    else if (c < 52)
      name += static_cast<char>('a' + c - 26);
    else if (c == 0x89)
      name += ' ';
  }
  return name;
#endif
}

StatesHookCalls& states_hook_calls() {
  static StatesHookCalls calls{.vs_snapshot_path = zan::vs_snapshot_path,
                               .vs_session_start = zan::vs_session_start,
                               .menu_hold_state_path = zan::menu_hold_state_path,
                               .menu_hold_state_saved = zan::menu_hold_state_saved,
                               .menu_hold_cancel = zan::menu_hold_cancel};
  return calls;
}

// The order of the checks is the rule here. The session's snapshot and the hold state are answered
// first, so the network refusal further down does not touch their loads. Null means that the
// numbered states do not claim the slot.
const char* states_path_hook(int slot, int saving) {
  const StatesHookCalls& calls = states_hook_calls();
  if (const char* vs = calls.vs_snapshot_path(slot, saving)) return vs;
  if (const char* hold = calls.menu_hold_state_path(slot)) return hold;
  if (!saving) {
    // The menu must not load its hold state back over the one coming in.
    calls.menu_hold_cancel();
    if (settings_vs_net_match()) {
      std::fprintf(stderr, "states: no loading in a VS match over the network\n");
      std::fflush(stderr);
      // A path that cannot be opened makes the load fail, and the failed hook then explains why.
      return "/nonexistent/zan-vs-network-match";
    }
  }
  if (states_folder().empty()) return nullptr;
  // Comes before the feature flag check, so a picked state loads even when numbered states are
  // switched off for slot 1.
  if (!saving && slot == kPickedSlot) {
    std::lock_guard<std::mutex> lock(g_states_mutex);
    // Copied under the lock, so a later pick cannot change the text behind the pointer being
    // returned.
    g_states_hook_path = g_states_picked_path;
    return g_states_hook_path.c_str();
  }
  if (slot != 1) return nullptr;
  if (!feature_flag(FeatureFlag::debug_numbered_states)) return nullptr;
  return numbered_slot_path(saving);
}

void states_saved_hook(const char* path) {
  if (!path) return;
  const StatesHookCalls& calls = states_hook_calls();
  if (calls.vs_session_start(path)) return;
  if (calls.menu_hold_state_saved(path)) return;
  const std::string& folder = states_folder();
  const size_t length = std::strlen(path);
  // The path must lie inside the folder: with folder "/a/states" the slash check turns away
  // "/a/states2/0001.state". The length check comes first so that the character after the prefix
  // exists.
  if (folder.empty() || length <= folder.size() || std::strncmp(path, folder.c_str(), folder.size()) != 0 ||
      path[folder.size()] != '/')
    return;
  // Takes off the six characters of ".state", so the picture and caption share the state's stem.
  const std::string base = length < 6 ? std::string(path) : std::string(path, length - 6);
  const gba::Ppu* ppu = current_ppu();
  if (ppu && ppu->out_valid) write_state_png(base + ".png");
  write_caption(base + ".txt");
  {
    std::lock_guard<std::mutex> lock(g_states_mutex);
    // Cleared only after the caption is written, so a list built from now on finds it.
    g_states_list_valid = false;
  }
  menu_sound_select();
  std::fprintf(stderr, "states: saved %s (+ .png, .txt)\n", path);
  std::fflush(stderr);
}

void states_failed_hook(int slot, int saving, const char*, const char* error) {
  const std::string text = states_failure_text(slot, saving, error ? error : "");
  if (!text.empty()) show_notice(saving ? "Save state" : "Load state", text.c_str());
}

void states_install() {
  if (g_states_installed) return;
  g_states_installed = true;
  g_savestate_path_hook = states_path_hook;
  g_savestate_saved_hook = states_saved_hook;
  g_savestate_failed_hook = states_failed_hook;
}

void states_save_new() { request_state_save(1); }
void states_load_latest() { request_state_load(1); }

// Only stores the path and files a request; the file is not opened here, and a second pick before
// the load replaces the first.
void states_load_number(int number) {
  {
    std::lock_guard<std::mutex> lock(g_states_mutex);
    g_states_picked_path = state_file_path(number, "state");
  }
  std::fprintf(stderr, "states: load %04d picked\n", number);
  std::fflush(stderr);
  request_state_load(kPickedSlot);
}

bool states_delete(int number) {
  if (states_folder().empty() || number < 1) return false;
  std::error_code ec;
  // True only when the file was there and is now gone; a file that was already missing gives false
  // without an error.
  const bool removed = fs::remove(fs::u8path(state_file_path(number, "state")), ec) && !ec;
  fs::remove(fs::u8path(state_file_path(number, "png")), ec);
  fs::remove(fs::u8path(state_file_path(number, "txt")), ec);
  {
    std::lock_guard<std::mutex> lock(g_states_mutex);
    g_states_list_valid = false;
  }
  std::fprintf(stderr, "states: deleted %04d%s\n", number, removed ? "" : " (no .state)");
  std::fflush(stderr);
  return removed;
}

// Holds the lock while it reads the captions, so own_state_numbers and read_caption must not take
// it. The caller gets a copy, which later saves and deletes do not change.
std::vector<StateInfo> states_list() {
  std::lock_guard<std::mutex> lock(g_states_mutex);
  if (!g_states_list_valid && !states_folder().empty()) {
    g_states_list_cache.clear();
    const std::vector<int> numbers = own_state_numbers();
    for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) g_states_list_cache.push_back(read_caption(*it));
    g_states_list_valid = true;
  }
  return g_states_list_cache;
}

bool states_thumbnail(int number, int max_width, int max_height, std::vector<uint32_t>& pixels, int32_t& width,
                      int32_t& height) {
  if (states_folder().empty()) return false;
  std::vector<uint8_t> rgb;
  int sw = 0, sh = 0;
  if (!png_read_rgb(state_file_path(number, "png"), rgb, sw, sh)) return false;
  // The smaller of the two ratios keeps the whole picture inside the box: 240 x 160 into 120 x 100
  // gives 0.625 and 0.5, so the result is 120 x 80.
  const float s = std::min(static_cast<float>(max_height) / static_cast<float>(sh),
                           static_cast<float>(max_width) / static_cast<float>(sw));
  const int w = std::max(1, static_cast<int>(static_cast<float>(sw) * s));
  const int h = std::max(1, static_cast<int>(static_cast<float>(sh) * s));
  width = w;
  height = h;
  pixels.assign(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y) {
    const int y0 = y * sh / h;
    // Each output pixel averages a block of source pixels. When the picture is enlarged the block
    // would shrink to nothing, so it is held to at least one row and one column, which also keeps
    // the count below from being 0.
    const int y1 = std::max(y0 + 1, (y + 1) * sh / h);
    for (int x = 0; x < w; ++x) {
      const int x0 = x * sw / w;
      const int x1 = std::max(x0 + 1, (x + 1) * sw / w);
      uint32_t r = 0, g = 0, b = 0;
      for (int yy = y0; yy < y1; ++yy) {
        const uint8_t* p = rgb.data() + (static_cast<size_t>(yy) * sw + x0) * 3;
        for (int xx = x0; xx < x1; ++xx, p += 3) {
          r += p[0];
          g += p[1];
          b += p[2];
        }
      }
      const uint32_t count = static_cast<uint32_t>((y1 - y0) * (x1 - x0));
      pixels[static_cast<size_t>(y) * w + x] = 0xFF000000u | (r / count) << 16 | (g / count) << 8 | (b / count);
    }
  }
  return true;
}

// Reads a comma-separated script on each frame: "s100,l200,p12@300" saves at frame 100, loads the
// latest at 200 and loads state 12 at 300. Several entries may name the same frame.
void states_test_frame() {
  const std::string& script = test_script();
  if (script.empty()) return;
  const uint32_t frame = ++g_states_test_frame;
  size_t at = 0;
  while (at <= script.size()) {
    size_t comma = script.find(',', at);
    if (comma == std::string::npos) comma = script.size();
    const std::string token = script.substr(at, comma - at);
    at = comma + 1;
    int n = 0, f = 0;
    if (!token.empty() && token[0] == 's') {
      if (static_cast<uint32_t>(std::atoi(token.c_str() + 1)) == frame) states_save_new();
    } else if (!token.empty() && token[0] == 'l') {
      if (static_cast<uint32_t>(std::atoi(token.c_str() + 1)) == frame) states_load_latest();
    } else if (std::sscanf(token.c_str(), "p%d@%d", &n, &f) == 2 && static_cast<uint32_t>(f) == frame) {
      states_load_number(n);
    }
  }
}

void states_reset_for_tests() {
  std::lock_guard<std::mutex> lock(g_states_mutex);
  g_states_picked_path.clear();
  g_states_list_cache.clear();
  g_states_list_valid = false;
  g_states_hook_path.clear();
  g_states_installed = false;
  g_states_test_frame = 0;
}

}  // namespace zan
