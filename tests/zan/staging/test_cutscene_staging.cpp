// Cutscene staging on synthetic EWRAM, IWRAM tasks and a synthetic cartridge
// image carrying the script bytes the rules check: snippet slots and their
// returns, fades, the per-map rules with their bytes and lines, the movers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/guest_state.h"
#include "runtime/memory.h"
#include "support/runtime_console.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "tools/function_hooks.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/settings_state.h"
#include "zan/settings/view_sizes.h"
#include "zan/staging/cutscene_staging.h"
#include "zan/warp/warp.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The release's scripts, hooked routines and game variables
// (test_cutscene_staging_jp.cpp runs these cases in the Japanese program).
#if defined(ASHGROVE_RELEASE_JP)
constexpr uint32_t kMap16 = 0x0878C041;
constexpr uint32_t kMap2 = 0x08789B2E;
constexpr uint32_t kMap89 = 0x0878746C;
constexpr uint32_t kMap58 = 0x087897D0;
constexpr uint32_t kArchers = 0x08786C58;
constexpr uint32_t kWalkerBlob = 0x080592BC;
constexpr uint32_t kWalkIn = 0x03005970;
constexpr uint32_t kScriptStep = 0x0811B3F0;
constexpr uint32_t kGullMover = 0x0812680C;
constexpr uint32_t kMapNumber = 0x0202A700;
constexpr uint32_t kObjectList = 0x0202AC08;
constexpr uint32_t kTaskList = 0x03003CE0;
constexpr uint32_t kRouteHolderWord = 0x0202A464;
constexpr uint32_t kCameraY = 0x02026BFA;
constexpr uint32_t kQuayFlag = 0x020018CE;
constexpr uint32_t kBldcnt = 0x030009AA;
constexpr uint32_t kBldalpha = 0x030009AC;
// Each text spells out a hook's address, so these lines change together with kWalkerBlob, kWalkIn,
// kScriptStep and kGullMover, in that order.
constexpr const char* kHookLines[4] = {
    "gulls: could not hook the blob 080592BC\n", "gulls: could not hook the occlusion 03005970\n",
    "gulls: could not hook the scene step 0811B3F0\n", "gulls: could not hook the mover 0812680C\n"};
#else
constexpr uint32_t kMap16 = 0x08774B75;
constexpr uint32_t kMap2 = 0x08772662;
constexpr uint32_t kMap89 = 0x0876FFA0;
constexpr uint32_t kMap58 = 0x08772304;
constexpr uint32_t kArchers = 0x0876F78C;
constexpr uint32_t kWalkerBlob = 0x080598DC;
constexpr uint32_t kWalkIn = 0x03005DE0;
constexpr uint32_t kScriptStep = 0x0811A248;
constexpr uint32_t kGullMover = 0x08124B94;
constexpr uint32_t kMapNumber = 0x02029D40;
constexpr uint32_t kObjectList = 0x0202A238;
constexpr uint32_t kTaskList = 0x03004150;
constexpr uint32_t kRouteHolderWord = 0x02029AC4;
constexpr uint32_t kCameraY = 0x02026C7A;
constexpr uint32_t kQuayFlag = 0x020011EE;
constexpr uint32_t kBldcnt = 0x03000E1A;
constexpr uint32_t kBldalpha = 0x03000E1C;
constexpr const char* kHookLines[4] = {
    "gulls: could not hook the blob 080598DC\n", "gulls: could not hook the occlusion 03005DE0\n",
    "gulls: could not hook the scene step 0811A248\n", "gulls: could not hook the mover 08124B94\n"};
#endif
// Objects are 208 bytes apart. Word 0 points at the actor data and word 4 at the second record;
// the fade test writes 0 to word 0 to take an actor off the list.
constexpr uint32_t kObjects = 0x02010000;
// The actor number is at byte 78, past the 0x40 spacing, so object i's number lands 14 bytes into
// block i + 1. That does not meet byte 23, the other byte written there, so neighbouring objects
// do not disturb each other.
constexpr uint32_t kActorData = 0x02012000;  // 0x40 bytes per object
constexpr uint32_t kSecond = 0x02013000;     // 0x40 bytes per object
constexpr uint32_t kRouteHolder = 0x02014000;
// Reached through two pointers: kRouteHolderWord gives the holder, and the holder's word 24 gives
// this address. Routes are records of 36 bytes, with x,y byte pairs in the first 32 and the number
// of points in the word at 32. So kRoute + 36 with its count at 68 is the second record, and
// kRoute + 324 with its count at 356 is the tenth.
constexpr uint32_t kRoute = 0x02014100;
// One byte per actor number. 0 means no fade; otherwise the opacity is (byte - 1) / 254, so 1 is
// invisible, 128 is half and 255 is opaque. The last of the 256 bytes is the marker, not an
// actor's.
constexpr uint32_t kFade = 0x0203FE00;
constexpr uint32_t kMarker = 0x0203FEFF;
// The first of four 256-byte slots. The snippet starts at byte 0, and its return script and step
// lie at 248 and 254. A first byte of 0 marks the slot as free, which is how the tests release one
// by hand.
constexpr uint32_t kSlot0 = 0x0203F600;

// The fixture plays the guest's part: its helpers write objects, tasks, script bytes and thread
// contexts into memory and call a hook directly with a made-up CPU state. Tests then read back
// guest memory and the printed lines.
class Staging : public ::testing::Test {
 public:
  void SetUp() override {
    // The switches are cleared before anything reads them, so values set in the shell that runs
    // the tests cannot change which rules act.
    for (const char* name : {"ZAN_NO_ARCHER_WALK_IN", "ZAN_SCENE89_POPS", "ZAN_MAP16_PELLAM_POPS", "ZAN_NO_LONG_WALK",
                             "ZAN_NO_QUAY_EARLY", "ZAN_NO_GULL_SHIFT", "ZAN_ARCHERS_DELETED", "ZAN_NO_EARLY_TAMSIN",
                             "ZAN_SHIP_SOLDIER_WATER", "ZAN_GULL_DEBUG", "ZAN_NO_END_GULLS", "ZAN_ARCHER_WALK_CELLS"})
      set_env(name, nullptr);
    test_support::reset_runtime_state();
    disable_all_function_hooks();
    console_ = std::make_unique<test_support::RuntimeConsole>();
    rom_.assign(0x7A0000, 0);  // past the last script of either release
    // The bus takes a plain pointer into rom_, so the vector must not be resized from here on;
    // rom() changes its bytes in place.
    console_->bus->rom = rom_.data();
    console_->bus->rom_size = rom_.size();
    console_->bus->mapper.configure(rom_.data(), rom_.size());
    zan::settings_reset_for_tests();
    zan::settings_apply_preset(0);
    zan::gulls_reset_for_tests();
    zan::set_warp_frame_hook(false);  // the archer rule waits for the perspective renderer
    // Rules and cached answers are tied to this number. Tests raise it to stand for a state load.
    g_guest_state_epoch = 7;
    bus_write_u32(kObjectList, kObjects);
    bus_write_u32(kRouteHolderWord, kRouteHolder);
    bus_write_u32(kRouteHolder + 24, kRoute);
    // Set right before the capture begins, so TearDown ends a capture only when SetUp got this
    // far.
    capture_ = true;
    ::testing::internal::CaptureStderr();
  }
  void TearDown() override {
    if (capture_) ::testing::internal::GetCapturedStderr();
    // Released before the members go, because rom_ is declared later and would otherwise be
    // destroyed while the bus still points into it.
    console_.reset();
    test_support::reset_runtime_state();
  }

  void set_env(const char* name, const char* value) { env_.push_back(std::make_unique<env_test::ScopedEnv>(name, value)); }
  // Everything printed since the last call.
  std::string lines() {
    // Reading the capture also ends it, so a new one is opened at once; the next call and TearDown
    // both count on one being open.
    std::string out = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    return out;
  }

  // Writes straight into the host image, since cartridge memory is not written through the bus
  // here. There is no bounds check: the address must lie in the cartridge range and the bytes must
  // fit in rom_.
  void rom(uint32_t address, const Bytes& bytes) { std::memcpy(rom_.data() + (address - 0x08000000), bytes.data(), bytes.size()); }
  static void put(uint32_t address, const Bytes& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) bus_write_u8(address + static_cast<uint32_t>(i), bytes[i]);
  }
  static Bytes get(uint32_t address, size_t count) {
    Bytes out(count);
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(bus_read_u8(address + static_cast<uint32_t>(i)));
    return out;
  }
  static int16_t s16(uint32_t address) { return static_cast<int16_t>(bus_read_u16(address)); }
  static void map(uint32_t number) { bus_write_u16(kMapNumber, number); }

  // Object i: actor number, map position; its actor data and second record
  // are drawn.
  static uint32_t object(uint32_t i, int actor, int x, int y) {
    const uint32_t o = kObjects + 208 * i;
    bus_write_u32(o, kActorData + 0x40 * i);
    bus_write_u32(o + 4, kSecond + 0x40 * i);
    bus_write_u16(o + 16, static_cast<uint16_t>(x));
    bus_write_u16(o + 20, static_cast<uint16_t>(y));
    bus_write_u8(kActorData + 0x40 * i + 78, static_cast<uint32_t>(actor));
    bus_write_u8(kActorData + 0x40 * i + 23, 0x40);
    bus_write_u8(kSecond + 0x40 * i + 23, 0x40);
    return o;
  }
  // Tasks are 32 bytes apart. A task ties a map position (8 and 12) to a screen position (0x1C and
  // 0x1E); the code under test finds an actor's place on screen by matching the map position with
  // the object's.
  static void task(uint32_t i, int x, int y, int screen_x, int screen_y) {
    const uint32_t t = kTaskList + 32 * i;
    bus_write_u32(t, 0x08001001);
    bus_write_u16(t + 8, static_cast<uint16_t>(x));
    bus_write_u16(t + 12, static_cast<uint16_t>(y));
    bus_write_u16(t + 0x1C, static_cast<uint16_t>(screen_x));
    bus_write_u16(t + 0x1E, static_cast<uint16_t>(screen_y));
  }
  // Takes the address of an actor data block or second record, not of an object. Both carry the
  // drawn bit at byte 23.
  static bool drawn(uint32_t record) { return (bus_read_u8(record + 23) & 0x40) != 0; }

  // A thread context at `context` running `script` at `step`; one call of
  // the script-step hook.
  static void thread(uint32_t context, uint32_t script, uint32_t step) {
    bus_write_u32(context + 16, script);
    bus_write_u16(context, step);
  }
  // The hook does its work by changing the script base and step in the context. It returns 0 in
  // every case, so the game's step routine still runs afterwards and picks up whatever the context
  // then holds.
  static void step_call(uint32_t context) {
    GbaCpuState cpu{};
    cpu.R[0] = context;
    EXPECT_EQ(zan::gulls_step(kScriptStep, 1, &cpu), 0);
  }
  static void run(uint32_t context, uint32_t script, uint32_t step) {
    thread(context, script, step);
    step_call(context);
  }
  static uint32_t base_of(uint32_t context) { return bus_read_u32(context + 16); }
  static uint32_t step_of(uint32_t context) { return bus_read_u16(context); }

  // The script bytes map 16's rules check, at the steps they check.
  void map16_script() {
    rom(kMap16 + 73, {0x6D, 0x1B, 0x00});
    // Belongs to the check at step 73 as well: the first eight bytes are the commands that
    // Pellam's snippet takes over, which is why the script resumes at 111, right after them.
    rom(kMap16 + 103, {0x06, 0x07, 0x0C, 0x02, 0x0A, 0x1A, 0x02, 0x00, 0x22});
    rom(kMap16 + 115, {0x15, 0x4C, 0x1C, 0x82});
    rom(kMap16 + 133, {0x17, 0x07, 0x04, 0x05});
    rom(kMap16 + 157, {0x50, 0x20, 0x1A, 0x02, 0x03});
  }

  std::unique_ptr<test_support::RuntimeConsole> console_;
  std::vector<uint8_t> rom_;
  std::vector<std::unique_ptr<env_test::ScopedEnv>> env_;
  bool capture_ = false;
};

// The five bytes from offset 103 of the script come first, then two moves of 96, which make the 6
// cells of 32 pixels named in the printed line, then the three bytes from 108. The last byte, at
// offset 20, is the end command that triggers the return.
const Bytes kPellamSnippet = {0x06, 0x07, 0x0C, 0x02, 0x0A, 0x10, 0x07, 0x60, 0x00, 0x00,
                              0x10, 0x07, 0x60, 0x00, 0x00, 0x1A, 0x02, 0x00, 0x50, 0x01, 0x02};

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- machinery ----

TEST_F(Staging, InstallRegistersTheFourHooksOnceAndHonoursTheSwitches) {
  zan::gulls_install();
  // The second call must neither register the hooks again nor print a line about failing to.
  zan::gulls_install();
  for (const char* name : {"zan.walker-blob", "zan.walk-in-occlusion", "zan.quay-early", "zan.gull-mover"})
    EXPECT_TRUE(function_hook_enabled(name)) << name;
  EXPECT_EQ(lines(), "");
}

TEST_F(Staging, InstallWithoutTheLongWalkAndArcherSwitchesLeavesTheBlobAndOcclusionOut) {
  set_env("ZAN_NO_LONG_WALK", "1");
  set_env("ZAN_NO_ARCHER_WALK_IN", "1");
  set_env("ZAN_NO_GULL_SHIFT", "yes");
  // SetUp has already reset the module with the switches unset, so it is reset once more to take
  // up the new values. The other tests that set a switch late do the same.
  zan::gulls_reset_for_tests();
  zan::gulls_install();
  EXPECT_FALSE(function_hook_enabled("zan.walker-blob"));
  EXPECT_FALSE(function_hook_enabled("zan.walk-in-occlusion"));
  EXPECT_FALSE(function_hook_enabled("zan.gull-mover"));
  EXPECT_TRUE(function_hook_enabled("zan.quay-early"));
}

TEST_F(Staging, AFullRegistryGivesOneLinePerHookNotInstalled) {
  // Static, so that the names handed to the registry stay valid after this test ends.
  static const char* names[kFunctionHookCapacity];
  static std::vector<std::string> texts;
  // All the strings are built before the first c_str() is taken. A growing vector moves its
  // strings, and a short string keeps its characters inside the object, so earlier pointers would
  // dangle.
  for (int i = 0; i < kFunctionHookCapacity; ++i) texts.push_back("filler" + std::to_string(i));
  for (int i = 0; i < kFunctionHookCapacity; ++i) {
    names[i] = texts[static_cast<size_t>(i)].c_str();
    register_function_hook(names[i], 0x08000000u + 4u * static_cast<uint32_t>(i), 0,
                           [](uint32_t, int, GbaCpuState*) { return 0; });
  }
  // Drops whatever the filler registrations printed, leaving only the lines of gulls_install.
  lines();
  zan::gulls_install();
  const std::string out = lines();
  for (const char* line : kHookLines)
    EXPECT_NE(out.find(line), std::string::npos) << line;
}

TEST_F(Staging, ConcurrentSnippetsTakeTheSlotsInOrderAndAFifthIsNotInjected) {
  map16_script();
  map(16);
  // Two rules in one frame, then two more, then a fifth with every slot taken.
  run(0x02020000, kMap16, 73);
  // Steps 115 and 157 are staged because step 73 has already run in this epoch.
  run(0x02020040, kMap16, 115);
  run(0x02020080, kMap16, 157);
  run(0x020200C0, kMap16, 157);
  EXPECT_EQ(base_of(0x02020000), kSlot0);
  EXPECT_EQ(base_of(0x02020040), kSlot0 + 256);
  EXPECT_EQ(base_of(0x02020080), kSlot0 + 512);
  EXPECT_EQ(base_of(0x020200C0), kSlot0 + 768);
  for (uint32_t c : {0x02020000u, 0x02020040u, 0x02020080u, 0x020200C0u}) EXPECT_EQ(step_of(c), 0u);
  EXPECT_EQ(get(kSlot0, kPellamSnippet.size()), kPellamSnippet);
  EXPECT_EQ(bus_read_u32(kSlot0 + 248), kMap16);
  EXPECT_EQ(bus_read_u16(kSlot0 + 254), 111u);
  // The game's command with its second byte raised from 0x4C to 0x52, the same 6 cells further.
  // The return step is the first one after the replaced command: 115 + 4 = 119 here, and 157 + 2 =
  // 159 for the wait below.
  EXPECT_EQ(get(kSlot0 + 256, 7), (Bytes{0x15, 0x52, 0x1C, 0x82, 0x50, 0x01, 0x02}));
  EXPECT_EQ(bus_read_u16(kSlot0 + 256 + 254), 119u);
  EXPECT_EQ(get(kSlot0 + 512, 5), (Bytes{0x50, 0x7F, 0x50, 0x01, 0x02}));
  EXPECT_EQ(bus_read_u16(kSlot0 + 512 + 254), 159u);

  // With no slot free the context is left as it was, so the game plays its own command at 115 and
  // nothing is lost but the staging.
  run(0x02020100, kMap16, 115);
  EXPECT_EQ(base_of(0x02020100), kMap16);
  EXPECT_EQ(step_of(0x02020100), 115u);
}

TEST_F(Staging, EveryReturnRestoresScriptAndStepAndClearsItsSlot) {
  struct Case {
    uint32_t base;
    uint32_t size;
    uint32_t script;
    uint32_t step;
  };
  // Archer slot 2, the soldier's slot, 256-byte slot 3 (return data inside).
  const Case cases[] = {{0x0203F100, 128, kArchers, 750}, {0x0203F400, 16, kMap58, 472}, {kSlot0 + 768, 256, 0x08123457, 321}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    // A nonzero fill makes the final comparison prove that the whole slot was cleared and not just
    // its first byte. The 0x02 at byte 6 is the end command; byte 5 holds 0x33 and lets the
    // snippet go on.
    for (uint32_t i = 0; i < c.size; ++i) bus_write_u8(c.base + i, 0x33);
    bus_write_u8(c.base + 6, 0x02);
    // Only the 256-byte slots carry their way back. For the two smaller kinds the slot's address
    // alone decides the script and the step, so nothing is written here for them.
    if (c.size == 256) {
      bus_write_u32(c.base + 248, c.script);
      bus_write_u16(c.base + 254, c.step);
    }
    run(0x02020000, c.base, 5);  // not at its end: the snippet goes on
    EXPECT_EQ(base_of(0x02020000), c.base);
    EXPECT_EQ(step_of(0x02020000), 5u);
    run(0x02020000, c.base, 6);
    EXPECT_EQ(base_of(0x02020000), c.script);
    EXPECT_EQ(step_of(0x02020000), c.step);
    EXPECT_EQ(get(c.base, c.size), Bytes(c.size, 0));
  }
  // A context outside EWRAM is left alone.
  GbaCpuState cpu{};
  cpu.R[0] = 0x03001000;
  EXPECT_EQ(zan::gulls_step(kScriptStep, 1, &cpu), 0);
}

TEST_F(Staging, ASnippetContinuesAfterGuestMemoryIsCopiedOutAndBack) {
  map16_script();
  map(16);
  run(0x02020000, kMap16, 73);
  ASSERT_EQ(base_of(0x02020000), kSlot0);
  bus_write_u16(0x02020000, 10);  // the game is inside the snippet
  // Copying out all 256 KB of EWRAM, wiping it and copying it back acts as a save and load. The
  // snippet can go on because its commands and its return data both live in guest memory.
  const std::vector<uint8_t> saved(console_->bus->ewram, console_->bus->ewram + 0x40000);
  std::memset(console_->bus->ewram, 0, 0x40000);
  std::memcpy(console_->bus->ewram, saved.data(), saved.size());
  ++g_guest_state_epoch;  // as a state load does
  step_call(0x02020000);
  EXPECT_EQ(base_of(0x02020000), kSlot0);
  // The snippet has 21 bytes, so offset 20 is its end command.
  bus_write_u16(0x02020000, 20);  // at the snippet's end
  step_call(0x02020000);
  EXPECT_EQ(base_of(0x02020000), kMap16);
  EXPECT_EQ(step_of(0x02020000), 111u);
  EXPECT_EQ(bus_read_u8(kSlot0), 0u);
  // The later steps belong to the epoch of step 73: after the load they
  // leave the game's staging.
  run(0x02020000, kMap16, 115);
  EXPECT_EQ(base_of(0x02020000), kMap16);
}

TEST_F(Staging, TheOriginalPresetChangesNothingWhileSnippetsStillReturn) {
  TempFolder folder;
  zan::settings_load(folder.path().c_str(), 240, 1920, 1080);
  zan::settings_apply_preset(1);
  ASSERT_EQ(zan::settings_current_preset(), 1);
  lines();
  ++g_guest_state_epoch;  // the cached answer follows the epoch
  map16_script();
  map(16);
  run(0x02020000, kMap16, 73);
  // Nothing may be touched under this preset: neither the context, nor a slot, nor actor 7's fade
  // byte.
  EXPECT_EQ(base_of(0x02020000), kMap16);
  EXPECT_EQ(step_of(0x02020000), 73u);
  EXPECT_EQ(bus_read_u8(kSlot0), 0u);
  EXPECT_EQ(bus_read_u8(kFade + 7), 0u);
  // A snippet written by hand, as if it had been injected before the preset changed. It has to
  // return all the same, or the thread would run on past the snippet into the rest of the slot.
  put(kSlot0 + 256, {0x50, 0x01, 0x02});
  bus_write_u32(kSlot0 + 256 + 248, kMap16);
  bus_write_u16(kSlot0 + 256 + 254, 111);
  run(0x02020000, kSlot0 + 256, 2);
  EXPECT_EQ(base_of(0x02020000), kMap16);
  EXPECT_EQ(step_of(0x02020000), 111u);
  // A map 97 mover keeps its start point.
  map(97);
  task(0, 40, 20, 100, 0);
  bus_write_u16(0x02030400, 0x0100);
  bus_write_u8(0x02030000 + 8, 18);
  bus_write_u16(0x02030000 + 14, 40);
  GbaCpuState cpu{};
  cpu.R[1] = 0x02030400;
  cpu.R[2] = 0x02030000;
  zan::on_gull_mover(kGullMover, 1, &cpu);
  EXPECT_EQ(bus_read_u16(0x02030000 + 14), 40u);
  EXPECT_EQ(lines(), "");
}

// ---- fades ----

TEST_F(Staging, VisibilityFadesOverTheEdgeBands) {
  struct Case {
    int x, y;
    float v;
  };
  // Opacity is 1 up to an inner line and falls to 0 across a band outside it. On the left the band
  // runs from -88 to -136, so -112 is 24 of 48 pixels in and gives 0.5. The result is 0 as soon as
  // either axis is out, as the cases with the other coordinate at 0 show.
  const Case cases[] = {{336, 0, 0.5f}, {0, 215, 0.0f},   {0, -87, 0.0f}, {312, 188, 1.0f},
                        {-88, -60, 1.0f}, {-112, 0, 0.5f}, {600, 0, 0.0f}, {-136, 0, 0.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(zan::gulls_visibility(c.x, c.y), c.v) << c.x << "," << c.y;
}

TEST_F(Staging, FadeBytesFollowTheFormulaWithTheMarker) {
  map16_script();
  map(16);
  // The object at 400,100 and the task at 401,101 are 2 apart, close enough to match, so the actor
  // takes the task's screen x of 336, where visibility is 0.5.
  object(0, 7, 400, 100);
  task(0, 401, 101, 336, 50);  // half visible
  zan::gulls_fade_update();      // the table belongs to this epoch
  run(0x02020000, kMap16, 73);
  EXPECT_EQ(bus_read_u8(kFade + 7), 1u);
  EXPECT_EQ(bus_read_u8(kMarker), 0xA5u);
  zan::gulls_fade_update();  // no fade record yet: the byte stays
  EXPECT_EQ(bus_read_u8(kFade + 7), 1u);
  run(0x02020000, kMap16, 133);
  // Searched for rather than compared whole, because the line of step 73 is still in the capture.
  // Steps are printed in hex: 085 is 133 and 049 is 73.
  EXPECT_NE(lines().find("gulls: map 16 step 085: Pellam walks in from 6 cells further\n"), std::string::npos);
  // Fading in at v = 0.5: round(0.5 x c / 20 x 254) + 1.
  for (int c = 1; c <= 10; ++c) zan::gulls_fade_update();
  EXPECT_EQ(bus_read_u8(kFade + 7), 65u);  // 63.5 rounds to 64
  // Fully visible: 255 at counter 20, done at 21.
  task(0, 401, 101, 100, 50);
  for (int c = 11; c <= 19; ++c) zan::gulls_fade_update();
  // 241.3 rounds to 241, and the 1 that keeps a fading byte apart from 0 makes it 242.
  EXPECT_EQ(bus_read_u8(kFade + 7), 242u);  // 0.95 x 254 = 241.3
  zan::gulls_fade_update();
  EXPECT_EQ(bus_read_u8(kFade + 7), 255u);
  zan::gulls_fade_update();
  // The finished fade clears the byte, and a byte of 0 reads back as fully opaque, so there is no
  // jump from the 255 before it.
  EXPECT_EQ(bus_read_u8(kFade + 7), 0u);
  EXPECT_FLOAT_EQ(zan::gulls_actor_fade(console_->bus->ewram, 7, 0), 1.0f);
}

TEST_F(Staging, AFadeOutHidesTheActorAndAJumpTurnsItIntoAFadeIn) {
  rom(kMap2 + 588, {0x0E, 0x32, 0x01, 0x02, 0x03});
  map(2);
  const uint32_t o = object(0, 0x32, 200, 100);
  task(0, 200, 100, 120, 60);
  zan::gulls_fade_update();
  run(0x02020000, kMap2, 613);
  // The five bytes from offset 588 sit in the snippet after the wait, so the actor fades out while
  // walking and is then placed by the game's own command.
  EXPECT_EQ(get(kSlot0, 22), (Bytes{0x1A, 0x32, 0x01, 0x0B, 0x32, 0x02, 0x10, 0x10, 0x32, 0x00, 0x20, 0x02, 0x50, 0x0A,
                                    0x0E, 0x32, 0x01, 0x02, 0x03, 0x50, 0x01, 0x02}));
  EXPECT_EQ(bus_read_u16(kSlot0 + 254), 615u);
  for (int c = 1; c <= 5; ++c) zan::gulls_fade_update();
  EXPECT_EQ(bus_read_u8(kFade + 0x32), 192u);  // (1 - 0.25) x 254 = 190.5 -> 191, + 1
  for (int c = 6; c <= 20; ++c) zan::gulls_fade_update();
  EXPECT_EQ(bus_read_u8(kFade + 0x32), 1u);
  // At the end of a fade-out the byte stays at 1 and the drawn bit is taken away, so the actor
  // remains hidden until it is placed anew.
  EXPECT_FALSE(drawn(kSecond));
  // 48 units is a walk; 49 is the game placing the actor anew.
  bus_write_u16(o + 16, 248);
  task(0, 248, 100, 120, 60);
  zan::gulls_fade_update();
  EXPECT_FALSE(drawn(kSecond));
  EXPECT_EQ(bus_read_u8(kFade + 0x32), 1u);
  bus_write_u16(o + 16, 200);
  // The distance is the sum of both axes: from 248,100 to 200,99 is 48 + 1 = 49, one more than a
  // walk may cover between two updates.
  bus_write_u16(o + 20, 99);
  zan::gulls_fade_update();
  EXPECT_TRUE(drawn(kSecond));
  // The task is still at 248,100, too far from the object to give it a screen position, so the
  // byte holds at 1. The first update with the task in place then counts as 1 of 20.
  EXPECT_EQ(bus_read_u8(kFade + 0x32), 1u);
  task(0, 200, 99, 120, 60);
  zan::gulls_fade_update();
  EXPECT_EQ(bus_read_u8(kFade + 0x32), 14u);  // fading in: 254 / 20 = 12.7 -> 13, + 1
  // Gone from the list: cleared.
  bus_write_u32(o, 0);
  zan::gulls_fade_update();
  EXPECT_EQ(bus_read_u8(kFade + 0x32), 0u);
}

TEST_F(Staging, ATableLeftFromAnotherMapOrEpochIsCleared) {
  put(kFade, {9, 8, 7});
  // Map 5 is not staged, so the marker is what shows these bytes to be a leftover fade table. The
  // clearing takes the marker with it.
  bus_write_u8(kMarker, 0xA5);
  map(5);
  zan::gulls_fade_update();
  EXPECT_EQ(get(kFade, 256), Bytes(256, 0));
  // Live map, new epoch: cleared too; an old table without its marker on a
  // dead map in the same epoch stays.
  map(89);
  put(kFade, {9, 8, 7});
  ++g_guest_state_epoch;
  zan::gulls_fade_update();
  EXPECT_EQ(get(kFade, 3), Bytes(3, 0));
  map(5);
  // No marker this time: on a map without staging, unmarked bytes are left alone.
  put(kFade, {9});
  zan::gulls_fade_update();
  EXPECT_EQ(bus_read_u8(kFade), 9u);
}

TEST_F(Staging, ActorFadeReadsTheCaptureAndTheArchersOfMap100) {
  std::vector<uint8_t> ewram(0x40000, 0);
  ewram[0x3FE00 + 40] = 128;
  // 255 is the marker's place, so an actor with that number reads as opaque whatever the byte
  // holds.
  ewram[0x3FE00 + 255] = 128;
  ewram[kMapNumber - 0x02000000] = 100;
  ewram[0x3F200] = 0x10;  // archer slot 4 in use
  EXPECT_FLOAT_EQ(zan::gulls_actor_fade(ewram.data(), 40, 0), 0.5f);
  EXPECT_FLOAT_EQ(zan::gulls_actor_fade(ewram.data(), 255, 0), 1.0f);
  struct Case {
    int actor, x;
    float opacity;
  };
  // While slot 4 is in use, actor 117 fades by its x: (x - 144) / 32, held between 0 and 1, so 160
  // gives 16 / 32 = 0.5. Actor 118 depends on slot 5 in the same way and stays opaque until that
  // slot is filled below; at 168 it then has 24 / 32 = 0.75.
  const Case cases[] = {{117, 160, 0.5f}, {117, 144, 0.0f}, {117, 100, 0.0f}, {117, 300, 1.0f},
                        {118, 150, 1.0f}, {119, 150, 1.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(zan::gulls_actor_fade(ewram.data(), c.actor, c.x), c.opacity) << c.actor;
  ewram[0x3F280] = 0x10;
  EXPECT_FLOAT_EQ(zan::gulls_actor_fade(ewram.data(), 118, 168), 0.75f);
  ewram[kMapNumber - 0x02000000] = 98;
  EXPECT_FLOAT_EQ(zan::gulls_actor_fade(ewram.data(), 117, 160), 1.0f);
  ewram[kMapNumber - 0x02000000] = 100;
  set_env("ZAN_NO_ARCHER_WALK_IN", "1");
  zan::gulls_reset_for_tests();
  EXPECT_FLOAT_EQ(zan::gulls_actor_fade(ewram.data(), 117, 160), 1.0f);
}

TEST_F(Staging, ScreenPositionComesFromTheNearestTaskUnderSeven) {
  const uint32_t o = object(0, 3, 100, 100);
  int x = 0, y = 0;
  EXPECT_FALSE(zan::gulls_object_screen_pos(o, &x, &y));
  // The differences on both axes are added: 4 + 3 = 7 is already out, while 3 + 3 = 6 is in.
  task(0, 104, 103, 11, 12);  // 7 away: too far
  EXPECT_FALSE(zan::gulls_object_screen_pos(o, &x, &y));
  task(1, 103, 103, 21, 22);  // 6
  task(2, 97, 103, 31, 32);   // 6 too: the first found wins
  EXPECT_TRUE(zan::gulls_object_screen_pos(o, &x, &y));
  EXPECT_EQ(x, 21);
  EXPECT_EQ(y, 22);
}

// ---- script-step rules ----

TEST_F(Staging, Map16StepsAfter73ActOnlyInItsEpoch) {
  map16_script();
  map(16);
  run(0x02020000, kMap16, 73);
  EXPECT_EQ(lines(), "gulls: map 16 step 049: Pellam made 6 cells further, unseen\n");
  // Each later step once in the same epoch and once in the next one.
  for (uint32_t step : {115u, 133u, 157u}) {
    // Frees slot 1 for the coming step. Slot 0 stays taken by the snippet of step 73, which is not
    // brought to its end in this test.
    bus_write_u8(kSlot0 + 256, 0);
    run(0x02020040, kMap16, step);
    // Step 133 only starts the fade-in and injects nothing, so its context keeps the game's
    // script.
    EXPECT_TRUE(base_of(0x02020040) != kMap16 || step == 133) << step;
  }
  EXPECT_EQ(lines(), "gulls: map 16 step 085: Pellam walks in from 6 cells further\n");
  ++g_guest_state_epoch;
  for (uint32_t slot = 1; slot < 4; ++slot) bus_write_u8(kSlot0 + 256 * slot, 0);
  for (uint32_t step : {115u, 133u, 157u}) {
    run(0x02020080, kMap16, step);
    EXPECT_EQ(base_of(0x02020080), kMap16) << step;
    EXPECT_EQ(step_of(0x02020080), step);
  }
  EXPECT_EQ(lines(), "");
  // A script whose bytes differ is the game's own.
  rom(kMap16 + 104, {0x08});
  bus_write_u8(kSlot0, 0);
  run(0x020200C0, kMap16, 73);
  EXPECT_EQ(base_of(0x020200C0), kMap16);
  // So is the same script on another map.
  rom(kMap16 + 104, {0x07});
  map(17);
  run(0x020200C0, kMap16, 73);
  EXPECT_EQ(base_of(0x020200C0), kMap16);
}

TEST_F(Staging, Map2FadesInRewritesTheRouteAndWalksOff) {
  rom(kMap2 + 583, {0x0E, 0x31, 0x05, 0x06, 0x07});
  map(2);
  run(0x02020000, kMap2, 583);
  EXPECT_EQ(get(kSlot0, 8), (Bytes{0x0E, 0x31, 0x05, 0x06, 0x07, 0x50, 0x01, 0x02}));
  // The return at 593 also passes over the five bytes at 588. They are the command for 0x32, which
  // the snippet of step 613 plays later instead.
  EXPECT_EQ(bus_read_u16(kSlot0 + 254), 593u);
  EXPECT_EQ(bus_read_u8(kFade + 0x31), 1u);
  EXPECT_EQ(bus_read_u8(kMarker), 0xA5u);
  EXPECT_EQ(lines(), "gulls: map 2 step 247: 0x31 fades in; 0x32 walks off fading, then fades in at 1,1\n");

  put(kRoute + 36, {0, 7, 1, 7, 2, 7, 3, 7, 4, 7, 5, 7, 6, 7});
  bus_write_u32(kRoute + 68, 7);
  run(0x02020040, kMap2, 606);
  // The start moves from 0,7 to 0,10 and the route climbs to 1,7 one cell at a time. Five points
  // replace the first two, so the count goes from 7 to 10; the zeros show that nothing follows the
  // last point.
  EXPECT_EQ(get(kRoute + 36, 32),
            cat({0, 10, 1, 10, 1, 9, 1, 8, 1, 7, 2, 7, 3, 7, 4, 7, 5, 7, 6, 7}, Bytes(12, 0)));
  EXPECT_EQ(bus_read_u32(kRoute + 68), 10u);
  EXPECT_EQ(lines(), "gulls: map 2: 0x31's route a cell at a time from 0,10\n");
  // Already rewritten: left alone.
  run(0x02020040, kMap2, 606);
  EXPECT_EQ(bus_read_u32(kRoute + 68), 10u);
  EXPECT_EQ(lines(), "");
}

TEST_F(Staging, Map89WalkInRowsPlaceAwayAndWalkBack) {
  map(89);
  rom(kMap89 + 319, {0x0E, 0x51, 0x01, 0x02, 0x03});
  run(0x02020000, kMap89, 319);
  // The offsets are signed bytes: 0xA0 and 0xE0 are -96 and -32, so the actor is first set 128
  // pixels away on both axes. Walking back by 96 and 32 ends exactly where the game put it. The
  // snippet is 32 bytes long, and the extra 0 shows that nothing was written after it.
  EXPECT_EQ(get(kSlot0, 33), (Bytes{0x0E, 0x51, 0x01, 0x02, 0x03, 0x10, 0x51, 0xA0, 0xA0, 0x00, 0x10,
                                    0x51, 0xE0, 0xE0, 0x00, 0x0B, 0x51, 0x02, 0x10, 0x10, 0x51, 0x60,
                                    0x60, 0x02, 0x10, 0x51, 0x20, 0x20, 0x02, 0x50, 0x01, 0x02, 0x00}));
  EXPECT_EQ(bus_read_u16(kSlot0 + 254), 324u);
  EXPECT_EQ(bus_read_u8(kFade + 0x51), 1u);
  EXPECT_EQ(lines(), "gulls: map 89 step 13F: 51 walks in from out of sight\n");

  Bytes own(33);
  // Made-up bytes are enough here, since this rule copies the game's 33 bytes as they are and adds
  // its own ending. It resumes at 219 + 33 = 252.
  for (size_t i = 0; i < own.size(); ++i) own[i] = static_cast<uint8_t>(0x40 + i);
  rom(kMap89 + 219, own);
  run(0x02020040, kMap89, 219);
  EXPECT_EQ(get(kSlot0 + 256, 36), cat(own, {0x50, 0x01, 0x02}));
  EXPECT_EQ(bus_read_u16(kSlot0 + 256 + 254), 252u);
  EXPECT_EQ(bus_read_u8(kFade + 0x6E), 1u);
  EXPECT_EQ(bus_read_u8(kFade + 0x4F), 1u);
  EXPECT_EQ(lines(), "gulls: map 89 step 0DB: 6E and the next fades in\n");
}

TEST_F(Staging, Map89RemovalsFadeOutStandingOrWalkingOn) {
  struct Case {
    const char* name;
    int step_x;     // x change per frame over 16 samples
    int x;          // x at the removal
    Bytes walk;     // commands before the wait
    uint8_t wait;
    const char* line;
  };
  // The actor's own speed picks the walk: 2 pixels a frame gives 20 on, and 3 gives 40. The last
  // case moves left from x 30 and is cut to 22, ending at x 8; its offset byte 0xEA is -22.
  const Case cases[] = {
      {"standing", 0, 200, {}, 0x1A, "gulls: map 89 step 1F4: A2 fades out (standing)\n"},
      {"walking 20", 2, 200, {0x0B, 0xA2, 0x02, 0x10, 0x10, 0xA2, 0x14, 0x00, 0x00}, 0x06,
       "gulls: map 89 step 1F4: A2 fades out walking 20 px on (+1,+0)\n"},
      {"walking 40", 3, 200, {0x0B, 0xA2, 0x02, 0x10, 0x10, 0xA2, 0x28, 0x00, 0x00}, 0x06,
       "gulls: map 89 step 1F4: A2 fades out walking 40 px on (+1,+0)\n"},
      {"cut near the edge", -3, 30, {0x0B, 0xA2, 0x02, 0x10, 0x10, 0xA2, 0xEA, 0x00, 0x00}, 0x06,
       "gulls: map 89 step 1F4: A2 fades out walking 22 px on (-1,+0)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The snippets of these cases are not run to their end, so the motion samples and the slots
    // are cleared by hand for each case.
    zan::gulls_reset_for_tests();
    for (uint32_t a = kSlot0; a < kSlot0 + 1024; ++a) bus_write_u8(a, 0);
    map(89);
    rom(kMap89 + 500, {0x09, 0xA2, 0x09, 0xA3, 0x17});
    const uint32_t walker = object(0, 0xA2, 0, 100);
    object(1, 0xA3, 300, 300);
    task(1, 300, 300, 420, 40);  // A3 is out of sight
    for (int frame = 0; frame < 16; ++frame) {
      // The samples lead up to c.x on the last frame: with 2 a frame and x 200 they run from 170
      // to 200.
      const int x = c.x - c.step_x * (15 - frame);
      bus_write_u16(walker + 16, static_cast<uint16_t>(x));
      task(0, x, 100, 120, 60);
      zan::gulls_fade_update();
    }
    lines();
    run(0x02020000, kMap89, 500);
    // Both removals are carried out after the wait, although A3 is out of sight and is not named
    // in the line. The return at 504 is just past the two commands.
    const Bytes expected = cat(cat(c.walk, {0x50, c.wait, 0x09, 0xA2, 0x09, 0xA3}), {0x50, 0x01, 0x02});
    EXPECT_EQ(get(kSlot0, expected.size()), expected);
    EXPECT_EQ(bus_read_u16(kSlot0 + 254), 504u);
    EXPECT_EQ(lines(), c.line);
  }
  // Nobody in sight: the game removes them at once.
  zan::gulls_reset_for_tests();
  for (uint32_t a = kSlot0; a < kSlot0 + 1024; ++a) bus_write_u8(a, 0);
  // The task still matches A2, which the last case left at 30,100, but its screen x of 500 is
  // beyond the fade band.
  task(0, 30, 100, 500, 60);
  run(0x02020000, kMap89, 500);
  EXPECT_EQ(base_of(0x02020000), kMap89);
  EXPECT_EQ(bus_read_u8(kSlot0), 0u);
}

TEST_F(Staging, Map58MakesTheSoldierAndRewritesTheRoutes) {
  rom(kMap58 + 445, {0x6D, 0x13, 0x00});
  rom(kMap58 + 467, {0x06, 0x49, 0x08, 0x03, 0x06, 0x15, 0x68, 0x10, 0x23});
  rom(kMap58 + 523, {0x17, 0x49, 0x01, 0x02});
  map(58);
  run(0x02020000, kMap58, 445);
  EXPECT_EQ(base_of(0x02020000), 0x0203F400u);
  EXPECT_EQ(step_of(0x02020000), 0u);
  // Stands in for the game's own command at 467, with the cell changed from 8,3 to 2,0. That is
  // why the thread resumes at 472, behind those five bytes.
  EXPECT_EQ(get(0x0203F400, 8), (Bytes{0x06, 0x49, 0x02, 0x00, 0x06, 0x50, 0x01, 0x02}));
  EXPECT_EQ(lines(), "gulls: the soldier (actor 49) made at 2,0, where Bexley came on (map 58)\n");
  run(0x02020000, 0x0203F400, 7);
  EXPECT_EQ(base_of(0x02020000), kMap58);
  EXPECT_EQ(step_of(0x02020000), 472u);

  put(kRoute, {8, 3, 9, 3, 10, 3});
  put(kRoute + 36, {1, 1, 1, 2, 1, 3});
  run(0x02020000, kMap58, 523);
  // The route now starts at the soldier's new cell 2,0, goes down to 2,3 and ends at 4,3. The
  // second route begins at that same cell, so the two join.
  EXPECT_EQ(get(kRoute, 32), cat({2, 0, 2, 1, 2, 2, 2, 3, 3, 3, 4, 3}, Bytes(20, 0)));
  EXPECT_EQ(bus_read_u32(kRoute + 32), 6u);
  EXPECT_EQ(get(kRoute + 36, 32), cat({4, 3, 4, 4}, Bytes(28, 0)));
  EXPECT_EQ(bus_read_u32(kRoute + 68), 2u);

  // With the soldier left in the water the game's staging stays.
  set_env("ZAN_SHIP_SOLDIER_WATER", "1");
  zan::gulls_reset_for_tests();
  run(0x02020040, kMap58, 445);
  EXPECT_EQ(base_of(0x02020040), kMap58);
}

TEST_F(Staging, ArchersWalkInFromFurtherBack) {
  struct Case {
    const char* name;
    const char* cells_env;
    uint32_t map, step;
    uint8_t actor;
    bool warp;
    uint32_t slot;
    Bytes snippet;
    const char* line;
  };
  auto moves = [](int count, Bytes one) {
    Bytes out;
    for (int i = 0; i < count; ++i) out = cat(out, one);
    return out;
  };
  // No task: camera origin 256, margin 0: E = -144, (47 + 144) >> 5 = 5 cells.
  const Bytes five = {0x10, 0x75, 0xA0, 0x00, 0x00, 0x10, 0x75, 0xC0, 0x00, 0x00, 0x2C, 0x75, 0x00, 0x01,
                      0x0B, 0x75, 0x02, 0x10, 0x10, 0x75, 0x60, 0x00, 0x02, 0x10, 0x75, 0x2E, 0x00, 0x02,
                      0x10, 0x75, 0x02, 0x00, 0x00, 0x10, 0x75, 0x10, 0x00, 0x02, 0x02};
  // A request for 30 cells is held at 24: eight moves of -96 make -768, and 7 x 96 + 78 + 2 + 16 =
  // 768 brings the archer back.
  const Bytes twenty_four =
      cat(cat(cat(moves(8, {0x10, 0x75, 0xA0, 0x00, 0x00}), {0x2C, 0x75, 0x00, 0x01, 0x0B, 0x75, 0x02, 0x10}),
              cat(moves(7, {0x10, 0x75, 0x60, 0x00, 0x02}), {0x10, 0x75, 0x4E, 0x00, 0x02})),
          {0x10, 0x75, 0x02, 0x00, 0x00, 0x10, 0x75, 0x10, 0x00, 0x02, 0x02});
  const Case cases[] = {
      {"auto cells", nullptr, 98, 714, 0x75, false, 0x0203F000, five, "gulls: actor 75 walks in from 160 px back (map 98)\n"},
      {"30 cells asked", "30", 98, 714, 0x75, false, 0x0203F000, twenty_four,
       "gulls: actor 75 walks in from 768 px back (map 98)\n"},
      {"map 100 waiting for the renderer", nullptr, 100, 1336, 0x75, false, 0x0203F200,
       {0x10, 0x75, 0xE0, 0x00, 0x00, 0x0B, 0x75, 0x02, 0x10, 0x10, 0x75, 0x20, 0x00, 0x01, 0x2C, 0x75, 0x00, 0x01, 0x02},
       "gulls: actor 75 walks in from 32 px back (map 100)\n"},
      {"map 100 with the renderer on", nullptr, 100, 1361, 0x76, true, 0x0203F280,
       {0x10, 0x76, 0xE0, 0x00, 0x00, 0x2C, 0x76, 0x00, 0x01, 0x0B, 0x76, 0x02, 0x10, 0x10, 0x76, 0x20, 0x00, 0x01, 0x02},
       "gulls: actor 76 walks in from 32 px back (map 100)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_env("ZAN_ARCHER_WALK_CELLS", c.cells_env);
    zan::gulls_reset_for_tests();
    zan::set_warp_frame_hook(c.warp);
    map(c.map);
    rom(kArchers + c.step, {0x2C, c.actor, 0x00, 0x01});
    run(0x02020000, kArchers, c.step);
    EXPECT_EQ(base_of(0x02020000), c.slot);
    EXPECT_EQ(step_of(0x02020000), 0u);
    EXPECT_EQ(get(c.slot, c.snippet.size()), c.snippet);
    EXPECT_EQ(lines(), c.line);
  }
  // Slot 4's end brings the thread back at its return step.
  run(0x02020000, 0x0203F200, 18);
  EXPECT_EQ(base_of(0x02020000), kArchers);
  EXPECT_EQ(step_of(0x02020000), 1340u);
  // The fourth archer also needs the following command 11.
  map(98);
  // The last byte of the following command, at offset 764, is 0x01 here and the rule holds back.
  // Once it is 0x00 the rule acts, and the command is carried along at byte 14 of the snippet.
  rom(kArchers + 756, {0x2C, 0x78, 0x00, 0x01, 0x11, 0x78, 0x00, 0xF6, 0x01});
  run(0x02020000, kArchers, 756);
  EXPECT_EQ(base_of(0x02020000), kArchers);
  rom(kArchers + 764, {0x00});
  run(0x02020000, kArchers, 756);
  EXPECT_EQ(base_of(0x02020000), 0x0203F180u);
  EXPECT_EQ(get(0x0203F180 + 14, 5), (Bytes{0x11, 0x78, 0x00, 0xF6, 0x00}));
}

TEST_F(Staging, AnArcherSlotEndsInThisReleasesArcherScript) {
  map(98);
  rom(kArchers + 714, {0x2C, 0x75, 0x00, 0x01});
  run(0x02020000, kArchers, 714);
  ASSERT_EQ(base_of(0x02020000), 0x0203F000u);
  run(0x02020000, 0x0203F000, 38);  // the snippet's end command
  EXPECT_EQ(base_of(0x02020000), kArchers);
  EXPECT_EQ(step_of(0x02020000), 718u);
}

TEST_F(Staging, TheOtherReleasesMap16ScriptIsNotStaged) {
#if defined(ASHGROVE_RELEASE_JP)
  // Each build puts matching bytes at the address the other build uses. The script's address has
  // to match as well as its bytes, so nothing is injected.
  constexpr uint32_t kOther = 0x08774B75;
#else
  constexpr uint32_t kOther = 0x0878C041;
#endif
  rom(kOther + 73, {0x6D, 0x1B, 0x00});
  rom(kOther + 103, {0x06, 0x07, 0x0C, 0x02, 0x0A, 0x1A, 0x02, 0x00, 0x22});
  map(16);
  run(0x02020000, kOther, 73);
  EXPECT_EQ(base_of(0x02020000), kOther);
  EXPECT_EQ(step_of(0x02020000), 73u);
  EXPECT_EQ(lines(), "");
}

TEST_F(Staging, ArchersStayAfterTheShot) {
  map(98);
  rom(kArchers + 849, {0x09, 0x61, 0x09, 0x78});
  run(0x02020000, kArchers, 849);
  // No snippet is needed to leave out the two commands: the step is moved 4 bytes on, past both of
  // them.
  EXPECT_EQ(step_of(0x02020000), 853u);
  EXPECT_EQ(lines(), "gulls: actor 61 stays after the shot (map 98)\ngulls: actor 78 stays after the shot (map 98)\n");
  rom(kArchers + 819, {0x09, 0x74});
  run(0x02020000, kArchers, 819);
  EXPECT_EQ(step_of(0x02020000), 819u);
  set_env("ZAN_ARCHERS_DELETED", "1");
  zan::gulls_reset_for_tests();
  run(0x02020000, kArchers, 849);
  EXPECT_EQ(step_of(0x02020000), 849u);
}

TEST_F(Staging, TheStreetSoldierWalksOnFadingAndTheBlendingIsPutBack) {
  map(97);
  // The tenth route record. It goes up one cell a point and stops at 5,3; the rule adds 5,2, 5,1
  // and 5,0 and raises the count from 6 to 9.
  put(kRoute + 324, {5, 8, 5, 7, 5, 6, 5, 5, 5, 4, 5, 3});
  bus_write_u32(kRoute + 356, 6);
  run(0x02020000, kArchers, 152);
  EXPECT_EQ(get(kRoute + 324, 18), (Bytes{5, 8, 5, 7, 5, 6, 5, 5, 5, 4, 5, 3, 5, 2, 5, 1, 5, 0}));
  EXPECT_EQ(bus_read_u32(kRoute + 356), 9u);
  EXPECT_EQ(lines(), "gulls: the street soldier walks on to 5,0\n");

  const uint32_t o = object(0, 0x31, 160, 100);
  bus_write_u16(kBldcnt, 0x1200);
  bus_write_u16(kBldalpha, 0x0808);
  zan::gulls_frame();  // above 64: nothing yet
  EXPECT_EQ(bus_read_u16(kBldalpha), 0x0808u);
  struct Case {
    int y;
    uint16_t alpha;
  };
  // The low byte is r = (16 x y - 232) / 48, held between 0 and 16, and the high byte is 16 - r.
  // At y 30 that is 248 / 48 = 5 and 11, so 0x0B05. At y 11 the quotient is -1 and is held at 0.
  for (const Case& c : {Case{64, 0x0010}, Case{30, 0x0B05}, Case{12, 0x1000 | 0x0000}, Case{11, 0x1000}}) {
    bus_write_u16(o + 20, static_cast<uint16_t>(c.y));
    zan::gulls_frame();
    // y 12: r = (192 - 232) / 48 = 0, so (16 << 8) | 0.
    EXPECT_EQ(bus_read_u16(kBldalpha), c.alpha) << c.y;
    EXPECT_EQ(bus_read_u16(kBldcnt), 0x4100u);
    EXPECT_EQ(bus_read_u16(o + 120) & 0x100, 0x100u);
  }
  EXPECT_EQ(lines(), "gulls: the street soldier fades out (object 02010000)\n");
  // The walker-blob routine skips the faded soldier.
  GbaCpuState cpu{};
  cpu.R[1] = 0x02015000;
  cpu.R[14] = 0x08001235;
  bus_write_u32(0x02015000, kActorData);
  // Returning 1 skips the routine. The hook itself sets the pc to the return address, with the
  // Thumb bit cleared.
  EXPECT_EQ(zan::on_walker_blob(kWalkerBlob, 1, &cpu), 1);
  EXPECT_EQ(cpu.R[15], 0x08001234u);
  // The game rewrites BLDCNT itself; the soldier leaves.
  bus_write_u16(kBldcnt, 0x3F41);
  bus_write_u32(o, 0);
  zan::gulls_frame();
  EXPECT_EQ(bus_read_u16(kBldcnt), 0x3F41u);
  EXPECT_EQ(bus_read_u16(kBldalpha), 0x0808u);
  EXPECT_EQ(bus_read_u16(o + 120) & 0x100, 0u);
  EXPECT_EQ(lines(), "gulls: the street soldier gone; blending put back\n");
}

TEST_F(Staging, TheEarlyEntranceStateMachine) {
  map(97);
  const uint32_t o = object(0, 2, 0, 0);
  bus_write_u8(kSecond + 20, 9);
  bus_write_u8(kSecond + 21, 11);
  const uint32_t t = 0x02020000, u = 0x02020040;
  run(u, kArchers, 76);
  EXPECT_EQ(lines(), "gulls: Tamsin waits up the street at 5,11, not drawn\n");
  EXPECT_EQ(bus_read_u8(kSecond + 20), 5u);
  // The centre of cell 5,11 at 32 pixels a cell: 5 x 32 + 16 = 176, and 11 x 32 + 16 = 368, which
  // is 0x0170. Both copies of the position, at 16 and at 24, have to agree.
  EXPECT_EQ(get(o + 16, 6), (Bytes{176, 0, 112, 0, 0x70, 1}));
  EXPECT_EQ(get(o + 24, 6), (Bytes{176, 0, 112, 0, 0x70, 1}));
  EXPECT_FALSE(drawn(kActorData));
  bus_write_u8(kActorData + 23, 0x40);  // the game draws it again
  // Hiding her once is not enough, because the game sets the bit again; the frame hook takes it
  // away each time while she waits.
  zan::gulls_frame();
  EXPECT_FALSE(drawn(kActorData));

  run(t, kArchers, 151);
  EXPECT_EQ(step_of(t), 406u);
  bus_write_u16(kCameraY, 804);
  run(t, kArchers, 408);
  // The thread is held in a loop, sent from 408 back to 406 until the camera has come far enough.
  // 804 is too early, while 900 lets it go on to 453.
  EXPECT_EQ(step_of(t), 406u);
  bus_write_u16(kCameraY, 900);
  put(kRoute + 180, {9, 11, 10, 11, 11, 11, 12, 11, 13, 11, 14, 11, 15, 11});
  bus_write_u32(kRoute + 212, 7);
  run(t, kArchers, 408);
  EXPECT_EQ(step_of(t), 453u);
  // Her waiting cell is 5,11, so the four cells before 9,11 are put in front of the route and its
  // 7 points become 11.
  EXPECT_EQ(get(kRoute + 180, 22),
            (Bytes{5, 11, 6, 11, 7, 11, 8, 11, 9, 11, 10, 11, 11, 11, 12, 11, 13, 11, 14, 11, 15, 11}));
  EXPECT_EQ(bus_read_u32(kRoute + 212), 11u);
  EXPECT_TRUE(drawn(kActorData));
  EXPECT_EQ(lines(), "gulls: Tamsin comes down the stairs (camera at 900)\n");
  // Another thread at 453 waits at 406 while T walks.
  run(u, kArchers, 453);
  // This thread must not start the same walk again. It is kept in the loop until the first thread
  // reaches 460, then joins it there without running 453.
  EXPECT_EQ(step_of(u), 406u);
  run(t, kArchers, 460);
  EXPECT_EQ(step_of(t), 460u);
  run(u, kArchers, 408);
  EXPECT_EQ(step_of(u), 460u);
  // Done: nothing more.
  run(u, kArchers, 408);
  EXPECT_EQ(step_of(u), 408u);
}

TEST_F(Staging, EarlyEntranceWithAnotherRoutePutsTamsinBack) {
  map(97);
  object(0, 2, 0, 0);
  bus_write_u8(kSecond + 20, 9);
  bus_write_u8(kSecond + 21, 11);
  run(0x02020040, kArchers, 76);
  run(0x02020000, kArchers, 151);
  bus_write_u16(kCameraY, 900);
  lines();
  // No route was written here, so its points do not match the ones the rule expects. She goes back
  // to her old cell and is drawn, and the thread skips ahead to 460 rather than waiting for good.
  run(0x02020000, kArchers, 408);
  EXPECT_EQ(step_of(0x02020000), 460u);
  EXPECT_EQ(bus_read_u8(kSecond + 20), 9u);
  EXPECT_TRUE(drawn(kActorData));
  EXPECT_EQ(lines(), "gulls: Tamsin's route is not the game's; put back at 9,11\n");
}

TEST_F(Staging, TheQuayMakesItsPeopleBeforeTheGullsFly) {
  map(97);
  const uint32_t t = 0x02020000;
  run(0x02020040, kArchers, 197);  // not yet: nothing
  EXPECT_EQ(bus_read_u8(kQuayFlag), 0u);
  // The first visit to 126 starts the machine and ties it to this thread. The script then runs out
  // of order: 185 up to 319 first, back to 126, and from 144 on to 317, past the part already
  // played.
  run(t, kArchers, 126);
  EXPECT_EQ(step_of(t), 185u);
  EXPECT_EQ(lines(), "gulls: the quay's two people made before the gulls fly (thread 02020000)\n");
  run(0x02020040, kArchers, 197);  // another thread
  EXPECT_EQ(bus_read_u8(kQuayFlag), 0u);
  run(t, kArchers, 197);
  EXPECT_EQ(bus_read_u8(kQuayFlag), 4u);
  run(t, kArchers, 319);
  EXPECT_EQ(step_of(t), 126u);
  run(t, kArchers, 144);
  EXPECT_EQ(step_of(t), 317u);
  // The detour is finished, so a later visit to 126 is left alone.
  run(t, kArchers, 126);
  EXPECT_EQ(step_of(t), 126u);
  // A new epoch starts the machine again.
  ++g_guest_state_epoch;
  run(t, kArchers, 126);
  EXPECT_EQ(step_of(t), 185u);
}

TEST_F(Staging, QuayDebugLinesOnEveryCallOfTheScript) {
  set_env("ZAN_GULL_DEBUG", "");
  zan::gulls_reset_for_tests();
  map(98);
  // The debug line comes even for a step where no rule acts. The step is printed in hex.
  run(0x02020000, kArchers, 0x2A);
  EXPECT_EQ(lines(), "quay: step ctx 02020000 at 2A (state 0, map 98)\n");
}

TEST_F(Staging, WalkerBlobAndOcclusionOnTheArcherMaps) {
  GbaCpuState cpu{};
  cpu.R[1] = 0x02015000;
  cpu.R[14] = 0x08004321;
  object(0, 0x75, 0, 0);
  bus_write_u32(0x02015000, kActorData);
  map(98);
  EXPECT_EQ(zan::on_walker_blob(kWalkerBlob, 1, &cpu), 0);
  // On map 98 the halfword at 20 of the record decides: the blob is drawn while it is 0 and
  // skipped once it is 0x8000.
  bus_write_u16(0x02015000 + 20, 0x8000);
  EXPECT_EQ(zan::on_walker_blob(kWalkerBlob, 1, &cpu), 1);
  EXPECT_EQ(cpu.R[15], 0x08004320u);
  map(100);
  bus_write_u16(0x02015000 + 16, 170);
  EXPECT_EQ(zan::on_walker_blob(kWalkerBlob, 1, &cpu), 0);  // slot 4 free
  bus_write_u8(0x0203F200, 0x10);
  EXPECT_EQ(zan::on_walker_blob(kWalkerBlob, 1, &cpu), 1);
  // On map 100 the blob comes back at x 176, which is where the archer's own fade reaches full
  // opacity: (176 - 144) / 32 = 1.
  bus_write_u16(0x02015000 + 16, 176);
  EXPECT_EQ(zan::on_walker_blob(kWalkerBlob, 1, &cpu), 0);

  map(98);
  GbaCpuState occ{};
  occ.R[2] = 0x8001;
  occ.R[13] = 0x03007F00;
  bus_write_u32(0x03007F00, 0x00018000);
  EXPECT_EQ(zan::on_walk_in_occlusion(kWalkIn, 1, &occ), 1);
  EXPECT_EQ(occ.R[2], 0u);
  EXPECT_EQ(bus_read_u32(0x03007F00), 0u);
  // The hook clears the two inputs and sends the cpu to the same entry again, so the routine runs
  // with the cleared values. The second arrival has to pass with 0, or the hook would catch its
  // own restart for ever.
  EXPECT_EQ(occ.R[15], kWalkIn);
  occ.R[2] = 0x8001;  // the entry again: passes once unchanged
  EXPECT_EQ(zan::on_walk_in_occlusion(kWalkIn, 1, &occ), 0);
  EXPECT_EQ(zan::on_walk_in_occlusion(kWalkIn, 1, &occ), 1);
}

// ---- movers ----

class Movers : public Staging {
 public:
  static constexpr uint32_t kM = 0x02030000;
  static constexpr uint32_t kState = 0x02030400;
  void SetUp() override {
    Staging::SetUp();
    // A mover's screen x is this origin plus half of its field 10 minus field 14. With 100 and 40
    // that is 98 + 30 = 128, the figure in many of the lines below.
    task(0, 40, 20, 100, 0);  // camera origin 100 - 10 + 8 = 98
    zan::gulls_set_margin(120);
    // The lowest state value at which the rules act; the last test shows 0x00FF doing nothing.
    bus_write_u16(kState, 0x0100);
  }
  static void h(uint32_t offset, int value) { bus_write_u16(kM + offset, static_cast<uint16_t>(value)); }
  static int h(uint32_t offset) { return s16(kM + offset); }
  static void call() {
    GbaCpuState cpu{};
    cpu.R[1] = kState;
    cpu.R[2] = kM;
    EXPECT_EQ(zan::on_gull_mover(kGullMover, 1, &cpu), 0);
  }
};

TEST_F(Movers, Map117SlidesInFromBeyondTheEdgeOrLeavesAFarMoverAlone) {
  map(117);
  bus_write_u8(kM + 8, 26);
  h(264, 1), h(268, 0), h(272, 0x8005), h(10, 100), h(14, 40), h(274, 10), h(288, 10);
  call();
  EXPECT_EQ(lines(), "gulls: map 117 mover 02030000 starts at screen x 128: slides in from Z 624\n");
  // The mover has to start at screen x -164, which is the margin of 120 and 44 more past the left
  // edge. That is 292 pixels from 128, and Z counts two for a pixel, so 40 + 584 = 624. With 5 of
  // 10 frames left, half of the 584 remains and Z is 332.
  EXPECT_EQ(h(14), 624);
  h(288, 5);  // half done
  call();
  EXPECT_EQ(h(14), 332);
  h(264, 2);
  call();
  EXPECT_EQ(h(14), 40);

  // H = 98 + (-600 - 12) / 2 = -208, at most -120 - 44: tracked with extra 0.
  zan::gulls_reset_for_tests();
  // The reset forgets movers already handled, so the same address can be used again; the margin is
  // then given anew.
  zan::gulls_set_margin(120);
  h(264, 1), h(10, -600), h(14, 12), h(288, 10);
  call();
  EXPECT_EQ(lines(), "gulls: map 117 mover 02030000 starts at screen x -208: slides in from Z 12\n");
  EXPECT_EQ(h(14), 12);
  h(288, 0);
  call();
  EXPECT_EQ(h(14), 12);
  EXPECT_EQ(lines(), "");
}

TEST_F(Movers, Map117SlidesOnPastTheRightEdge) {
  map(117);
  bus_write_u8(kM + 8, 28);
  h(264, 2), h(268, 5), h(272, 0), h(10, 100), h(14, 40), h(274, 10), h(288, 10);
  call();
  EXPECT_EQ(lines(), "gulls: map 117 mover 02030000 would end at screen x 128: slides on to 404\n");
  EXPECT_EQ(h(14), 40);
  h(288, 0);
  call();
  // The way from 128 to the right limit, 240 + 120 + 44 = 404, is 276 pixels, so Z falls by 552
  // over the slide.
  EXPECT_EQ(h(14), 40 - 552);
}

TEST_F(Movers, Map3StartsFurtherBackAndEndsFurtherOn) {
  map(3);
  bus_write_u8(kM + 8, 20);
  bus_write_u8(kM + 9, 20);
  h(16, 1), h(264, 1), h(20, 0), h(268, 0), h(26, 10), h(274, 10), h(24, 40), h(272, 20), h(10, 100), h(14, 40);
  call();
  EXPECT_EQ(lines(), "gulls: map 3 mover 02030000 starts at screen x 128: 249 frames back, (100,40) -> (-896,-458)\n");
  // The mover covers 40 and 20 in 10 frames, so 249 frames back are 249 x 4 = 996 and 249 x 2 =
  // 498. The start on screen is then 98 + (-896 + 458) / 2 = -121, just past the margin.
  EXPECT_EQ(h(10), -896);
  EXPECT_EQ(h(14), -458);
  EXPECT_EQ(bus_read_u8(kM + 9), 12u);  // 20 / ((240 + 284) / 304.88), rounded
  call();  // once per mover
  EXPECT_EQ(h(10), -896);

  bus_write_u16(kState, 0x0200);
  h(16, 2), h(264, 2), h(26, 10), h(274, 10), h(24, 50), h(20, 10), h(272, 30), h(268, 10), h(32, 20), h(280, 10);
  h(10, 100), h(14, 40), h(34, 1), h(40, 2), h(282, 3), h(288, 4);
  call();
  EXPECT_EQ(lines(), "gulls: map 3 mover 02030000 would end at screen x 138: 533 frames more, to 404\n");
  // The ending moves by 20 and 10 in 10 frames, so 533 more frames add 1066 to the fields at 24
  // and 32 and 533 to those at 272 and 280. Both durations and the four counters below grow by the
  // same 533, which keeps the speed unchanged.
  EXPECT_EQ(h(24), 1116);
  EXPECT_EQ(h(32), 1086);
  EXPECT_EQ(h(272), 563);
  EXPECT_EQ(h(280), 543);
  for (uint32_t offset : {26u, 274u}) EXPECT_EQ(h(offset), 543) << offset;
  EXPECT_EQ(h(34), 534);
  EXPECT_EQ(h(40), 535);
  EXPECT_EQ(h(282), 536);
  EXPECT_EQ(h(288), 537);
}

TEST_F(Movers, Map97StartsBehindTheEdgeAndEndsPastTheLeftOne) {
  map(97);
  bus_write_u8(kM + 8, 18);
  bus_write_u8(kM + 9, 20);
  h(10, 100), h(14, 40);
  call();
  EXPECT_EQ(lines(), "gulls: mover 02030000 starts at screen x 128, moved back to 404 (Z 40 -> -512)\n");
  EXPECT_EQ(h(14), -512);
  EXPECT_EQ(bus_read_u8(kM + 9), 14u);
  h(264, 2), h(274, 10), h(280, 7), h(272, 300), h(288, 1);
  call();
  // w = 98 + (100 - 300 + 512) / 2 = 254; L = 2 x (254 + 164) + 16 = 852;
  // F = ceil(10 x 852 / 7) = 1218.
  EXPECT_EQ(lines(), "gulls: mover 02030000 would end at screen x 254: 1218 frames more, to -164\n");
  // Distances grow by L and times by F: 300 + 852 = 1152 and 7 + 852 = 859, then 10 + 1218 = 1228
  // and 1 + 1218 = 1219. The field at 282 takes the new full duration.
  EXPECT_EQ(h(272), 1152);
  EXPECT_EQ(h(274), 1228);
  EXPECT_EQ(h(280), 859);
  EXPECT_EQ(h(282), 1228);
  EXPECT_EQ(h(288), 1219);
  call();
  // The extension is made once for each mover; a second one would add L and F again.
  EXPECT_EQ(h(272), 1152);
  // Below the state threshold nothing acts.
  zan::gulls_reset_for_tests();
  bus_write_u16(kState, 0x00FF);
  h(14, 40);
  call();
  EXPECT_EQ(h(14), 40);
}

}  // namespace
