// The debug server's protocol without a socket: argument readers, reply
// builders, command selection, framing and the access gate, and the command
// bodies against a console of its own.
#include "tools/debug_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "armv4t/cpu.h"
#include "console/bus.h"
#include "console/io_registers.h"
#include "console/ppu.h"
#include "runtime/clock.h"
#include "runtime/trace.h"
#include "runtime/yield.h"
#include "support/temp_folder.h"

namespace {

// An FNV-1a of our own with the server's documented basis, so the check does
// not lean on the server's hash code.
uint64_t reference_fnv(const uint8_t* p, size_t n) {
  // The function returns this basis unchanged for zero bytes, which the state hash test uses
  // below.
  uint64_t h = 0x14650FB0739D0383ull;
  // The XOR comes before the multiplication, which makes this the 1a form. The product wraps
  // modulo 2^64 by the rules of unsigned arithmetic.
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

std::string hex64(uint64_t v) {
  // Sixteen digits and the terminating zero.
  char b[17];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
  return b;
}

// The key is passed with its quotes. The value may be decimal or hex, bare or quoted, with spaces
// before it. Reading stops at the first character that is not a digit, so 12ab yields 12, while a
// minus sign or a missing value counts as not found.
TEST(DebugServerJson, NumberReaderForms) {
  struct Case {
    const char* line;
    bool found;
    uint64_t value;
  } cases[] = {
      {R"({"n":16})", true, 16},        {R"({"n":"16"})", true, 16},     {R"({"n":   16})", true, 16},
      {R"({"n":0x10})", true, 16},      {R"({"n":0X10})", true, 16},     {R"({"n":"0x10"})", true, 16},
      {R"({"n":-5})", false, 0},        {R"({"n":,})", false, 0},        {R"({"n":12ab})", true, 12},
      {R"({"m":1})", false, 0},         {R"({"n"})", false, 0},          {R"({"n":)", false, 0},
      {R"({"n":18446744073709551617})", true, 1},  // wraps modulo 2^64
  };
  for (const Case& c : cases) {
    // The start value differs from every expected one, so a reader that reports success without
    // storing a number is caught.
    uint64_t v = 999;
    EXPECT_EQ(json_get_number(c.line, "\"n\"", v), c.found) << c.line;
    if (c.found) {
      EXPECT_EQ(v, c.value) << c.line;
    }
  }
}

// A backslash is dropped and the next character is kept as it stands, so \n becomes the letter n
// and not a line break. A string without its closing quote, a number and a missing key all count
// as not found.
TEST(DebugServerJson, StringReaderEscapesAndEnds) {
  std::string s;
  EXPECT_TRUE(json_get_string(R"({"path": "a\"b\\c\n"})", "\"path\"", s));
  EXPECT_EQ(s, "a\"b\\cn");
  EXPECT_TRUE(json_get_string(R"({"path":""})", "\"path\"", s));
  EXPECT_EQ(s, "");
  EXPECT_FALSE(json_get_string(R"({"path":"open)", "\"path\"", s));
  EXPECT_FALSE(json_get_string(R"({"path":12})", "\"path\"", s));
  EXPECT_FALSE(json_get_string(R"({"other":"x"})", "\"path\"", s));
}

TEST(DebugServerJson, ErrorAndHexBuilders) {
  // The old text shows that json_error replaces the reply, whereas json_hex_string further down
  // appends to what is there.
  std::string reply = "old";
  json_error(reply, "unknown command");
  EXPECT_EQ(reply, R"({"ok":false,"error":"unknown command"})");
  json_error(reply, "bad \"path\" C:\\x\n");
  EXPECT_EQ(reply, R"({"ok":false,"error":"bad \"path\" C:\\x\u000a"})");
  reply = "x";
  const uint8_t bytes[] = {0x00, 0xAB, 0x7F};
  json_hex_string(reply, bytes, 3);
  EXPECT_EQ(reply, "x\"00ab7f\"");
}

// Without a "cmd" key, the order of the command table decides and not the order in the line:
// read_iwram stands before ping in one case, yet ping wins. A bare name must start the line, so a
// leading space makes it unknown. The result is the table's own name, so "resume" yields continue
// and "step_to_vblank" yields step.
TEST(DebugServerSelect, TableOrderAndSpecialRules) {
  struct Case {
    const char* line;
    const char* command;  // null: unknown
  } cases[] = {
      {"ping", "ping"},
      {" ping", nullptr},
      {"", nullptr},
      {"\r", nullptr},
      {R"({"cmd":"step_inst"})", "step_inst"},
      {R"({"step_inst":1})", "step_inst"},
      {R"({"x":"read_iwram","y":"ping"})", "ping"},
      {R"("step" "pause")", "step"},
      {R"("step_to_vblank")", "step"},
      {R"("resume")", "continue"},
      {R"({"frame":1})", "frame"},
      {R"({"frame":1,"v":"emu_x"})", nullptr},
      {R"({"frame":1,"v":"emu_x","q":"counters"})", "counters"},
      {R"({"quit":true})", "quit"},
      {R"({"nothing":true})", nullptr},
      // An explicit "cmd" names the command even when an earlier name appears.
      {R"({"cmd":"read_iwram","note":"ping"})", "read_iwram"},
      {R"({"cmd":"nope","x":"ping"})", nullptr},
  };
  for (const Case& c : cases) {
    const char* got = debug_select_command(c.line);
    if (c.command == nullptr) {
      EXPECT_EQ(got, nullptr) << c.line;
    } else {
      ASSERT_NE(got, nullptr) << c.line;
      EXPECT_STREQ(got, c.command) << c.line;
    }
  }
}

TEST(DebugServerGate, HttpLinesAndTokens) {
  // An HTTP request line or a Host header in either letter case marks the peer as a web client.
  for (const char* l : {"GET / HTTP/1.1", "POST /x HTTP/1.1", "OPTIONS * HTTP/1.1", "HEAD / HTTP/1.0", "Host: 127.0.0.1",
                        "host: x"})
    EXPECT_TRUE(debug_line_looks_like_http(l)) << l;
  // GETTER begins with GET but is not taken for a request, so a shared prefix is not enough.
  for (const char* l : {"ping", R"({"cmd":"ping"})", "GETTER"}) EXPECT_FALSE(debug_line_looks_like_http(l)) << l;
  // The token must match in full: one character fewer or one more fails, and so does a line with
  // no token field.
  EXPECT_TRUE(debug_token_line_ok(R"({"token":"s3cret"})", "s3cret"));
  EXPECT_FALSE(debug_token_line_ok(R"({"token":"s3cre"})", "s3cret"));
  EXPECT_FALSE(debug_token_line_ok(R"({"token":"s3cretX"})", "s3cret"));
  EXPECT_FALSE(debug_token_line_ok("ping", "s3cret"));
  // An empty expected token matches nothing, not even an empty one, so a server without a token
  // lets nobody in.
  EXPECT_FALSE(debug_token_line_ok(R"({"token":""})", ""));
  const std::string a = debug_session_token();
  EXPECT_EQ(a.size(), 32u);
  // Two calls must differ, so the token is made anew each time and is not a constant.
  EXPECT_NE(a, debug_session_token());
}

TEST(DebugServerGate, PathsStayInTheDebugFolder) {
  TempFolder folder;
  // The confined path is relative to the working directory, so the test moves into a temporary
  // folder and has to go back afterwards; the directory belongs to the whole process.
  const std::string cwd = std::filesystem::current_path().string();
  ASSERT_EQ(chdir(folder.path().c_str()), 0);
  std::string resolved, error;
  EXPECT_TRUE(debug_confine_path("states/one.state", resolved, error));
  EXPECT_EQ(resolved, "debug/states/one.state");
  // Accepting a path also creates its parent folders, so that the caller can open the file at
  // once.
  EXPECT_TRUE(std::filesystem::is_directory(folder.file("debug/states")));
  // Any ".." part is refused, even in "a/..", which would end up inside the folder. Absolute paths
  // and backslashes are refused as well.
  for (const char* bad : {"/etc/passwd", "../x", "a/../../x", "a/..", "..", "C:\\x", "a\\b"}) {
    // Cleared each time, so that the text checked below comes from this path and not from the one
    // before.
    error.clear();
    EXPECT_FALSE(debug_confine_path(bad, resolved, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
  ASSERT_EQ(chdir(cwd.c_str()), 0);
}

// ---- framing ----

struct Framing : ::testing::Test {
  // Left without a console: the commands used in these tests, ping, frame and quit, answer without
  // one.
  DebugServerHooks hooks;
  // Holds the unfinished line and the login state between calls, so one object stands for one
  // client.
  DebugConnection connection;
  std::vector<std::string> sent;
  bool quit = false;
  const std::string token = "tok";
  // Passes raw bytes as a socket read would and returns whether the connection stays open. Every
  // complete line adds one reply to sent, in order.
  bool feed(const std::string& bytes) {
    return debug_connection_feed(connection, hooks, token, bytes,
                                 [&](const std::string& s) {
                                   sent.push_back(s);
                                   return true;
                                 },
                                 &quit);
  }
  // Logs in and then clears the reply, so the tests count only the replies to their own lines.
  void login() {
    ASSERT_TRUE(feed("{\"token\":\"tok\"}\n"));
    ASSERT_EQ(sent.size(), 1u);
    sent.clear();
  }
};

TEST_F(Framing, TokenFirstElseClosed) {
  // The first line must be the token line. Anything else is answered with one error, and the
  // connection is then closed.
  EXPECT_FALSE(feed("ping\n"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("\"ok\":false"), std::string::npos);
  EXPECT_EQ(sent[0].back(), '\n');
}

TEST_F(Framing, HttpClosesEvenAfterLogin) {
  login();
  // The HTTP check is made on every line and not just the first, so a login does not switch it
  // off.
  EXPECT_FALSE(feed("GET / HTTP/1.1\r\n"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("\"ok\":false"), std::string::npos);
}

TEST_F(Framing, SegmentsCrLfAndTwoInOne) {
  login();
  // A line may arrive in pieces: nothing is answered until the line feed, and one carriage return
  // before it is dropped.
  EXPECT_TRUE(feed("pi"));
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(feed("ng\r\n"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], "{\"ok\":true,\"who\":\"quillon_native\"}\n");
  EXPECT_TRUE(feed("ping\n{\"cmd\":\"frame\"}\n"));
  // One reply from the split line and two from this chunk, which holds two complete lines.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1], "{\"ok\":true,\"who\":\"quillon_native\"}\n");
  EXPECT_EQ(sent[2], "{\"ok\":true,\"frame\":0}\n");
  // A second carriage return stays part of the line.
  EXPECT_TRUE(feed("ping\r\r\n"));
  EXPECT_EQ(sent.back(), "{\"ok\":false,\"error\":\"unknown command\"}\n");
  // An empty line is answered too, so the number of replies keeps up with the number of lines
  // sent.
  EXPECT_TRUE(feed("\n"));
  EXPECT_EQ(sent.back(), "{\"ok\":false,\"error\":\"unknown command\"}\n");
}

TEST_F(Framing, LineLengthLimit) {
  login();
  // Exactly 8192 bytes without a line feed are still held. The next byte goes over the limit, is
  // answered with an error and closes the connection.
  EXPECT_TRUE(feed(std::string(8192, 'a')));
  EXPECT_TRUE(sent.empty());
  EXPECT_FALSE(feed("a"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], "{\"ok\":false,\"error\":\"line too long\"}\n");
  EXPECT_EQ(sent[0].size(), 37u);
}

TEST_F(Framing, QuitRepliesThenStops) {
  login();
  // The ping after quit is in the same chunk but gets no reply, since handling stops at quit.
  EXPECT_FALSE(feed("{\"cmd\":\"quit\"}\nping\n"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], "{\"ok\":true,\"bye\":true}\n");
  // The flag tells the caller to stop the server; a false return alone only means that this
  // connection is finished.
  EXPECT_TRUE(quit);
}

// ---- command bodies on a console of the test's own ----

struct Commands : ::testing::Test {
  // The hooks keep plain pointers into these objects. Members are destroyed in reverse order, so
  // the hooks go before the console they point to.
  std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
  std::unique_ptr<gba::Ppu> ppu = std::make_unique<gba::Ppu>();
  GbaCpuState cpu{};
  DebugServerHooks hooks;
  std::string reply;
  void SetUp() override {
    hooks.bus = bus.get();
    hooks.ppu = ppu.get();
    hooks.cpu = &cpu;
  }
  // Returns a reference to the one reply buffer, which the next run overwrites. Copy the text when
  // two replies are to be compared.
  const std::string& run(const std::string& line) {
    debug_handle_line(hooks, line, reply);
    return reply;
  }
};

TEST_F(Commands, MemoryReadBounds) {
  bus->iwram[0] = 0x12;
  bus->iwram[1] = 0xAB;
  bus->iwram[0x7FFF] = 0x5A;
  // 50331648 is 0x03000000. An address may be given in full or as an offset into the region, as
  // the next call shows, and the reply reports the full one in both cases.
  EXPECT_EQ(run(R"({"cmd":"read_iwram","addr":"0x03000000","len":2})"),
            R"({"ok":true,"base":50331648,"len":2,"data":"12ab"})");
  EXPECT_EQ(run(R"({"cmd":"read_iwram","addr":0,"len":2})"), R"({"ok":true,"base":50331648,"len":2,"data":"12ab"})");
  EXPECT_EQ(run(R"({"cmd":"read_iwram","addr":"0x7FFF","len":1})"),
            R"({"ok":true,"base":50364415,"len":1,"data":"5a"})");
  // The limit applies to address plus length: 0x7FFF + 2 is 0x8001, one past the 0x8000 bytes of
  // IWRAM.
  EXPECT_EQ(run(R"({"cmd":"read_iwram","addr":"0x7FFF","len":2})"), R"({"ok":false,"error":"out of range"})");
  // A length of 0 is allowed even at the very end, since 0x8000 + 0 does not pass the limit.
  EXPECT_EQ(run(R"({"cmd":"read_iwram","addr":"0x8000","len":0})"), R"({"ok":true,"base":50364416,"len":0,"data":""})");
  EXPECT_EQ(run(R"({"cmd":"read_iwram","addr":0})"), R"({"ok":false,"error":"missing addr/len"})");
  // Only the start of the reply is compared, which is enough to show that the last of the 0x18000
  // VRAM bytes can be read.
  EXPECT_EQ(run(R"({"cmd":"read_vram","addr":"0x06017FFF","len":1})").substr(0, 30), R"({"ok":true,"base":100761599,"l)");
  // OAM and palette memory hold 1024 bytes each, so offset 0x400 is the first one outside and a
  // length of 1025 is one too many.
  EXPECT_EQ(run(R"({"cmd":"read_oam","addr":"0x07000400","len":1})"), R"({"ok":false,"error":"out of range"})");
  EXPECT_EQ(run(R"({"cmd":"read_pal","addr":"0x05000000","len":1025})"), R"({"ok":false,"error":"out of range"})");
  EXPECT_EQ(run(R"({"cmd":"read_ewram","addr":"0x0203FFFF","len":1})"),
            R"({"ok":true,"base":33816575,"len":1,"data":"00"})");
}

TEST_F(Commands, MemoryWritesAndBadHex) {
  // Hex digits are accepted in both letter cases.
  EXPECT_EQ(run(R"({"cmd":"write_iwram","addr":"0x03000010","data":"A1b2"})"), R"({"ok":true,"len":2})");
  EXPECT_EQ(bus->iwram[0x10], 0xA1);
  EXPECT_EQ(bus->iwram[0x11], 0xB2);
  const char* missing = R"x({"ok":false,"error":"missing addr/data (hex, even length)"})x";
  EXPECT_EQ(run(R"({"cmd":"write_ewram","addr":0,"data":"abc"})"), missing);
  EXPECT_EQ(run(R"({"cmd":"write_ewram","data":"ab"})"), missing);
  // Digits are decoded and stored pair by pair. A bad first pair writes nothing, while in the next
  // call the good first pair has already been stored when the bad one is met.
  EXPECT_EQ(run(R"({"cmd":"write_ewram","addr":0,"data":"zz11"})"), R"({"ok":false,"error":"bad hex"})");
  EXPECT_EQ(bus->ewram[0], 0);
  EXPECT_EQ(run(R"({"cmd":"write_ewram","addr":0,"data":"11zz"})"), R"({"ok":false,"error":"bad hex"})");
  EXPECT_EQ(bus->ewram[0], 0x11);  // the pair before the bad one stays written
  EXPECT_EQ(bus->ewram[1], 0);
  // The range is checked before the first write, so the byte at 0x7FFF, which would have fitted,
  // stays 0.
  EXPECT_EQ(run(R"({"cmd":"write_iwram","addr":"0x7FFF","data":"0102"})"), R"({"ok":false,"error":"out of range"})");
  EXPECT_EQ(bus->iwram[0x7FFF], 0);
  EXPECT_EQ(run(R"({"cmd":"write_iwram","addr":"0x7FFF","data":""})"), R"({"ok":true,"len":0})");
}

TEST_F(Commands, StateHashMatchesAnIndependentHash) {
  bus->iwram[5] = 1;
  bus->vram[100] = 7;
  // All eight bytes of the clock differ, so a swapped byte order would change the hash.
  g_runtime_clock = 0x1122334455667788ull;
  run(R"({"cmd":"state_hash"})");
  // The order is fixed: IWRAM, EWRAM, VRAM, palette, OAM, then the clock. The combined hash
  // depends on it.
  const uint64_t parts[6] = {reference_fnv(bus->iwram, sizeof bus->iwram), reference_fnv(bus->ewram, sizeof bus->ewram),
                             reference_fnv(bus->vram, sizeof bus->vram), reference_fnv(bus->palette, sizeof bus->palette),
                             reference_fnv(bus->oam, sizeof bus->oam), g_runtime_clock};
  uint8_t le[48];
  // Lays the six values out little-endian, eight bytes each. Byte 40 is the lowest byte of the
  // clock, 0x88, and byte 47 the highest, 0x11.
  for (int i = 0; i < 48; ++i) le[i] = static_cast<uint8_t>(parts[i / 8] >> (8 * (i % 8)));
  const std::string expected = "{\"ok\":true,\"cycles\":" + std::to_string(g_runtime_clock) + ",\"iwram\":\"" +
                               hex64(parts[0]) + "\",\"ewram\":\"" + hex64(parts[1]) + "\",\"vram\":\"" +
                               hex64(parts[2]) + "\",\"pal\":\"" + hex64(parts[3]) + "\",\"oam\":\"" + hex64(parts[4]) +
                               "\",\"hash\":\"" + hex64(reference_fnv(le, 48)) + "\"}";
  EXPECT_EQ(reply, expected);
  // The empty palette hashes to the documented value of 1,024 zero bytes
  // from that basis, not from the usual one.
  EXPECT_NE(hex64(parts[3]), hex64(reference_fnv(bus->palette, 0)));
  // A copy is needed, because the next run reuses the buffer. The repeated call must give the same
  // text, so hashing changes nothing that it hashes.
  const std::string first = reply;
  EXPECT_EQ(run(R"({"cmd":"state_hash"})"), first);
  bus->iwram[6] = 9;
  run(R"({"cmd":"state_hash"})");
  // The 27 characters hold the key, the 16 digits and the punctuation after them, so just the one
  // value is compared.
  EXPECT_NE(reply.substr(reply.find("iwram"), 27), first.substr(first.find("iwram"), 27));
  EXPECT_NE(reply.substr(reply.find("hash"), 24), first.substr(first.find("hash"), 24));
  // The clock is a global that other tests expect to be 0 in their replies.
  g_runtime_clock = 0;
}

TEST_F(Commands, RegistersStepInstAndCounters) {
  for (int i = 0; i < 16; ++i) cpu.R[i] = 100 + i;
  cpu.cpsr = 0x6000001F;
  run(R"({"cmd":"registers"})");
  EXPECT_NE(reply.find(R"("r0":100,)"), std::string::npos);
  EXPECT_NE(reply.find(R"("r15":115,"cpsr":1610612767})"), std::string::npos);

  // With the native CPU gone, the commands fall back to the interpreter's registers.
  hooks.cpu = nullptr;
  armv4t::CpuState interp;
  interp.r[15] = 0x08000004;
  // N is bit 31 (0x80000000), C bit 29 (0x20000000) and T bit 5 (0x20); with mode 0x12 the reply
  // must show 0xA0000032, which is 2684354610.
  interp.flags = 1 | 4 | 64;  // N, C, T
  interp.mode = 0x12;
  hooks.interp_cpu = &interp;
  int stepped = 0;
  hooks.step_inst = [&] {
    ++stepped;
    return true;
  };
  run(R"({"cmd":"step_inst"})");
  EXPECT_EQ(stepped, 1);
  EXPECT_EQ(reply.substr(0, 29), R"({"ok":true,"pc":134217732,"fr)");
  EXPECT_NE(reply.find(R"("r14":0,"cpsr":2684354610})"), std::string::npos);  // 0xA0000032
  // The interpreter form reports the program counter as "pc" and leaves r15 out.
  EXPECT_EQ(reply.find("r15"), std::string::npos);
  hooks.interp_cpu = nullptr;
  EXPECT_EQ(run(R"({"cmd":"registers"})"), R"({"ok":false,"error":"cpu unavailable"})");
  // Registers need a CPU, but stepping does not: the hook still runs, and the pc is reported as 0.
  EXPECT_EQ(run(R"({"cmd":"step_inst"})"), R"({"ok":true,"pc":0,"frame":0,"cycles":0,"cycles_elapsed":0})");

  // A core that cannot be parked refuses the step.
  hooks.park = [] { return false; };
  EXPECT_EQ(run(R"({"cmd":"step_inst"})"), std::string("{\"ok\":false,\"error\":\"") + kCoreNotParked + "\"}");
  // Still 2, from the two steps before, so a refused park means that the step hook is not called.
  EXPECT_EQ(stepped, 2);

  uint64_t steps = 7, frames = 3;
  // A count of -1 is printed as an unsigned 32-bit number, 4294967295.
  int32_t last = -1;
  hooks.steps = &steps;
  hooks.sync_frames = &frames;
  hooks.last_step_cycles = &last;
  // Counters that no hook supplies read 0. The command answers although the core still refuses to
  // park.
  EXPECT_EQ(run(R"({"cmd":"counters"})"),
            R"({"ok":true,"steps":7,"irq_entries":0,"swi_entries":0,"halt_steps":0,"vblank_irqs_raised":0,)"
            R"("cycles_elapsed":0,"last_step_cycles":4294967295,"sync_frames":3})");
}

TEST_F(Commands, RunFramesStepAndRunState) {
  EXPECT_EQ(run(R"({"cmd":"run_frames","n":1})"), R"({"ok":false,"error":"step callback not wired"})");
  uint64_t frames = 0;
  // The step hook succeeds three times and then reports failure, which stands for a core that
  // stops partway through a run.
  int budget = 3;
  hooks.sync_frames = &frames;
  hooks.step = [&] {
    if (budget == 0) return false;
    --budget;
    ++frames;
    return true;
  };
  EXPECT_EQ(run(R"({"cmd":"run_frames","keyinput":1})"), R"({"ok":false,"error":"missing n"})");
  EXPECT_EQ(run(R"({"cmd":"run_frames","n":1000001})"), R"({"ok":false,"error":"n too large"})");
  // Zero frames is a valid request and still sets the keys. The key register keeps ten bits, so
  // 0xFFFF is stored as 0x3FF.
  EXPECT_EQ(run(R"({"cmd":"run_frames","n":0,"keyinput":"0xFFFF"})"), R"({"ok":true,"frames":0,"frame":0})");
  EXPECT_EQ(bus->io.reg16(gba::kKeyinput), 0x3FF);
  EXPECT_EQ(run(R"({"cmd":"run_frames","n":2})"), R"({"ok":true,"frames":2,"frame":2})");
  // Two of the three steps are used up, so one of the five frames runs. The reply says not ok but
  // still reports the frame that was completed.
  EXPECT_EQ(run(R"({"cmd":"run_frames","n":5})"), R"({"ok":false,"frames":1,"frame":3})");
  EXPECT_EQ(run(R"({"cmd":"step"})"), R"({"ok":false,"frame":3})");
  EXPECT_EQ(run(R"({"cmd":"pause"})"), R"({"ok":true,"run":"paused"})");
  // Pause and continue answer without a hook, but the status has to come from one.
  EXPECT_EQ(run(R"({"cmd":"run_status"})"), R"({"ok":false,"error":"no run_status"})");
  EXPECT_EQ(run(R"({"cmd":"continue"})"), R"({"ok":true,"run":"running"})");
  EXPECT_EQ(run(R"({"cmd":"set_keyinput"})"), R"({"ok":false,"error":"missing value"})");
  EXPECT_EQ(run(R"({"cmd":"set_keyinput","value":"0x3F0"})"), R"({"ok":true})");
  EXPECT_EQ(bus->io.reg16(gba::kKeyinput), 0x3F0);
  // The address is cut to 32 bits, so 0x108000100 becomes 0x08000100.
  EXPECT_EQ(run(R"({"cmd":"set_break_pc","value":"0x108000100"})"), R"({"ok":true})");
  EXPECT_EQ(g_runtime_stop_pc, 0x08000100u);
  // Clears the global stop address, which would otherwise remain set for the tests that follow.
  run(R"({"cmd":"set_break_pc","value":0})");
  EXPECT_EQ(g_runtime_stop_pc, 0u);
}

TEST_F(Commands, FileCommandsAndMissingHooks) {
  // The missing hook is reported before the path is looked at, so nothing is created on disk here.
  EXPECT_EQ(run(R"({"cmd":"savestate_save","path":"a"})"), R"({"ok":false,"error":"savestate_save callback not wired"})");
  EXPECT_EQ(run(R"({"cmd":"savestate_load","path":"a"})"), R"({"ok":false,"error":"savestate_load callback not wired"})");
  EXPECT_EQ(run(R"({"cmd":"fp_save","path":"a"})"),
            R"x({"ok":false,"error":"fp_save callback not wired (insn fingerprinting unavailable)"})x");
  EXPECT_EQ(run(R"({"cmd":"misses"})"), R"({"ok":false,"error":"misses_query callback not wired"})");
  std::string saved_to;
  hooks.savestate_save = [&](const std::string& p, std::string&) {
    saved_to = p;
    return true;
  };
  // Fails without filling in the error text, which makes the server use its general message below.
  hooks.savestate_load = [](const std::string&, std::string&) { return false; };
  EXPECT_EQ(run(R"({"cmd":"savestate_save","path":""})"), R"({"ok":false,"error":"missing path"})");
  // A refused path never reaches the hook, as the empty saved_to shows.
  EXPECT_EQ(run(R"({"cmd":"savestate_save","path":"../escape"})").rfind(R"({"ok":false,"error":"path refused)", 0), 0u);
  EXPECT_TRUE(saved_to.empty());
  TempFolder folder;
  const std::string cwd = std::filesystem::current_path().string();
  // An accepted path creates a debug folder in the working directory, so the test works in a
  // temporary one.
  ASSERT_EQ(chdir(folder.path().c_str()), 0);
  // The reply repeats the path as the client gave it, with the quote escaped again, while the hook
  // receives the confined path under debug.
  EXPECT_EQ(run(R"({"cmd":"savestate_save","path":"q\"b"})"), R"({"ok":true,"saved":"q\"b"})");
  EXPECT_EQ(saved_to, "debug/q\"b");
  EXPECT_EQ(run(R"({"cmd":"savestate_load","path":"x"})"), R"({"ok":false,"error":"savestate_load failed"})");
  ASSERT_EQ(chdir(cwd.c_str()), 0);
}

TEST_F(Commands, ViewsNeedTheirUnits) {
  hooks.ppu = nullptr;
  EXPECT_EQ(run(R"({"cmd":"screenshot"})"), R"({"ok":false,"error":"ppu unavailable"})");
  hooks.bus = nullptr;
  EXPECT_EQ(run(R"({"cmd":"read_iwram","addr":0,"len":1})"), R"({"ok":false,"error":"bus unavailable"})");
  // This command and the next complain about a missing argument even though no bus is connected.
  EXPECT_EQ(run(R"({"cmd":"symbol"})"), R"({"ok":false,"error":"missing addr"})");
  EXPECT_EQ(run(R"({"cmd":"cyc_anchor"})"), R"({"ok":false,"error":"missing pc"})");
  EXPECT_EQ(run(R"({"cmd":"runtime_trace"})"), R"({"ok":false,"error":"runtime trace unavailable"})");
  run(R"({"cmd":"irq_cap","max":0})");
  // Compared from "count" on, because the total before it depends on what other tests have logged
  // in the same process.
  EXPECT_EQ(reply.substr(reply.find(",\"count\"")), R"(,"count":0,"entries":[]})");
  EXPECT_EQ(run(R"({"cmd":"call_stack_dump"})").substr(0, 22), R"({"ok":true,"depth":0,")");
}

TEST_F(Commands, CaptureCountsAndRings) {
  // The log belongs to the whole process, so totals are expected relative to its present count.
  const uint32_t before = irq_log_count();
  for (uint32_t src = 1; src <= 3; ++src) irq_log_record(src, 0x08000000u + src, 0x12, 0);
  // "count" is read before "max" for the IRQ list.
  run(R"({"cmd":"irq_cap","max":1,"count":2})");
  // Count 2 wins over max 1. The two newest records are returned, oldest first, so source 1 is
  // left out; 134217730 is 0x08000002.
  EXPECT_EQ(reply, "{\"ok\":true,\"total\":" + std::to_string(before + 3) +
                       R"(,"count":2,"entries":[{"cycle":0,"src":2,"ret":134217730,"cpsr":18,"from_halt":0},)"
                       R"({"cycle":0,"src":3,"ret":134217731,"cpsr":18,"from_halt":0}]})");
  run(R"({"cmd":"irq_cap","count":100000})");
  // The count is cut to the number of records logged, and to 65536 at most.
  EXPECT_NE(reply.find(",\"count\":" + std::to_string(std::min<uint32_t>(before + 3, 65536)) + ","), std::string::npos);

  // "max" is read before "count" for the runtime trace; the cut is 4096.
  unsigned asked = 0;
  // Records how many events the server asks for and returns one. Fields are filled by name, and lr
  // has to come out as r14.
  hooks.runtime_trace = [&](RuntimeTraceEvent* out, unsigned n) {
    asked = n;
    out[0] = RuntimeTraceEvent{};
    out[0].seq = 9;
    out[0].lr = 14;
    return 1u;
  };
  run(R"({"cmd":"runtime_trace","max":1,"count":3})");
  EXPECT_EQ(asked, 1u);
  EXPECT_EQ(reply.substr(0, 49), R"({"ok":true,"count":1,"entries":[{"seq":9,"cycles")");
  EXPECT_NE(reply.find(R"("r13":0,"r14":14}]})"), std::string::npos);
  run(R"({"cmd":"runtime_trace","count":5000})");
  EXPECT_EQ(asked, 4096u);

  // A start at or past the total copies nothing and reports the start.
  run(R"({"cmd":"mmio_cap","start":999999999})");
  // The total is not checked, as accesses from other tests may be in the log.
  EXPECT_NE(reply.find(R"("first":999999999,"count":0,"entries":[]})"), std::string::npos) << reply;
  run(R"({"cmd":"cyc_anchor","pc":"0x08000000"})");
  // Only the start is compared, so the test does not depend on whether the anchor is armed.
  EXPECT_EQ(reply.rfind(R"({"ok":true,"pc":134217728,"armed":)", 0), 0u);
}

TEST_F(Commands, MatrixStateOfAnOrdinaryCartridge) {
  // The state is reported even when the matrix is inactive, with a size of 4096 and sixteen zero
  // mappings.
  EXPECT_EQ(run(R"({"cmd":"matrix_state"})"),
            R"({"ok":true,"active":false,"command":0,"physical":0,"virtual":0,"size":4096,"commands":0,)"
            R"("mappings":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]})");
}

// ---- sound views ----

std::vector<int16_t> hex_values(const std::string& reply, const std::string& key) {
  // Turns a hex field back into signed samples, low byte first: "00f4" is 0x00 and 0xF4, thus
  // 0xF400 or -3072.
  std::string hex;
  EXPECT_TRUE(json_get_string(reply, "\"" + key + "\"", hex)) << key;
  std::vector<int16_t> out;
  // The bound leaves out an incomplete group at the end, and an empty field yields an empty list.
  for (size_t i = 0; i + 3 < hex.size(); i += 4) {
    const unsigned lo = std::stoul(hex.substr(i, 2), nullptr, 16), hi = std::stoul(hex.substr(i + 2, 2), nullptr, 16);
    out.push_back(static_cast<int16_t>(lo | (hi << 8)));
  }
  return out;
}

TEST_F(Commands, AudioStateAtPowerOnAndWithFifos) {
  // The text of an untouched FIFO, used for both A and B.
  const std::string fifo = R"({"write":0,"read":0,"count":0,"shift_word":0,"bytes_remaining":0,)"
                           R"("samples":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]})";
  // The numbers belong together: 512 cycles per sample at 32768 samples a second, and two samples
  // to an event of 1024 cycles. The accumulator starts full at 1024, so the first step produces an
  // event even when it adds no cycles.
  EXPECT_EQ(run(R"({"cmd":"audio_state"})"),
            R"({"ok":true,"rate":32768,"samples_generated":0,"soundbias":512,"cycles_per_sample":512,)"
            R"("samples_per_event":2,"cycle_accumulator":1024,"cycles_until_event":1,"fifo_a":)" + fifo +
                R"(,"fifo_b":)" + fifo +
                R"(,"dma1":{"next_source":0,"next_dest":0,"runs":0,"words":0},)"
                R"("dma2":{"next_source":0,"next_dest":0,"runs":0,"words":0}})");
  gba::Apu& apu = bus->apu;
  // Doubles the rate to 65536, with 256 cycles per sample and four samples per event.
  apu.write16(gba::kSoundbias, 0x4200);
  // Runs the event that is due from power-on, which produces the 4 samples in the reply. The 300
  // cycles after it leave 1024 - 300 = 724 until the next.
  apu.step(0);
  apu.step(300);
  apu.write32(gba::kFifoB, 0x80FF0102);
  apu.write8(gba::kSoundcntH + 1, 0x40);  // B on timer 1
  // The overflow moves the word into the shift register and plays its lowest byte, 0x02. That
  // leaves 0x80FF01, which is 8453889, with three bytes to go. 300 cycles is inside the second
  // 256-cycle slot, so slots 1 to 3 take the new sample and slot 0 keeps 0.
  apu.on_timer_overflow(1);
  // Index 2 of these arrays has to appear as dma2, with the units reported as words.
  bus->io.dma_runs[2] = 3;
  bus->io.dma_units[2] = 12;
  run(R"({"cmd":"audio_state"})");
  EXPECT_EQ(reply.rfind(R"({"ok":true,"rate":65536,"samples_generated":4,"soundbias":16896,"cycles_per_sample":256,)"
                        R"("samples_per_event":4,"cycle_accumulator":300,"cycles_until_event":724,)",
                        0),
            0u)
      << reply;
  EXPECT_NE(reply.find(R"("fifo_b":{"write":1,"read":1,"count":0,"shift_word":8453889,"bytes_remaining":3,)"
                       R"("samples":[0,2,2,2,0,0,0,0,0,0,0,0,0,0,0,0]})"),
            std::string::npos)
      << reply;
  EXPECT_NE(reply.find(R"("dma2":{"next_source":0,"next_dest":0,"runs":3,"words":12}})"), std::string::npos);

  // A request for more entries than exist returns what is there, here the single overflow made
  // above.
  run(R"({"cmd":"audio_trace","max":5000,"count":1})");
  EXPECT_EQ(reply, R"({"ok":true,"entries":[{"base":4,"fifo":1,"until":724,"start":1,"slots":4,"count":0,)"
                   R"("remaining":4,"sample":2}]})");
  // The FIFO runs empty after a few of these, yet every overflow is logged, so there are 1101 in
  // all and the reply is limited to 1024.
  for (int i = 0; i < 1100; ++i) apu.on_timer_overflow(1);
  run(R"({"cmd":"audio_trace","max":5000})");
  size_t entries = 0;
  for (size_t at = reply.find("{\"base\""); at != std::string::npos; at = reply.find("{\"base\"", at + 1)) ++entries;
  EXPECT_EQ(entries, 1024u);
  // For this command "max" is read before "count", so the count of 0 does not empty the list.
  EXPECT_EQ(run(R"({"cmd":"audio_trace","count":0,"max":2})").substr(0, 30), R"({"ok":true,"entries":[{"base":)");
  EXPECT_EQ(run(R"({"cmd":"audio_trace","max":0})"), R"({"ok":true,"entries":[]})");
}

TEST_F(Commands, AudioSamplesDrainTheRing) {
  gba::Apu& apu = bus->apu;
  apu.write8(gba::kSoundcntX, 0x80);
  apu.write16(gba::kSoundcntH, 0x0306);  // FIFO A full volume, both sides
  // Each byte is 0xF0, which is -16 as a signed sample.
  apu.write32(gba::kFifoA, 0xF0F0F0F0);
  // Produces the two silent frames that are due before the first FIFO byte is played.
  apu.step(0);
  apu.on_timer_overflow(0);
  // Three events of 1024 cycles at two frames each add six frames, so eight are waiting.
  apu.step(1024 * 3);  // 2 + 6 frames, the last 6 at -16 x 4 x 48
  // A maximum of 0 takes nothing, so all eight frames are still there for the next call.
  run(R"({"cmd":"audio_samples","max":0})");
  EXPECT_EQ(reply, R"({"ok":true,"rate":32768,"count":0,"samples_generated":8,"data":""})");
  run(R"({"cmd":"audio_samples","count":5})");
  EXPECT_EQ(reply.rfind(R"({"ok":true,"rate":32768,"count":5,"samples_generated":8,"data":")", 0), 0u) << reply;
  // The oldest frames come first, one value per frame: two silent ones, then three at -3072. The
  // next call gets the three that remain.
  EXPECT_EQ(hex_values(reply, "data"), (std::vector<int16_t>{0, 0, -3072, -3072, -3072}));
  run(R"({"cmd":"audio_samples"})");
  EXPECT_EQ(hex_values(reply, "data"), (std::vector<int16_t>{-3072, -3072, -3072}));
  run(R"({"cmd":"audio_samples"})");
  EXPECT_NE(reply.find(R"("count":0,)"), std::string::npos) << "the frames taken are gone";
}

TEST_F(Commands, AudioCapReadsTheMixLog) {
  gba::Apu& apu = bus->apu;
  apu.write8(gba::kSoundcntX, 0x80);
  apu.write16(gba::kSoundcntH, 0x0206);  // FIFO A full volume, left
  apu.write32(gba::kFifoA, 0x7F7F7F7F);
  apu.step(0);
  apu.on_timer_overflow(0);
  apu.step(1024);
  // Count 2 wins over max 9. Four frames have been mixed, so without a start the reply covers the
  // newest two, from frame 2 on.
  run(R"({"cmd":"audio_cap","count":2,"max":9})");
  EXPECT_EQ(reply.rfind(R"({"ok":true,"rate":32768,"count":2,"first":2,"head":4,"oldest":0,"mixed":")", 0), 0u) << reply;
  // Left is 127 x 4 x 48 = 24384 and right is silent. The mixed value is the mean of the two
  // sides, 12192, while direct_a shows the raw sample, 127.
  EXPECT_EQ(hex_values(reply, "left"), (std::vector<int16_t>{24384, 24384}));
  EXPECT_EQ(hex_values(reply, "right"), (std::vector<int16_t>{0, 0}));
  EXPECT_EQ(hex_values(reply, "mixed"), (std::vector<int16_t>{12192, 12192}));
  EXPECT_EQ(hex_values(reply, "direct_a"), (std::vector<int16_t>{127, 127}));
  EXPECT_EQ(hex_values(reply, "ch4"), (std::vector<int16_t>{0, 0}));
  // A start past the newest record returns no data and repeats the start, with the other fields
  // still filled in.
  run(R"({"cmd":"audio_cap","start":99})");
  EXPECT_EQ(reply.rfind(R"({"ok":true,"rate":32768,"count":0,"first":99,"head":4,"oldest":0,"mixed":"")", 0), 0u);
  // Past the log's length the start is raised to the oldest record kept.
  apu.write16(gba::kSoundbias, 0xC200);
  while (apu.frames_total < 262144 + 100) apu.step(1024);
  // More than 262144 frames have been mixed, so frame 0 is no longer in the log and the reply has
  // to begin at the total less 262144.
  run(R"({"cmd":"audio_cap","start":0,"count":3})");
  // The expected numbers come from the frame total, because the loop adds several frames at a time
  // and may stop a little past its limit.
  const std::string head = "\"head\":" + std::to_string(apu.frames_total) + ",\"oldest\":" +
                           std::to_string(apu.frames_total - 262144);
  EXPECT_EQ(reply.rfind("{\"ok\":true,\"rate\":262144,\"count\":3,\"first\":" +
                            std::to_string(apu.frames_total - 262144) + "," + head,
                        0),
            0u)
      << reply.substr(0, 120);
}

// ---- fuzz ----

std::string random_line(std::mt19937& rng) {
  // Fragments of real requests, so that random lines often get past command selection and reach
  // the argument readers. A control character and a carriage return are among them.
  static const char* const pieces[] = {"\"cmd\"", "\"addr\"", "\"len\"", "\"data\"", "\"n\"", "\"path\"", "\"value\"",
                                       ":",       "\"",       "\\",      "0x",       "-",   "{",        "}",
                                       ",",       " ",        "read_iwram", "write_iwram", "step", "ping",
                                       "frame",   "emu_",     "ff",      "12",       "zz",  "\r",       "\x01"};
  std::string line;
  const int n = static_cast<int>(rng() % 24);
  for (int i = 0; i < n; ++i) {
    // About a quarter of the additions are a single byte of any value, including zero and bytes
    // outside ASCII.
    if (rng() % 4 == 0) {
      line.push_back(static_cast<char>(rng() % 256));
    } else {
      line += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
    }
  }
  return line;
}

TEST(FuzzDebugServer, LineParserAndReaders) {
  // The seed is fixed, so a failing line turns up again on the next run.
  std::mt19937 rng(1234);
  auto bus = std::make_unique<gba::GbaBus>();
  DebugServerHooks hooks;
  hooks.bus = bus.get();  // no step hooks: nothing runs a guest
  std::string reply, s;
  for (int i = 0; i < 100000; ++i) {
    const std::string line = random_line(rng);
    uint64_t v;
    // The results are ignored: the readers only have to cope with any input without a crash.
    json_get_number(line, "\"addr\"", v);
    json_get_string(line, "\"data\"", s);
    if (line.find("quit") != std::string::npos) continue;
    debug_handle_line(hooks, line, reply);
    // Whatever the line, the reply must be a single JSON object. A line feed inside it would break
    // the framing, which uses one to mark the end of a reply.
    ASSERT_FALSE(reply.empty()) << line;
    ASSERT_EQ(reply.front(), '{') << line;
    ASSERT_EQ(reply.back(), '}') << line;
    ASSERT_EQ(reply.find('\n'), std::string::npos) << line;
  }
}

TEST(FuzzDebugServer, FramingNeverOverrunsTheLimit) {
  std::mt19937 rng(99);
  DebugServerHooks hooks;
  for (int round = 0; round < 1000; ++round) {
    // A new connection for every round, so an unfinished line does not carry over, and each one
    // has to log in first.
    DebugConnection c;
    size_t replies = 0;
    bool open = debug_connection_feed(c, hooks, "t", "{\"token\":\"t\"}\n",
                                      [&](const std::string&) { return true; }, nullptr);
    ASSERT_TRUE(open);
    for (int k = 0; k < 50 && open; ++k) {
      std::string chunk;
      const int n = static_cast<int>(rng() % 600);
      // A line feed appears about once in 40 bytes, so chunks of up to 599 bytes usually hold
      // several lines and end inside one.
      for (int j = 0; j < n; ++j) chunk.push_back(rng() % 40 == 0 ? '\n' : static_cast<char>('a' + rng() % 26));
      open = debug_connection_feed(c, hooks, "t", chunk,
                                   [&](const std::string& r) {
                                     ++replies;
                                     return !r.empty() && r.back() == '\n';
                                   },
                                   nullptr);
      // Checked only while the connection is open. What is pending then is an unfinished line,
      // which may not be longer than the limit of 8192 bytes.
      if (open) {
        ASSERT_LE(c.pending.size(), 8192u);
      }
    }
    (void)replies;
  }
}

}  // namespace
