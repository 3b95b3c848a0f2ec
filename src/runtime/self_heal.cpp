// Self-heal's start and stop, the background worker, the result drain, the
// warm load of cached overlays and the queries of the coverage report.
#include "runtime/self_heal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "console/bios_image.h"
#include "console/bus.h"
#include "console/crc32.h"
#include "platform/files.h"
#include "runtime/env.h"
#include "runtime/memory.h"
#include "runtime/self_heal_state.h"

namespace fs = std::filesystem;

// The state is a function-local static, built on the first call, so initialisers that run before
// main, such as the pointer below, can use it whatever order the source files are initialised in.
SelfHealState& heal_state() {
  static SelfHealState state;
  return state;
}

const std::atomic<uint32_t>* const g_self_heal_results_waiting = &heal_state().pending;

namespace {

// Unset, empty and anything starting with 0 count as off; any other text is on, so "false"
// switches a flag on.
bool flag_set(const char* name) {
  const char* v = env_text(name);
  return v && v[0] != '\0' && v[0] != '0';
}

const char* mode_word(int thumb) { return thumb ? "thumb" : "arm"; }

// Whether a C compiler is on PATH; only chooses between the two backends.
int probe_gcc_on_path() {
  const char* path = env_text("PATH");
  if (!path || !*path) return 0;
  static const char* const kNames[] = {"g++", "gcc", "cc", "clang"};
  const char* p = path;
  for (;;) {
    const char* sep = std::strchr(p, ':');
    const size_t len = sep ? static_cast<size_t>(sep - p) : std::strlen(p);
    // The candidate buffer holds 512 bytes: the longest folder taken, 479, plus a slash, "clang"
    // and the terminator makes 486. Longer or empty entries are skipped, not cut.
    if (len >= 1 && len <= 479) {
      for (const char* name : kNames) {
        char candidate[512];
        std::snprintf(candidate, sizeof candidate, "%.*s/%s", static_cast<int>(len), p, name);
        // Looked at without blocking: a named pipe on PATH must not hold
        // the worker.
        platform::RegularFile file;
        if (file.open(candidate, nullptr)) return 1;
      }
    } else if (!sep) {
      break;
    }
    // A trailing colon ends the search here, so p never moves onto the terminator.
    if (!sep || sep[1] == '\0') break;
    p = sep + 1;
  }
  return 0;
}

// The user's own cache folder; empty when there is none.
std::string user_cache_folder() {
  // Only absolute values are accepted; a relative one would make the cache depend on the working
  // directory.
  const char* xdg = env_text("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = env_text("HOME");
  if (home && home[0] == '/') return (fs::path(home) / ".cache").string();
  return {};
}

// Runs on its own thread and compiles with no lock held, so the guest can queue more jobs
// meanwhile. It hands results back instead of installing them, because the guest thread reads the
// healed table without a lock.
void heal_worker_main() {
  SelfHealState& s = heal_state();
  const bool verbose = flag_set("QUILLON_SELFHEAL_VERBOSE");
  for (;;) {
    HealJob job;
    {
      std::unique_lock<std::mutex> lock(s.job_lock);
      s.job_wake.wait(lock, [&] { return s.stop.load() || !s.jobs.empty(); });
      // Stop alone does not end the loop: while jobs are left the worker keeps compiling, so
      // shutdown finishes the queue first.
      if (s.jobs.empty()) return;
      job = std::move(s.jobs.front());
      s.jobs.pop_front();
    }
    HealResult result;
    result.key = heal_key(job.pc, job.thumb);
    std::string error;
    // cache_dir and backend are read without a lock; this holds because init sets them before it
    // starts the thread.
    result.ok = compile_overlay(job, s.cache_dir, &g_overlay_callbacks, true, s.backend, &result.overlay, &error);
    if (result.ok) {
      if (verbose)
        std::fprintf(stderr,
                     "self_heal: HEALED 0x%08X (%s) -> native via %s (crc=%08X, [0x%08X,0x%08X)); the interpreter "
                     "bridge stops for this PC.\n",
                     job.pc, mode_word(job.thumb), heal_backend_name(s.backend).c_str(), result.overlay.crc, job.pc,
                     result.overlay.end);
    } else {
      std::fprintf(stderr,
                   "self_heal: compile FAILED for 0x%08X (%s): %s - staying on the interpreter bridge this "
                   "session.\n",
                   job.pc, mode_word(job.thumb), error.c_str());
    }
    // The push and the count change under one lock, and the drain swaps and zeroes under the same
    // one, so pending matches the size of results whenever the lock is free.
    std::lock_guard<std::mutex> lock(s.result_lock);
    s.results.push_back(std::move(result));
    s.pending.fetch_add(1);
  }
}

// Takes eight characters of PC, eight more that are not examined, then a or t:
// "08001234_89ABCDEF_t.so" gives pc 0x08001234 and thumb 1. The length test comes first, so the
// fixed indexes stay in range.
bool parse_overlay_file_name(const std::string& name, uint32_t* pc, int* thumb) {
  if (name.size() != 22 || name[8] != '_' || name[17] != '_') return false;
  if (name[18] != 'a' && name[18] != 't') return false;
  if (name.compare(19, 3, ".so") != 0) return false;
  uint32_t value = 0;
  for (size_t i = 0; i < 8; ++i) {
    const char c = name[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else break;
    value = value * 16u + static_cast<uint32_t>(digit);
  }
  *pc = value;
  *thumb = name[18] == 't' ? 1 : 0;
  return true;
}

}  // namespace

// The job borrows the image instead of copying it, so the ROM and the BIOS copy must stay in place
// until the worker is done with the job.
bool heal_fixed_image(uint32_t pc, HealJob& job) {
  const SelfHealState& s = heal_state();
  if (pc > 0x3FFF) {
    gba::GbaBus* bus = current_bus();
    // The mirrors from 0x0A000000 up are not ROM here.
    if (bus && bus->rom && bus->rom_size != 0 && pc >= 0x08000000u && pc - 0x08000000u < bus->rom_size) {
      job.image = bus->rom;
      job.image_size = bus->rom_size;
      job.base = 0x08000000u;
      return true;
    }
    return false;
  }
  // Without a loaded BIOS the copy is empty, and code below 0x4000 cannot be healed.
  if (s.bios_image.empty()) return false;
  job.image = s.bios_image.data();
  job.image_size = s.bios_image.size();
  job.base = 0;
  return true;
}

// The upper bounds are exclusive, and the outputs are left alone when the address is in neither
// region.
bool heal_ram_region(uint32_t pc, uint32_t* base, uint32_t* size) {
  if (pc >= 0x02000000u && pc < 0x02040000u) {
    *base = 0x02000000u;
    *size = gba::GbaBus::kEwramSize;
    return true;
  }
  if (pc >= 0x03000000u && pc < 0x03008000u) {
    *base = 0x03000000u;
    *size = gba::GbaBus::kIwramSize;
    return true;
  }
  return false;
}

// base must come from heal_ram_region: any value other than the EWRAM base selects IWRAM.
const uint8_t* heal_ram_bytes(gba::GbaBus* bus, uint32_t base) {
  if (!bus) return nullptr;
  return base == 0x02000000u ? bus->ewram : bus->iwram;
}

bool heal_ram_crc(uint32_t start, uint32_t end, uint32_t* crc) {
  uint32_t base = 0, size = 0;
  // The order matters: the first test rejects empty ranges, the second sets base, and with end >
  // start >= base the subtraction cannot wrap. A range from 0x03007FF0 to 0x03008010 fails because
  // 0x8010 exceeds the 0x8000 bytes of IWRAM.
  if (end <= start || !heal_ram_region(start, &base, &size) || end - base > size) return false;
  const uint8_t* bytes = heal_ram_bytes(current_bus(), base);
  if (!bytes) return false;
  *crc = crc32(bytes + (start - base), end - start);
  return true;
}

// Adds the entry or replaces the one under the same key, as when RAM code is rebuilt. The entry's
// call count restarts at 0, while the total in native_calls goes on.
void install_healed_overlay(HealKey key, const HealedOverlay& overlay) {
  HealedEntry& e = heal_state().table[key];
  e = HealedEntry{};
  e.pc = overlay.pc;
  e.thumb = overlay.thumb;
  e.fn = overlay.fn;
  e.module = overlay.module;
  e.crc = overlay.crc;
  e.end = overlay.end;
  e.calls = 0;
}

// Returns how many cached overlays were installed. A missing folder is no error and counts as 0.
int warm_load_overlays(const std::string& folder, int backend, std::unordered_set<HealKey>& seen) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return 0;
  // Native code is loaded only from a folder nobody else may write to.
  if (!folder_is_private(folder)) {
    std::fprintf(stderr, "self_heal: %s is writable by group or others; its overlays are not loaded.\n",
                 folder.c_str());
    return 0;
  }
  int count = 0;
  for (fs::directory_iterator it(folder, ec), last; !ec && it != last; it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    const std::string name = it->path().filename().string();
    uint32_t pc = 0;
    int thumb = 0;
    if (!parse_overlay_file_name(name, &pc, &thumb)) continue;
    pc &= ~1u;
    // For pc 0x08000100 in thumb mode the key is 0x10000201. The key drops bit 0 of the PC, so the
    // job's pc drops it too.
    const HealKey key = heal_key(pc, thumb);
    // Each key is tried once across the calls that share this set, so the first file met for it
    // wins.
    if (!seen.insert(key).second) continue;
    HealJob job;
    job.pc = pc;
    job.thumb = static_cast<uint8_t>(thumb);
    if (!heal_fixed_image(pc, job)) continue;  // RAM code is found again when it runs
    HealedOverlay overlay;
    std::string ignored;
    if (compile_overlay(job, folder, &g_overlay_callbacks, false, backend, &overlay, &ignored)) {
      install_healed_overlay(key, overlay);
      ++count;
    }
  }
  return count;
}

extern "C" {

void self_heal_init(const char* default_cache, const char* rom_sha1, const BiosImage* bios) {
  SelfHealState& s = heal_state();
  // Shutdown joins the worker, after which it is no longer joinable and a new start is accepted.
  if (s.worker.joinable()) {
    // Its worker reads the tables and folders set below: start once per run.
    std::fprintf(stderr, "self_heal: already started; the second start is ignored.\n");
    return;
  }
  if (flag_set("QUILLON_STRICT_STATIC")) {
    std::printf("strict_static=ENABLED self_heal_recompile=DISABLED cache_load=DISABLED interpreter_bridge=ABORT\n");
    s.active = false;
    return;
  }
  const char* recompile = env_text("QUILLON_SELFHEAL_RECOMPILE");
  // Only these exact words switch recompiling off; unset or any other text leaves it on.
  if (recompile && (std::strcmp(recompile, "0") == 0 || std::strcmp(recompile, "false") == 0 ||
                    std::strcmp(recompile, "off") == 0)) {
    std::printf(
        "self_heal_recompile=DISABLED (QUILLON_SELFHEAL_RECOMPILE=0 \xE2\x80\x94 pure Stage-1 interpreter bridge "
        "this session)\n");
    s.active = false;
    return;
  }

  // The cache holds native code that this process loads: by default it lives
  // in the user's own cache folder, never in the working directory.
  std::string cache;
  const char* named = env_text("QUILLON_HEAL_CACHE");
  if (named && *named) {
    // A folder named by the user is taken as it stands, even when relative.
    cache = named;
  } else {
    const std::string folder = default_cache && *default_cache ? default_cache : "recomp_cache";
    if (fs::path(folder).is_absolute()) {
      cache = folder;
    } else {
      const std::string user = user_cache_folder();
      if (user.empty()) {
        std::fprintf(stderr,
                     "self_heal: no user cache folder (HOME is not set) and no QUILLON_HEAL_CACHE - staying on the "
                     "interpreter bridge this session.\n");
        s.active = false;
        return;
      }
      cache = (fs::path(user) / "ashgrove-recomp" / folder).string();
    }
  }
  // The outcome is not looked at here; a folder that could not be made is caught by the test
  // below.
  platform::make_private_folders(cache);
  if (!folder_is_private(cache)) {
    std::error_code ec;
    if (fs::is_directory(cache, ec))
      std::fprintf(stderr,
                   "self_heal: cache folder \"%s\" is writable by group or others; refusing to load native code "
                   "from it - staying on the interpreter bridge this session.\n",
                   cache.c_str());
    else
      std::fprintf(stderr,
                   "self_heal: cache folder \"%s\" cannot be created - staying on the interpreter bridge this "
                   "session.\n",
                   cache.c_str());
    s.active = false;
    return;
  }
  // Each ROM gets a folder named by its hash, which keeps overlays built from different ROMs
  // apart.
  s.root = (fs::path(cache) / (rom_sha1 ? rom_sha1 : "")).string();

  const char* backend_text = env_text("QUILLON_HEAL_BACKEND");
  if (backend_text && std::strcmp(backend_text, "gcc") == 0) {
    s.backend = 0;
  } else if (backend_text && (std::strcmp(backend_text, "tcc") == 0 || std::strcmp(backend_text, "auto-no-gcc") == 0)) {
    s.backend = 1;
  } else {
    // The PATH search runs only when no backend is forced, and its answer is kept: -1 means not
    // searched yet, 0 not found, 1 found.
    if (s.gcc_probe < 0) s.gcc_probe = probe_gcc_on_path();
    s.backend = s.gcc_probe == 1 ? 0 : 1;
  }

  s.cache_dir = heal_cache_folder(s.root, s.backend);
  platform::make_private_folders(s.cache_dir);

  // Queued jobs point into this vector, so it may change only while no worker runs.
  s.bios_image.clear();
  if (bios && bios->loaded) {
    s.bios_image.resize(0x4000);
    for (uint32_t i = 0; i < 0x4000; ++i) s.bios_image[i] = bios_read8(*bios, i);
  }

  // The callbacks must be filled before the warm load, which already passes them to
  // compile_overlay.
  fill_overlay_callbacks(g_overlay_callbacks);
  s.active = true;
  s.recompile_on = true;

  std::unordered_set<HealKey> seen;
  // Backend 0's folder is read first, so its overlay wins when both folders hold one for a key,
  // whichever backend was chosen above.
  int warm = warm_load_overlays(heal_cache_folder(s.root, 0), 0, seen);
  warm += warm_load_overlays(heal_cache_folder(s.root, 1), 1, seen);

  // A previous shutdown leaves stop set; unless it is cleared first, the new worker would quit as
  // soon as it found the queue empty.
  s.stop.store(false);
  s.worker = std::thread(heal_worker_main);

  std::printf("self_heal_recompile=ENABLED backend=%s cache=\"%s\" warm_loaded=%d\n",
              heal_backend_name(s.backend).c_str(), s.cache_dir.c_str(), warm);
  std::fflush(stdout);
}

void self_heal_drain_results(void) {
  SelfHealState& s = heal_state();
  // The usual case, nothing finished, costs one atomic load and no lock.
  if (s.pending.load(std::memory_order_acquire) == 0) return;
  std::deque<HealResult> taken;
  {
    std::lock_guard<std::mutex> lock(s.result_lock);
    // Swapping the queue out keeps the lock short, so the worker is not held up while the entries
    // are installed.
    taken.swap(s.results);
    s.pending.store(0);
  }
  for (const HealResult& r : taken) {
    // The key leaves inflight either way and moves to the table or to failed; a key in failed is
    // not queued again by self_heal_request.
    s.inflight.erase(r.key);
    if (r.ok) install_healed_overlay(r.key, r.overlay);
    else s.failed.insert(r.key);
  }
}

void self_heal_shutdown(void) {
  SelfHealState& s = heal_state();
  if (s.worker.joinable()) {
    {
      // Stop is set under job_lock so that it cannot fall between the worker's test and its sleep;
      // the wake-up would then be lost and the join would hang.
      std::lock_guard<std::mutex> lock(s.job_lock);
      s.stop.store(true);
    }
    s.job_wake.notify_all();
    s.worker.join();
  }
  // After the join no more results can arrive, so this last drain takes them all. The table is
  // kept for the report's queries, but with active off its entries are no longer run.
  self_heal_drain_results();
  s.active = false;
}

bool self_heal_lookup(uint32_t pc, uint8_t thumb, uint64_t* calls) {
  const SelfHealState& s = heal_state();
  const auto it = s.table.find(heal_key(pc, thumb));
  if (it == s.table.end()) return false;
  if (calls) *calls = it->second.calls;
  return true;
}

void self_heal_counts(uint64_t* installed, uint64_t* native_calls, uint64_t* inflight, uint64_t* failed) {
  const SelfHealState& s = heal_state();
  if (installed) *installed = s.table.size();
  if (native_calls) *native_calls = s.native_calls;
  if (inflight) *inflight = s.inflight.size();
  // RAM failures are kept apart because they are tied to a CRC and may be tried again.
  if (failed) *failed = s.failed.size() + s.ram_failed.size();
}

bool self_heal_recompile_enabled(void) { return heal_state().recompile_on; }

uint64_t self_heal_stall_counter(void) { return 0; }
uint64_t self_heal_stall_ns(void) { return 0; }

}  // extern "C"

// jobs, results and pending are not cleared here: shutdown has already emptied them, which is why
// it must come first.
void self_heal_forget_all() {
  SelfHealState& s = heal_state();
  s.table.clear();
  s.inflight.clear();
  s.failed.clear();
  s.ram_failed.clear();
  s.native_calls = 0;
  s.active = false;
  s.recompile_on = false;
  // Makes the next start search PATH again.
  s.gcc_probe = -1;
  s.root.clear();
  s.cache_dir.clear();
  s.bios_image.clear();
}
