// The release program with "--tcp" on a guest program, driven by a client of
// the test's own over the loopback port: the session gate, framing over real
// segments, execution control on the core thread, memory, pictures, hashes,
// file-path confinement and quit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/io_registers.h"
#include "console/sha1.h"
#include "support/debug_client.h"
#include "support/guest_run.h"
#include "support/temp_folder.h"
#include "tools/debug_server.h"

namespace {

namespace fs = std::filesystem;

const std::string kProgram = std::string(ASHGROVE_BINARY_DIR) + "/src/programs/AshgroveRecomp";
const std::string kRom = std::string(ASHGROVE_ROM_DIR) + "/debug_keys.gba";

std::string file_digest(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  return sha1_hex(sha1(bytes.data(), bytes.size()));
}

uint64_t reference_fnv(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0x14650FB0739D0383ull;
  for (const uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

using Client = test_support::DebugClient;
using test_support::number_value;
using test_support::string_value;
using test_support::unhex;

class DebugServerProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kProgram)) << kProgram;
    port_ = test_support::free_port();
    program_ = std::make_unique<test_support::DebugProgram>(
        std::vector<std::string>{kProgram, "--rom", rom_, "--rom-sha1", file_digest(rom_), "--no-bios", "--no-window",
                                 "--tcp", std::to_string(port_)},
        environment(), folder_.path(), port_);
    token_ = program_->token();
    ASSERT_FALSE(token_.empty()) << "no listening line";
  }

  std::vector<std::string> environment() const {
    std::vector<std::string> env = {"QUILLON_IWRAM_DUMP=iwram.bin"};
    env.insert(env.end(), extra_env_.begin(), extra_env_.end());
    return env;
  }

  int wait_exit() { return program_->wait_exit(); }

  void login(Client& c) {
    ASSERT_TRUE(c.connected());
    ASSERT_EQ(c.ask("{\"token\":\"" + token_ + "\"}"), R"({"ok":true,"session":true})");
  }

  // Quits through the connected client (the server serves one at a time).
  void quit(Client& c) {
    EXPECT_EQ(c.ask(R"({"cmd":"quit"})"), R"({"ok":true,"bye":true})");
    EXPECT_TRUE(c.closed_by_server());
    EXPECT_EQ(wait_exit(), 0);
    EXPECT_FALSE(Client(port_).connected());
  }

  TempFolder folder_;
  std::string rom_ = kRom;
  std::vector<std::string> extra_env_;
  int port_ = 0;
  std::unique_ptr<test_support::DebugProgram> program_;
  std::string token_;
};

TEST_F(DebugServerProgram, GateRefusesWithoutTokenAndHttp) {
  ASSERT_EQ(token_.size(), 32u);
  {
    Client c(port_);
    EXPECT_EQ(c.ask("ping").rfind(R"({"ok":false,"error":"session token required)", 0), 0u);
    EXPECT_TRUE(c.closed_by_server());
  }
  {
    Client c(port_);
    EXPECT_EQ(c.ask(R"({"token":"0123456789abcdef0123456789abcdef"})").rfind(R"({"ok":false)", 0), 0u);
    EXPECT_TRUE(c.closed_by_server());
  }
  {
    Client c(port_);
    ASSERT_TRUE(c.send_raw("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_EQ(c.read_line(), R"({"ok":false,"error":"HTTP requests are refused"})");
    EXPECT_TRUE(c.closed_by_server());
  }
  {
    // A web page's request after a token line is refused the same way.
    Client c(port_);
    login(c);
    ASSERT_TRUE(c.send_raw("POST /x HTTP/1.1\r\n"));
    EXPECT_EQ(c.read_line().rfind(R"({"ok":false)", 0), 0u);
    EXPECT_TRUE(c.closed_by_server());
  }
  Client c(port_);
  login(c);
  quit(c);
}

// A client that connects and stays silent keeps nobody out: the one with
// the token is served at once, and the silent one is closed after 5 s. The
// token is only in its file (the user's only), never on standard output.
TEST_F(DebugServerProgram, SilentClientDoesNotLockOutTheTokenHolder) {
  Client silent(port_);
  ASSERT_TRUE(silent.connected());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // it is accepted first
  const auto started = std::chrono::steady_clock::now();
  Client c(port_);
  login(c);
  EXPECT_EQ(c.ask("ping"), R"({"ok":true,"who":"quillon_native"})");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
  EXPECT_EQ(silent.read_line(), R"({"ok":false,"error":"no session token within 5 s"})");
  EXPECT_TRUE(silent.closed_by_server());
  EXPECT_EQ(c.ask("ping"), R"({"ok":true,"who":"quillon_native"})");
  struct stat st {};
  ASSERT_EQ(stat(program_->token_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(program_->token_file(), fs::canonical(folder_.path()).string() + "/debug_server.token");
  EXPECT_EQ(folder_.read_text("out.txt").find(token_), std::string::npos);
  quit(c);
}

// Symbolic links inside the debug folder are followed only while they stay
// inside it.
TEST_F(DebugServerProgram, LinksOutOfTheDebugFolderAreRefused) {
  TempFolder outside;
  fs::create_directories(folder_.file("debug/real"));
  fs::create_directory_symlink(outside.path(), folder_.file("debug/out"));
  fs::create_symlink(outside.file("x.state"), folder_.file("debug/dangling.state"));
  fs::create_directory_symlink(folder_.file("debug/real"), folder_.file("debug/inside"));
  Client c(port_);
  login(c);
  for (const char* bad : {"out/s1", "out/deeper/s1", "dangling.state"}) {
    const std::string r = c.ask(std::string(R"({"cmd":"savestate_save","path":")") + bad + "\"}");
    EXPECT_EQ(r, R"({"ok":false,"error":"path refused: it leads outside the debug folder"})") << bad;
  }
  EXPECT_TRUE(fs::is_empty(outside.path()));
  EXPECT_EQ(c.ask(R"({"cmd":"savestate_save","path":"inside/s1"})"), R"({"ok":true,"saved":"inside/s1"})");
  EXPECT_TRUE(fs::exists(folder_.file("debug/real/s1")));
  quit(c);
}

TEST_F(DebugServerProgram, FramingOverSegments) {
  Client c(port_);
  login(c);
  ASSERT_TRUE(c.send_raw("pi"));
  EXPECT_TRUE(c.quiet_for(200));
  ASSERT_TRUE(c.send_raw("ng\r\n"));
  EXPECT_EQ(c.read_line(), R"({"ok":true,"who":"quillon_native"})");
  ASSERT_TRUE(c.send_raw("ping\n{\"cmd\":\"frame\"}\n"));
  EXPECT_EQ(c.read_line(), R"({"ok":true,"who":"quillon_native"})");
  EXPECT_EQ(c.read_line(), R"({"ok":true,"frame":0})");
  EXPECT_EQ(c.ask(""), R"({"ok":false,"error":"unknown command"})");
  ASSERT_TRUE(c.send_raw(std::string(8192, 'x')));
  EXPECT_TRUE(c.quiet_for(300));
  ASSERT_TRUE(c.send_raw("x"));
  EXPECT_EQ(c.read_line(), R"({"ok":false,"error":"line too long"})");
  EXPECT_TRUE(c.closed_by_server());
  // The server listens again; a disconnect leaves the guest as it was.
  Client d(port_);
  login(d);
  EXPECT_EQ(d.ask("ping"), R"({"ok":true,"who":"quillon_native"})");
  quit(d);
}

TEST_F(DebugServerProgram, ExecutionControlMemoryAndViews) {
  Client c(port_);
  login(c);
  std::string r = c.ask(R"({"cmd":"run_status"})");
  EXPECT_EQ(string_value(r, "run"), "paused");
  EXPECT_NE(r.find(R"("parked":true)"), std::string::npos);

  // The guest counts VBlank starts in the IWRAM word at 0x03000000.
  const auto guest_frames = [&] {
    const std::string m = c.ask(R"({"cmd":"read_iwram","addr":"0x03000000","len":4})");
    const std::vector<uint8_t> b = unhex(string_value(m, "data"));
    return b.size() == 4 ? b[0] | (b[1] << 8) | (b[2] << 16) | (b[3] << 24) : -1;
  };
  ASSERT_EQ(guest_frames(), 0);
  EXPECT_EQ(c.ask(R"({"cmd":"step"})").rfind(R"({"ok":true,"frame":)", 0), 0u);
  const int after_step = guest_frames();
  EXPECT_GE(after_step, 0);
  EXPECT_LE(after_step, 1);
  r = c.ask(R"({"cmd":"run_frames","n":5,"keyinput":"0x3F6"})");  // A and Start held
  EXPECT_EQ(r.rfind(R"({"ok":true,"frames":5,"frame":)", 0), 0u) << r;
  EXPECT_EQ(guest_frames(), after_step + 5);
  // The guest copied the keys it read into 0x03000004.
  EXPECT_EQ(string_value(c.ask(R"({"cmd":"read_iwram","addr":"0x03000004","len":2})"), "data"), "f603");

  r = c.ask(R"({"cmd":"registers"})");
  EXPECT_EQ(number_value(r, "r8"), 0x03000000u) << r;
  EXPECT_EQ(number_value(r, "r7"), gba::kIoBase + gba::kKeyinput);
  const uint64_t pc = number_value(r, "r15");
  EXPECT_GE(pc, 0x08000000u);
  r = c.ask(R"({"cmd":"step_inst"})");
  EXPECT_EQ(r.rfind(R"({"ok":true,"pc":)", 0), 0u) << r;
  EXPECT_NE(r.find(R"("r8":50331648)"), std::string::npos);

  // Writes land in guest memory and stay there while the guest runs.
  EXPECT_EQ(c.ask(R"({"cmd":"write_iwram","addr":"0x03000100","data":"e8030000"})"), R"({"ok":true,"len":4})");
  EXPECT_EQ(c.ask(R"({"cmd":"run_frames","n":2})").rfind(R"({"ok":true,"frames":2)", 0), 0u);
  EXPECT_EQ(guest_frames(), after_step + 7);
  EXPECT_EQ(string_value(c.ask(R"({"cmd":"read_iwram","addr":256,"len":4})"), "data"), "e8030000");
  EXPECT_EQ(c.ask(R"({"cmd":"write_iwram","addr":"0x03008000","data":"00"})"), R"({"ok":false,"error":"out of range"})");
  EXPECT_EQ(c.ask(R"({"cmd":"write_ewram","addr":0,"data":"0g"})"), R"({"ok":false,"error":"bad hex"})");

  // Free run, then park again.
  EXPECT_EQ(c.ask(R"({"cmd":"continue"})"), R"({"ok":true,"run":"running"})");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  r = c.ask(R"({"cmd":"pause"})");
  EXPECT_EQ(string_value(r, "run"), "paused") << r;
  EXPECT_NE(r.find(R"("parked":true)"), std::string::npos);
  EXPECT_GT(guest_frames(), after_step + 7);
  // One step while the core runs parks it first; the core stays parked.
  EXPECT_EQ(c.ask(R"({"cmd":"continue"})"), R"({"ok":true,"run":"running"})");
  EXPECT_EQ(c.ask(R"({"cmd":"step_inst"})").rfind(R"({"ok":true,"pc":)", 0), 0u);
  // The core parks again right after its step; under load the status may
  // still show it on the way there for a moment.
  for (int i = 0; i < 100; ++i) {
    r = c.ask(R"({"cmd":"run_status"})");
    if (r.find(R"("parked":true)") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(string_value(r, "run"), "paused") << r;
  EXPECT_NE(r.find(R"("parked":true)"), std::string::npos) << r;

  // The picture: row (frame mod 160) of the guest's last frame is painted in
  // the colour of the keys it read (0x3F6 as BGR555).
  r = c.ask(R"({"cmd":"screenshot"})");
  EXPECT_EQ(number_value(r, "w"), 240u);
  EXPECT_EQ(number_value(r, "h"), 160u);
  const std::vector<uint8_t> rgb = unhex(string_value(r, "data"));
  ASSERT_EQ(rgb.size(), 240u * 160u * 3u);
  const int row = guest_frames() % 160;
  const auto expand = [](unsigned c5) { return static_cast<uint8_t>((c5 << 3) | (c5 >> 2)); };
  const size_t at = static_cast<size_t>(row) * 240 * 3 + 100 * 3;
  EXPECT_EQ(rgb[at + 0], expand(0x3F6 & 31));
  EXPECT_EQ(rgb[at + 1], expand((0x3F6 >> 5) & 31));
  EXPECT_EQ(rgb[at + 2], expand((0x3F6 >> 10) & 31));

  // The state hash over the memories as the client reads them.
  r = c.ask(R"({"cmd":"state_hash"})");
  struct Area {
    const char* cmd;
    const char* key;
    uint64_t len;
  } areas[] = {{"read_iwram", "iwram", 32768}, {"read_ewram", "ewram", 262144}, {"read_vram", "vram", 98304},
               {"read_pal", "pal", 1024},      {"read_oam", "oam", 1024}};
  uint64_t parts[6];
  for (int i = 0; i < 5; ++i) {
    const std::string m =
        c.ask(std::string("{\"cmd\":\"") + areas[i].cmd + "\",\"addr\":0,\"len\":" + std::to_string(areas[i].len) + "}");
    parts[i] = reference_fnv(unhex(string_value(m, "data")));
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(parts[i]));
    EXPECT_EQ(string_value(r, areas[i].key), hex) << areas[i].key;
  }
  parts[5] = number_value(r, "cycles");
  EXPECT_EQ(parts[5], number_value(c.ask(R"({"cmd":"counters"})"), "cycles_elapsed"));
  std::vector<uint8_t> le;
  for (const uint64_t p : parts)
    for (int b = 0; b < 8; ++b) le.push_back(static_cast<uint8_t>(p >> (8 * b)));
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(reference_fnv(le)));
  EXPECT_EQ(string_value(r, "hash"), hex);
  EXPECT_EQ(c.ask(R"({"cmd":"state_hash"})"), r);  // parked: nothing changes

  r = c.ask(R"({"cmd":"read_io","addr":"0x04000000","len":2})");
  EXPECT_EQ(string_value(r, "data"), "0304");  // DISPCNT as the guest set it
  EXPECT_EQ(c.ask(R"({"cmd":"ppu_state"})").rfind(R"({"ok":true,"frame":)", 0), 0u);
  quit(c);
}

TEST_F(DebugServerProgram, FilesAndCallbacks) {
  Client c(port_);
  login(c);
  // Save states go inside the debug folder too.
  EXPECT_EQ(c.ask(R"({"cmd":"savestate_save","path":"states/s1"})"), R"({"ok":true,"saved":"states/s1"})");
  EXPECT_EQ(fs::file_size(folder_.file("debug/states/s1")) > 52, true);
  EXPECT_EQ(c.ask(R"({"cmd":"savestate_load","path":"states/s1"})").rfind(R"({"ok":true,"pc":)", 0), 0u);
  EXPECT_EQ(c.ask(R"({"cmd":"savestate_load","path":"none"})"),
            R"({"ok":false,"error":"snapshot: cannot open for read: debug/none"})");
  EXPECT_EQ(c.ask(R"({"cmd":"savestate_save","path":"../s1"})").rfind(R"({"ok":false,"error":"path refused)", 0), 0u);
  for (const char* bad : {"/tmp/fp.bin", "../fp.bin", "a/../../fp.bin"}) {
    const std::string r = c.ask(std::string(R"({"cmd":"fp_save","path":")") + bad + "\"}");
    EXPECT_EQ(r.rfind(R"({"ok":false,"error":"path refused)", 0), 0u) << bad << " " << r;
  }
  EXPECT_FALSE(fs::exists(folder_.file("fp.bin")));
  const std::string r = c.ask(R"({"cmd":"fp_save","path":"traces/fp.bin"})");
  // Tracing is off, so the ring is empty; the path went inside the debug folder.
  EXPECT_EQ(r, R"({"ok":true,"count":0})");
  EXPECT_TRUE(fs::is_directory(folder_.file("debug/traces")));
  EXPECT_EQ(c.ask(R"({"cmd":"misses"})").rfind("{", 0), 0u);
  EXPECT_EQ(c.ask(R"({"cmd":"runtime_trace","max":4})").rfind(R"({"ok":true,"count":)", 0), 0u);
  EXPECT_EQ(c.ask(R"({"cmd":"call_stack_depth"})").rfind(R"({"ok":true,"depth":)", 0), 0u);
  EXPECT_EQ(c.ask(R"({"cmd":"matrix_state"})").rfind(R"({"ok":true,"active":false)", 0), 0u);
  EXPECT_EQ(c.ask(R"({"cmd":"write_iwram","addr":"0x03000100","data":"c0ffee"})"), R"({"ok":true,"len":3})");
  quit(c);
  // The exit diagnostics: the IWRAM image as the session left it.
  std::ifstream in(folder_.file("iwram.bin"), std::ios::binary);
  const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(image.size(), 32768u);
  EXPECT_EQ(image[0x100], 0xC0);
  EXPECT_EQ(image[0x102], 0xEE);
  EXPECT_NE(folder_.read_text("out.txt").find("iwram_dump_saved path=\"iwram.bin\" bytes=32768\n"), std::string::npos);
}

// The sound program under the server, with the raw dump on.
class DebugServerSound : public DebugServerProgram {
 protected:
  DebugServerSound() {
    rom_ = std::string(ASHGROVE_ROM_DIR) + "/sound_channels.gba";
    extra_env_ = {"QUILLON_AUDIO_RAW=" + folder_.file("sound.raw")};
  }
};

TEST_F(DebugServerSound, StateAtPowerOnAndCaptureMatchesTheDump) {
  Client c(port_);
  login(c);
  std::string r = c.ask(R"({"cmd":"audio_state"})");
  EXPECT_EQ(r.rfind(R"({"ok":true,"rate":32768,"samples_generated":0,"soundbias":512,"cycles_per_sample":512,)", 0), 0u)
      << r;
  // Into the square of channel 1 (it starts in frame 2).
  ASSERT_EQ(c.ask(R"({"cmd":"run_frames","n":6})").rfind(R"({"ok":true,"frames":6)", 0), 0u);
  r = c.ask(R"({"cmd":"audio_state"})");
  EXPECT_NE(r.find(R"("rate":65536,)"), std::string::npos) << r;
  const uint64_t head = number_value(r, "samples_generated");
  ASSERT_GT(head, 6000u);
  r = c.ask("{\"cmd\":\"audio_cap\",\"start\":0,\"count\":" + std::to_string(head) + "}");
  EXPECT_EQ(number_value(r, "count"), head);
  EXPECT_EQ(number_value(r, "first"), 0u);
  const std::vector<uint8_t> left = unhex(string_value(r, "left"));
  const std::vector<uint8_t> right = unhex(string_value(r, "right"));
  ASSERT_EQ(left.size(), 2 * head);
  ASSERT_EQ(right.size(), 2 * head);
  quit(c);  // the dump is complete once the program has ended

  std::ifstream in(folder_.file("sound.raw"), std::ios::binary);
  const std::vector<uint8_t> raw((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(raw.size(), 4 * head);
  size_t sounding = 0;
  for (uint64_t i = 0; i < head; ++i) {
    ASSERT_EQ(raw[4 * i], left[2 * i]) << i;
    ASSERT_EQ(raw[4 * i + 1], left[2 * i + 1]) << i;
    ASSERT_EQ(raw[4 * i + 2], right[2 * i]) << i;
    ASSERT_EQ(raw[4 * i + 3], right[2 * i + 1]) << i;
    if (left[2 * i] | left[2 * i + 1]) ++sounding;
  }
  EXPECT_GT(sounding, 1000u) << "the capture holds channel 1's square";
}

// A cartridge with a sound driver's pool: start-up finds it and hands it
// to the sound unit, whose music shadow says it armed; "m4a_detect"
// reports the same candidate, and "m4a_dump" the driver's SoundInfo (none
// is published by this program).
class DebugServerSoundDriver : public DebugServerProgram {
 protected:
  DebugServerSoundDriver() {
    rom_ = test_support::rom_path("m4a_pool");
    extra_env_ = {"QUILLON_AUDIO_SHADOW=1"};
  }
};

TEST_F(DebugServerSoundDriver, DetectAnswersThePoolStartUpFound) {
  const uint32_t pool = test_support::read_symbols(test_support::rom_path("m4a_pool", ".sym"))["pool"];
  ASSERT_NE(pool, 0u);
  Client c(port_);
  login(c);
  EXPECT_EQ(c.ask(R"({"cmd":"m4a_detect"})"), "{\"ok\":true,\"sigs\":[{\"sound_main_off\":" +
                                                   std::to_string(pool - 0x08000000) +
                                                   ",\"sound_main_ram\":50335505}]}");
  EXPECT_EQ(c.ask(R"({"cmd":"m4a_dump"})"),
            R"({"ok":true,"live":false,"reason":"SoundInfo ptr 0x00000000 out of RAM","sound_info":0})");
  quit(c);
  EXPECT_NE(folder_.read_text("err.txt").find("[audio] MP2K high-quality shadow ARMED (stereo;"), std::string::npos)
      << folder_.read_text("err.txt");
}

// Without a driver in the image the shadow stays unarmed.
class DebugServerNoDriver : public DebugServerProgram {
 protected:
  DebugServerNoDriver() { extra_env_ = {"QUILLON_AUDIO_SHADOW=1"}; }
};

TEST_F(DebugServerNoDriver, NothingDetectedNothingArmed) {
  Client c(port_);
  login(c);
  EXPECT_EQ(c.ask(R"({"cmd":"m4a_detect"})"), R"({"ok":true,"sigs":[]})");
  quit(c);
  EXPECT_EQ(folder_.read_text("err.txt").find("shadow ARMED"), std::string::npos);
}

}  // namespace
