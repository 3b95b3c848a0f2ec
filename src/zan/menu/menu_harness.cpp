// The menu's test switches: pictures of the panel, the touch bar and the
// help pages as PPM files, a script of taps, keys and typed text played into
// the menu, a dialog of the developer's choosing, and a check of the Save
// States page's host-drawn rows against the renderer's own drawing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/env.h"
#include "zan/data/help_text.h"
#include "zan/data/unit_sheet.h"
#include "zan/menu/art.h"
#include "zan/menu/game_texts.h"
#include "zan/menu/menu.h"
#include "zan/menu/menu_art.h"
#include "zan/menu/menu_calls.h"
#include "zan/menu/menu_dialogs.h"
#include "zan/menu/menu_harness.h"
#include "zan/menu/menu_host.h"
#include "zan/menu/menu_input.h"
#include "zan/menu/menu_pages.h"
#include "zan/menu/menu_state.h"
#include "zan/menu/state_cells.h"
#include "zan/pages/text_page.h"
#include "zan/wide/scene_strip.h"

namespace zan {
namespace {

constexpr int kW = kMenuPanelWidth;
constexpr int kH = kMenuPanelHeight;
// The button is laid at x = 256 and is 24 wide, which makes 280.
constexpr int kPictureWidth = 280;

// What the switches remember from frame to frame: which one-shot pictures are spent, the last help
// code reported and the countdown to the menu picture.
struct Harness {
  bool zone_spent = false;
  bool zone_help_spent = false;
  int32_t last_help_code = 0;
  int help_counter = 0;
  int menu_counter = 0;  // -1 once the picture was taken
  bool wait_read = false;
  int wait = 8;
};

Harness& harness() {
  static Harness h;
  return h;
}

// The acquire load keeps later reads of the art from moving ahead of the test of its flag.
bool art_loaded() { return menu_harness_calls().load_art().ok.load(std::memory_order_acquire) != 0; }

// Empty fields are kept, so "a||b" gives "a", "" and "b", and an empty text gives one empty
// string. The result always has at least one element.
std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(at, start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

// Copies a picture without blending: a pixel with zero alpha is skipped, any other replaces what
// is there. Parts outside the destination are clipped, so x0 and y0 may be negative.
void lay_keyed(uint32_t* dst, int dst_w, int dst_h, const uint32_t* src, int w, int h, int x0, int y0) {
  for (int y = 0; y < h; ++y) {
    const int dy = y0 + y;
    if (dy < 0 || dy >= dst_h) continue;
    for (int x = 0; x < w; ++x) {
      const int dx = x0 + x;
      const uint32_t p = src[static_cast<size_t>(y) * w + x];
      if (dx < 0 || dx >= dst_w || (p >> 24) == 0) continue;
      dst[static_cast<size_t>(dy) * dst_w + dx] = p;
    }
  }
}

// Takes "path,height" and stacks three button bars of that height in one picture. The height is 32
// without a comma; text that is not a number reads as 0 and ends the call. A bar that cannot be
// painted leaves its band and those after it zero, and the file is still written.
void zone_picture(const char* value) {
  const std::string text = value;
  const size_t comma = text.find(',');
  const std::string path = text.substr(0, comma);
  const int height = comma == std::string::npos ? 32 : std::atoi(text.c_str() + comma + 1);
  if (height < 1) return;
  std::vector<uint32_t> picture(static_cast<size_t>(kW) * 3 * height, 0);
  std::vector<uint32_t> band(static_cast<size_t>(kW) * height, 0);
  auto put_band = [&](int index) {
    std::copy(band.begin(), band.end(), picture.begin() + static_cast<ptrdiff_t>(index) * kW * height);
  };
  if (menu_art_bar_picture(band.data(), height, -1, 9)) {
    put_band(0);
    std::fill(band.begin(), band.end(), 0u);
    uint32_t hand[16 * 8];
    if (menu_art_bar_picture(band.data(), height, -1, 18)) {
      put_band(1);
      std::fill(band.begin(), band.end(), 0u);
      if (menu_art_hand_picture(hand) && menu_art_bar_picture(band.data(), height, 1, 1)) {
        put_band(2);
        lay_keyed(picture.data() + static_cast<size_t>(2) * kW * height, kW, height, hand, 16, 8, 198,
                  (height - 24) / 2 + 8);
      }
    }
  }
  write_ppm_picture(path.c_str(), picture.data(), kW, 3 * height);
}

// Follows the game's cursor and reports a change of help code once, so resting on one item writes
// nothing more. The sheet is blanked before each question, and again between item and talent,
// because it is reused and must not carry over earlier text.
void stock_help_step(const char* pattern) {
  Harness& h = harness();
  thread_local std::unique_ptr<UnitSheet> sheet;
  if (!sheet) sheet = std::make_unique<UnitSheet>();
  blank_unit_sheet(sheet.get());
  const GameTextCalls& calls = game_text_calls();
  const bool help =
      calls.cursor_item_help(sheet.get()) || (blank_unit_sheet(sheet.get()), calls.cursor_talent_help(sheet.get()));
  int32_t code = 0;
  int height = 0;
  std::vector<uint32_t> canvas;
  if (help) {
    code = sheet->help_id;
    if (code == h.last_help_code) return;
    h.last_help_code = code;
    canvas.assign(static_cast<size_t>(kW) * kH, 0);
    if (code != 0) height = calls.paint_text_page(nullptr, 0, *sheet, canvas.data(), 0);
  } else {
    // Losing the help is reported once as code 0. Clearing the stored code also lets the same item
    // be reported again when the cursor returns to it.
    if (h.last_help_code == 0) return;
    h.last_help_code = 0;
  }
  std::fprintf(stderr, "stock_help: item %04X card %d\n", static_cast<unsigned>(code), height);
  // The number advances on each reported change, even one that paints nothing, so file numbers can
  // have gaps.
  const std::string path = strip_dump_file_name(pattern, static_cast<uint64_t>(h.help_counter++));
  if (height > 0 && !path.empty()) write_ppm_picture(path.c_str(), canvas.data(), kW, std::min(height, kH));
}

// Stacks the eight help screens with four empty rows after each: heights of 40 and 56 take 40 + 4
// + 56 + 4 = 104 rows. A screen without text adds just its gap.
void zone_help_picture(const char* path) {
  std::vector<uint32_t> picture;
  std::vector<uint32_t> canvas(static_cast<size_t>(kW) * kH);
  int rows = 0;
  for (int screen = 0; screen < 8; ++screen) {
    std::fill(canvas.begin(), canvas.end(), 0u);
    const int h = std::clamp(stock_help_page(screen, canvas.data()), 0, kH);
    picture.insert(picture.end(), canvas.begin(), canvas.begin() + static_cast<ptrdiff_t>(h) * kW);
    picture.insert(picture.end(), static_cast<size_t>(4) * kW, 0u);
    rows += h + 4;
  }
  write_ppm_picture(path, picture.data(), kW, rows);
}

void open_test_dialog(const char* value) {
  std::vector<std::string> fields = split(value, '|');
  // Missing fields become empty and extra ones are dropped, so the indices below are valid.
  // "Quit|Sure?|Yes,No|0" gives two buttons, cancel index 1 and button 0 drawn as pressed; with no
  // labels the cancel index is -1, meaning none.
  fields.resize(4);
  std::vector<std::string> labels;
  for (const std::string& label : split(fields[2], ','))
    if (!label.empty()) labels.push_back(label);
  if (fields[2] == "busy")
    menu_show_busy(fields[0].c_str(), fields[1].c_str());
  else
    menu_show_dialog(fields[0].c_str(), fields[1].c_str(), labels, static_cast<int>(labels.size()) - 1, nullptr);
  // Set after the dialog is opened, since opening resets the record, and under a fresh lock, since
  // the opening calls take the mutex themselves.
  std::lock_guard<std::mutex> lock(g_menu_mutex);
  g_menu_dialog.pressed = fields[3].empty() ? -1 : std::atoi(fields[3].c_str());
}

// Plays one script step; a step that matches no form, an empty one included, does nothing. Typed
// text cannot hold a semicolon, as the script is split there first, but it may hold commas.
void run_step(const std::string& step) {
  float x = 0.0f, y = 0.0f;
  if (std::sscanf(step.c_str(), "%f:%f", &x, &y) == 2) {
    menu_pointer(0, x, y);
    menu_pointer(2, x, y);
  } else if (step.size() > 1 && step[0] == 'k') {
    const unsigned mask = static_cast<unsigned>(std::strtoul(step.c_str() + 1, nullptr, 16));
    // The ten key bits are active low, as in the GBA's key register: "k1" sends 0x3FE, and the
    // 0x3FF that follows releases everything so that the next step starts with no key down.
    menu_key_filter(static_cast<uint16_t>(~mask & 0x3FFu));
    menu_key_filter(0x3FF);
  } else if (step == "states") {
    menu_toggle_states();
  } else if (step.rfind("type:", 0) == 0) {
    menu_type_text(step.c_str() + 5);
  } else if (step == "bs") {
    menu_text_key(0, false);
  } else if (step == "enter") {
    menu_text_key(1, false);
  } else if (step.rfind("drag", 0) == 0 && std::sscanf(step.c_str() + 4, "%f", &x) == 1) {
    menu_pointer(0, 120.0f, 60.0f);
    // A positive distance moves the finger up: "drag20" goes from y = 60 to y = 40, and a negative
    // distance goes down.
    menu_pointer(1, 120.0f, 60.0f - x);
    menu_pointer(2, 120.0f, 60.0f - x);
  }
}

// Renders the Save States page twice at several scroll positions, once with the renderer drawing
// the rows and once with them composed here from row pictures, and counts the pixels that differ.
// Needs the menu open on that page.
void states_rows_check() {
  {
    std::lock_guard<std::mutex> lock(g_menu_mutex);
    g_states_strip_mode = true;
  }
  const auto start = std::chrono::steady_clock::now();
  StatesRowsInfo info;
  // Asks again every 5 ms until the loader has stopped, for at most 2000 rounds or about ten
  // seconds, so that both drawings are made from finished thumbnails.
  for (int i = 0; i < 2000; ++i) {
    menu_states_rows(&info);
    bool running;
    {
      std::lock_guard<std::mutex> lock(g_menu_mutex);
      running = g_states_loader_running;
    }
    if (!running) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  size_t thumbs;
  {
    std::lock_guard<std::mutex> lock(g_menu_mutex);
    thumbs = g_state_thumbs.size();
  }
  std::fprintf(stderr, "states rows: %d rows, version %d, thumbnails made in %d ms (%zu)\n", info.rows,
               info.rows_serial, ms, thumbs);
  const int top = info.grid_top, bottom = info.grid_bottom, row_h = info.row_height;
  // The furthest scroll: ten rows of 60 in a 140-pixel grid give 600 - 140 = 460. It is 0 when the
  // rows fit, and the positions tested below are capped to it.
  const int last = std::max(0, info.rows * row_h - (bottom - top));
  std::vector<uint32_t> a(static_cast<size_t>(kW) * kH), b(a.size()), row(static_cast<size_t>(kW) * 60);
  uint32_t up[64], down[64];
  const bool arrows = menu_art_arrow_picture(up, false) && menu_art_arrow_picture(down, true);
  for (int wanted : {0, 13, 60, 137, last / 2, last}) {
    const int scroll = std::min(wanted, last);
    {
      std::lock_guard<std::mutex> lock(g_menu_mutex);
      g_states_strip_mode = false;
      g_states_scroll = static_cast<float>(scroll);
    }
    std::fill(a.begin(), a.end(), 0u);
    menu_render(a.data());
    {
      std::lock_guard<std::mutex> lock(g_menu_mutex);
      g_states_strip_mode = true;
    }
    std::fill(b.begin(), b.end(), 0u);
    menu_render(b.data());
    // Starts at the first row still in view, with a guard against dividing by a zero row height.
    for (int i = row_h > 0 ? scroll / row_h : 0; i < info.rows; ++i) {
      const int y0 = top + row_h * i - scroll;
      if (y0 >= bottom) break;
      if (!menu_states_row_picture(i, row.data())) break;
      for (int y = std::max(0, top - y0); y < 60 && y0 + y < bottom; ++y)
        for (int x = 0; x < kW; ++x) {
          const uint32_t p = row[static_cast<size_t>(y) * kW + x];
          if (p >> 24) b[static_cast<size_t>(y0 + y) * kW + x] = p;
        }
    }
    // The arrows go on after the rows so that they lie over them; up needs something above, down
    // something below.
    if (arrows) {
      if (scroll > 0) lay_keyed(b.data(), kW, kH, up, 8, 8, 232, top);
      if (scroll < last) lay_keyed(b.data(), kW, kH, down, 8, 8, 232, bottom - 8);
    }
    int differ = 0;
    for (size_t i = 0; i < a.size(); ++i) differ += a[i] != b[i];
    std::fprintf(stderr, "states rows: scroll %d: %d pixels differ\n", scroll, differ);
  }
}

// Takes "path,step;step", cut at the first comma. The order matters: the menu is opened, then the
// test dialog, so that the steps can press its buttons, and the panel is rendered last to show
// their result.
void menu_picture(const char* value) {
  const std::string text = value;
  const size_t comma = text.find(',');
  const std::string path = text.substr(0, comma);
  const std::string script = comma == std::string::npos ? std::string() : text.substr(comma + 1);
  if (!menu_is_open()) {
    {
      std::lock_guard<std::mutex> lock(g_menu_mutex);
      menu_open_close();
    }
    g_menu_redraw.store(true);
  }
  if (const char* dialog = env_text("ZAN_MENU_DIALOG")) open_test_dialog(dialog);
  for (const std::string& step : split(script, ';')) run_step(step);
  if (env_text("ZAN_STATES_ROWS_CHECK")) {
    bool states_page;
    {
      // The page is read in a block of its own because states_rows_check locks the same mutex.
      std::lock_guard<std::mutex> lock(g_menu_mutex);
      states_page = g_menu_page == SaveStates;
    }
    if (states_page) states_rows_check();
  }
  std::vector<uint32_t> panel(static_cast<size_t>(kW) * kH, 0);
  uint32_t button[24 * 24] = {};
  if (!menu_render(panel.data()) || !menu_art_button_picture(button)) return;
  std::vector<uint32_t> picture(static_cast<size_t>(kPictureWidth) * kH, 0xFF202020u);
  for (int y = 0; y < kH; ++y)
    std::copy_n(panel.begin() + static_cast<ptrdiff_t>(y) * kW, kW,
                picture.begin() + static_cast<ptrdiff_t>(y) * kPictureWidth);
  lay_keyed(picture.data(), kPictureWidth, kH, button, 24, 24, 256, 160);
  if (write_ppm_picture(path.c_str(), picture.data(), kPictureWidth, kH))
    std::fprintf(stderr, "menu: wrote %s\n", path.c_str());
}

}  // namespace

// Writes a binary PPM, which has no alpha: the top byte of each pixel is dropped and the rest goes
// out as red, green, blue. A height of 0 gives a file with just the header.
bool write_ppm_picture(const char* path, const uint32_t* pixels, int width, int height) {
  if (!path || !*path || width <= 0 || height < 0) return false;
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  std::fprintf(file, "P6 %d %d 255\n", width, height);
  std::vector<uint8_t> line(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
      line[3 * x] = static_cast<uint8_t>(p >> 16);
      line[3 * x + 1] = static_cast<uint8_t>(p >> 8);
      line[3 * x + 2] = static_cast<uint8_t>(p);
    }
    std::fwrite(line.data(), 1, line.size(), file);
  }
  // Closing flushes what is still buffered, so a write that fails at that point makes the result
  // false.
  return std::fclose(file) == 0;
}

// The picture switches are read fresh each frame: tests change them between
// frames, and each read is one lookup.
void menu_test_frame() {
  Harness& h = harness();
  const bool art = art_loaded();
  if (art && !h.zone_spent) {
    // Spent before the variable is read: it counts just on the first frame with art. The help
    // picture below is spent once its variable is found, so that one may be set later.
    h.zone_spent = true;
    if (const char* zone = env_text("ZAN_ZONE_PPM")) zone_picture(zone);
  }
  if (const char* pattern = env_text("ZAN_STOCK_HELP_PPM")) stock_help_step(pattern);
  if (art && !h.zone_help_spent) {
    if (const char* path = env_text("ZAN_ZONE_HELP_PPM")) {
      h.zone_help_spent = true;
      zone_help_picture(path);
    }
  }
  if (h.menu_counter < 0) return;
  const char* menu = env_text("ZAN_MENU_PPM");
  if (!menu || !art) return;
  if (!h.wait_read) {
    h.wait_read = true;
    const char* wait = env_text("ZAN_MENU_PPM_WAIT");
    if (wait) h.wait = std::atoi(wait);
  }
  // With the default wait of 8, seven frames are counted and the eighth takes the picture; a wait
  // of 1 or less takes it at once.
  if (h.menu_counter + 1 < h.wait) {
    ++h.menu_counter;
    return;
  }
  // Marked as taken beforehand, so a picture that fails is not tried again on the next frame.
  h.menu_counter = -1;
  menu_picture(menu);
}

// Makes the one-shot pictures due again and has the wait read anew.
void menu_harness_reset_for_tests() { harness() = Harness{}; }

MenuHarnessCalls& menu_harness_calls() {
  static MenuHarnessCalls calls{.load_art = load_art};
  return calls;
}

}  // namespace zan
