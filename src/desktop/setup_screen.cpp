/*
 * Runs the setup window until the player quits or presses Play. Each frame turns SDL events and
 * the polled controller directions into a list of actions, applies them in order to one
 * SetupState, logs a changed message and draws the panel. Clicks depend on that drawing, because
 * they are tested against the rectangles it stored in the state. Dialog picks and dropped files
 * both go through the install functions, which change the state and its message. The timing,
 * direction and size calculations are separate functions that take plain values and need no
 * window.
 */
#include "desktop/setup_screen.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "desktop/compiled_fonts.h"
#include "desktop/open_file_dialog.h"
#include "desktop/setup_install.h"
#include "desktop/setup_panel.h"
#include "platform/display.h"

// One hold shared by all controllers. It lives outside SetupRun, so starting a run does not reset
// it.
PadRepeat g_pad_repeat;

namespace {

// Milliseconds, as SDL_GetTicks counts them. A held direction waits 350 before its first repeat,
// then repeats about every 90, every 40 once held for more than 1200, and on every call once held
// for more than 2500.
constexpr uint32_t kRepeatDelay = 350;
constexpr uint32_t kRepeatSlow = 90;
constexpr uint32_t kRepeatFast = 40;
constexpr uint32_t kFastAfter = 1200;
constexpr uint32_t kEveryFrameAfter = 2500;
// Roughly half of the stick's 16-bit range; a value of exactly 16000 still counts as centred.
constexpr int16_t kStickDeadZone = 16000;

// A static inside the function is built on first use, so the hook can be set even while other
// files' globals are still being initialised.
SetupFrameHook& frame_hook() {
  static SetupFrameHook hook;
  return hook;
}

// What one run of the screen keeps besides the panel's state.
struct SetupRun {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::vector<SDL_GameController*> controllers;
  // Filled by the events and the controllers, applied and emptied within the same frame.
  std::vector<SetupAction> actions;
  // Ends the loop. Play sets both flags, Quit only this one, which is how the end of the run tells
  // them apart.
  bool exit = false;
  bool play = false;
  SetupState state;
  std::string logged_message;  // the message last written to standard error
};

// Every message the panel shows is also a log line, so that a refusal is
// seen in the terminal and the run log too.
void log_new_message(SetupRun& run) {
  // A message that stays on the panel is logged once. Emptying it also resets logged_message, so
  // the same refusal after a success is logged again.
  if (run.state.message == run.logged_message) return;
  run.logged_message = run.state.message;
  if (!run.logged_message.empty()) std::fprintf(stderr, "setup: %s\n", run.logged_message.c_str());
}

void open_controllers(SetupRun& run) {
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
    if (SDL_IsGameController(i))
      if (SDL_GameController* controller = SDL_GameControllerOpen(i)) run.controllers.push_back(controller);
}

void close_controllers(SetupRun& run) {
  for (SDL_GameController* controller : run.controllers) SDL_GameControllerClose(controller);
  // Emptied so that a later call cannot close the same handles twice.
  run.controllers.clear();
}

void add_action(SetupRun& run, SetupActionKind kind) {
  SetupAction action;
  action.kind = kind;
  run.actions.push_back(std::move(action));
}

void add_direction(SetupRun& run, PadDirection direction) {
  switch (direction) {
    case PadDirection::Up: add_action(run, SetupActionKind::Up); break;
    case PadDirection::Down: add_action(run, SetupActionKind::Down); break;
    case PadDirection::Left: add_action(run, SetupActionKind::Left); break;
    case PadDirection::Right: add_action(run, SetupActionKind::Right); break;
    case PadDirection::None: break;
  }
}

void take_event(SetupRun& run, SDL_Event& event) {
  switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
      // Device indices shift when one comes or goes: start the list afresh.
      close_controllers(run);
      open_controllers(run);
      break;
    case SDL_QUIT: add_action(run, SetupActionKind::Quit); break;
    case SDL_KEYDOWN:
      // While a controller is open the keys are ignored; mouse, wheel and dropped files still
      // work.
      if (!run.controllers.empty()) break;
      switch (event.key.keysym.sym) {
        case SDLK_LEFT: add_action(run, SetupActionKind::Left); break;
        case SDLK_RIGHT: add_action(run, SetupActionKind::Right); break;
        case SDLK_UP: add_action(run, SetupActionKind::Up); break;
        case SDLK_DOWN: add_action(run, SetupActionKind::Down); break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_SPACE: add_action(run, SetupActionKind::Activate); break;
        default: break;
      }
      break;
    case SDL_MOUSEBUTTONDOWN: {
      if (event.button.button != SDL_BUTTON_LEFT) break;
      SetupAction action;
      action.kind = SetupActionKind::Click;
      action.x = event.button.x;
      action.y = event.button.y;
      // The click arrives in window coordinates, but the panel's rectangles are in output pixels,
      // and the two differ on a high-DPI display.
      int window_width = 0, window_height = 0, output_width = 0, output_height = 0;
      SDL_GetWindowSize(run.window, &window_width, &window_height);
      SDL_GetRendererOutputSize(run.renderer, &output_width, &output_height);
      setup_click_to_output(action.x, action.y, window_width, window_height, output_width, output_height);
      run.actions.push_back(std::move(action));
      break;
    }
    case SDL_MOUSEWHEEL:
      // One step per event, however far the wheel turned; a purely sideways turn has y = 0 and
      // adds nothing.
      if (event.wheel.y > 0)
        add_action(run, SetupActionKind::Up);
      else if (event.wheel.y < 0)
        add_action(run, SetupActionKind::Down);
      break;
    case SDL_CONTROLLERBUTTONDOWN:
      // The D-pad is not handled here: add_controller_directions polls it together with the stick,
      // so that both repeat when held.
      if (event.cbutton.button == SDL_CONTROLLER_BUTTON_A || event.cbutton.button == SDL_CONTROLLER_BUTTON_START)
        add_action(run, SetupActionKind::Activate);
      break;
    case SDL_DROPFILE:
      if (event.drop.file) {
        SetupAction action;
        action.kind = SetupActionKind::Drop;
        // SDL hands over ownership of the path, so it is copied into the action before being
        // freed.
        action.path = event.drop.file;
        SDL_free(event.drop.file);
        run.actions.push_back(std::move(action));
      }
      break;
    case SDL_DROPTEXT:
      SDL_free(event.drop.file);  // not a file: nothing to take, but the text is ours to free
      break;
    default: break;
  }
}

PadDirection controller_direction(SDL_GameController* c) {
  return pad_direction(SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_UP) != 0,
                       SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_DOWN) != 0,
                       SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT) != 0,
                       SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT) != 0,
                       SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX),
                       SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
}

void add_controller_directions(SetupRun& run) {
  const uint32_t now = SDL_GetTicks();
  if (run.controllers.empty()) {
    // Ends the hold when the last controller goes, so a direction held while unplugging does not
    // count as still held later.
    pad_repeat_release(g_pad_repeat, now);
    return;
  }
  PadDirection shown = PadDirection::None;
  // The first controller that shows a direction wins; the others are not asked in this frame.
  for (SDL_GameController* controller : run.controllers) {
    shown = controller_direction(controller);
    if (shown != PadDirection::None) break;
  }
  // Called even when no direction is shown, because that call is what ends a hold. It returns true
  // only for a real direction.
  if (pad_repeat_step(g_pad_repeat, shown, now)) add_direction(run, shown);
}

// The dialog, then the window raised again: the chooser is another program's
// window and leaves ours behind when it closes.
bool pick_file(SDL_Window* window, int kind, std::string& path) {
  const bool chosen = open_file_dialog(window, static_cast<unsigned>(kind), setup_dialog_title(kind), path);
  if (window) SDL_RaiseWindow(window);
  return chosen;
}

void pick_into_state(SetupRun& run, int kind) {
  std::string path;
  // A cancelled dialog changes nothing, not even the message on show.
  if (!pick_file(run.window, kind, path)) return;
  run.state.pick_kind = kind;
  accept_setup_file(run.state, path);
  // accept_setup_file resets the kind itself on success but leaves it set after a refusal; this
  // covers both.
  run.state.pick_kind = -1;
}

void remove_mod(SetupState& state) {
  if (state.mod_name.empty()) return;
  // Each release has its own files folder, so only the current release's mod goes.
  remove_installed_mod(region_files_folder(state.data_folder, state.region));
  refresh_setup_status(state);
}

void play(SetupRun& run) {
  if (run.state.rom_ready) {
    run.play = true;
    run.exit = true;
  } else {
    run.state.message = "Select the game's ROM first.";
  }
}

void toggle_release(SetupState& state) {
  if (!setup_selector_available(state)) return;
  // Turns 0 into 1 and 1 into 0.
  const int32_t other = (state.region + 1) % 2;
  if (state.rom_present[other] && state.program_available[other]) state.region = other;
  // The message was about something done under the release just left.
  state.message.clear();
  refresh_setup_status(state);
}

// The values of these three double as pick kinds 0 to 2; Activate and Drop cast between the two.
bool is_card(SetupFocus focus) {
  return focus == SetupFocus::RomCard || focus == SetupFocus::BiosCard || focus == SetupFocus::ModCard;
}

void handle_action(SetupRun& run, const SetupAction& action) {
  SetupState& state = run.state;
  SetupFocus& focus = state.focus;
  switch (action.kind) {
    case SetupActionKind::Quit: run.exit = true; break;
    // Left and Right stay within their row and stop at its ends instead of wrapping round. On the
    // selector either one switches the release.
    case SetupActionKind::Left:
      if (focus == SetupFocus::ReleaseSelector)
        toggle_release(state);
      else if (focus == SetupFocus::RemoveMod || focus == SetupFocus::Play)
        focus = SetupFocus::RemoveMod;
      else if (focus == SetupFocus::ModCard)
        focus = SetupFocus::BiosCard;
      else
        focus = SetupFocus::RomCard;
      break;
    case SetupActionKind::Right:
      if (focus == SetupFocus::ReleaseSelector)
        toggle_release(state);
      else if (focus == SetupFocus::RemoveMod || focus == SetupFocus::Play)
        focus = SetupFocus::Play;
      else if (focus == SetupFocus::RomCard)
        focus = SetupFocus::BiosCard;
      else
        focus = SetupFocus::ModCard;
      break;
    // The middle card has no button of its own below it, so the way back can differ: Down from
    // BIOS goes to Play, and Up from there goes to Mod. The selector can be reached only while it
    // is available.
    case SetupActionKind::Up:
      if (focus == SetupFocus::RemoveMod)
        focus = SetupFocus::RomCard;
      else if (focus == SetupFocus::Play)
        focus = SetupFocus::ModCard;
      else if (is_card(focus) && setup_selector_available(state))
        focus = SetupFocus::ReleaseSelector;
      break;
    case SetupActionKind::Down:
      if (focus == SetupFocus::ReleaseSelector)
        focus = SetupFocus::RomCard;
      else if (focus == SetupFocus::RomCard)
        focus = SetupFocus::RemoveMod;
      else if (focus == SetupFocus::BiosCard || focus == SetupFocus::ModCard)
        focus = SetupFocus::Play;
      break;
    // The last branch is the selector; toggle_release checks again that switching is possible.
    case SetupActionKind::Activate:
      if (is_card(focus))
        pick_into_state(run, static_cast<int>(focus));
      else if (focus == SetupFocus::RemoveMod)
        remove_mod(state);
      else if (focus == SetupFocus::Play)
        play(run);
      else
        toggle_release(state);
      break;
    case SetupActionKind::Click:
      // The rectangles are those of the last drawn frame. A hit moves the focus as well, so keys
      // and controller carry on from the clicked part.
      if (setup_selector_available(state) && setup_rect_contains(state.release_selector, action.x, action.y)) {
        focus = SetupFocus::ReleaseSelector;
        toggle_release(state);
      } else if (setup_rect_contains(state.cards[kSetupRom].rect, action.x, action.y)) {
        focus = SetupFocus::RomCard;
        pick_into_state(run, kSetupRom);
      } else if (setup_rect_contains(state.cards[kSetupBios].rect, action.x, action.y)) {
        focus = SetupFocus::BiosCard;
        pick_into_state(run, kSetupBios);
      } else if (setup_rect_contains(state.cards[kSetupMod].rect, action.x, action.y)) {
        focus = SetupFocus::ModCard;
        pick_into_state(run, kSetupMod);
      } else if (setup_rect_contains(state.remove_mod_button, action.x, action.y)) {
        focus = SetupFocus::RemoveMod;
        remove_mod(state);
      } else if (setup_rect_contains(state.play_button, action.x, action.y)) {
        focus = SetupFocus::Play;
        play(run);
      }
      break;
    case SetupActionKind::Drop: {
      const int kind = accept_dropped_file(state, action.path);
      // The kind comes back even if the file was recognised and then refused, so the focus goes to
      // the card concerned. An unrecognised file leaves it where it was.
      if (kind >= 0) focus = static_cast<SetupFocus>(kind);
      break;
    }
  }
}

void draw_frame(SetupRun& run, uint64_t number) {
  SetupView& view = run.state.view;
  int width = 0, height = 0;
  // Read every frame, since the window can be resized at any time.
  SDL_GetRendererOutputSize(run.renderer, &width, &height);
  view.output_width = width;
  view.output_height = height;
  // The tighter of the two ratios, so the content fits both ways: 1120 by 700 gives 0.875, while
  // 2560 by 800 stays at 1 because of its height.
  view.scale = std::min(static_cast<float>(width) / 1280.0f, static_cast<float>(height) / 800.0f);
  draw_setup_panel(run.state);
  // Called after drawing but before presenting, so the hook finds the finished frame still on the
  // renderer.
  if (SetupFrameHook& hook = frame_hook()) {
    SetupFrame frame{run.state, run.window, number};
    hook(frame);
  }
  SDL_RenderPresent(run.renderer);
  // Limits the loop to about 125 frames a second even when the renderer has no vsync.
  SDL_Delay(8);
}

}  // namespace

bool pad_repeat_step(PadRepeat& repeat, PadDirection shown, uint32_t now) {
  // Any change restarts the hold, and a new direction steps at once, even straight from another
  // one. Pressed at 1000, it steps then and next at the first call from 1350 on. A change to None
  // returns false.
  if (shown != repeat.held) {
    repeat.held = shown;
    repeat.began = now;
    repeat.next = now + kRepeatDelay;
    return shown != PadDirection::None;
  }
  // Differences as signed 32-bit values keep working across the tick
  // counter's wrap.
  if (repeat.held == PadDirection::None || static_cast<int32_t>(now - repeat.next) < 0) return false;
  // The next step is timed from this call and not from the planned time, so a slow frame is not
  // followed by a burst of catch-up steps.
  const uint32_t held_for = now - repeat.began;
  if (held_for > kEveryFrameAfter)
    repeat.next = now;
  else if (held_for > kFastAfter)
    repeat.next = now + kRepeatFast;
  else
    repeat.next = now + kRepeatSlow;
  return true;
}

void pad_repeat_release(PadRepeat& repeat, uint32_t now) {
  // With nothing held the times stay untouched; otherwise the result is the same as a step with
  // None.
  if (repeat.held == PadDirection::None) return;
  repeat.held = PadDirection::None;
  repeat.began = now;
  repeat.next = now + kRepeatDelay;
}

PadDirection pad_direction(bool dpad_up, bool dpad_down, bool dpad_left, bool dpad_right, int16_t stick_x,
                           int16_t stick_y) {
  // The order settles diagonals: vertical beats horizontal, so x = 20000 with y = -17000 gives Up.
  // SDL's stick y is negative upwards.
  if (dpad_up || stick_y < -kStickDeadZone) return PadDirection::Up;
  if (dpad_down || stick_y > kStickDeadZone) return PadDirection::Down;
  if (dpad_left || stick_x < -kStickDeadZone) return PadDirection::Left;
  if (dpad_right || stick_x > kStickDeadZone) return PadDirection::Right;
  return PadDirection::None;
}

void setup_click_to_output(int32_t& x, int32_t& y, int window_width, int window_height, int output_width,
                           int output_height) {
  // A window without size leaves the click as it is and avoids dividing by zero. The products
  // below are 64-bit so they cannot overflow: x = 300 in a window 1120 wide with an output of 2240
  // becomes 600.
  if (window_width <= 0 || window_height <= 0) return;
  x = static_cast<int32_t>(static_cast<int64_t>(x) * output_width / window_width);
  y = static_cast<int32_t>(static_cast<int64_t>(y) * output_height / window_height);
}

void setup_window_size(bool have_bounds, int usable_width, int usable_height, int& width, int& height) {
  width = 1120;
  height = 700;
  if (!have_bounds || usable_width <= 0 || usable_height <= 0) return;
  // At most 85 percent of the usable area and never above 1120 by 700, in the shape 8 to 5. For
  // 1366 by 728 the width starts at 1120, the height is cut from 700 to 618, and the width then
  // follows it down to 988.
  const int width0 = std::min(static_cast<int>(static_cast<int64_t>(usable_width) * 85 / 100), 1120);
  const int h = std::min(width0 * 5 / 8, static_cast<int>(static_cast<int64_t>(usable_height) * 85 / 100));
  const int w = std::min(width0, h * 16 / 10);
  // An area so tiny that a side rounds to 0 keeps the default size.
  if (w <= 0 || h <= 0) return;
  width = w;
  height = h;
}

bool run_setup_screen(const std::string& data_folder) {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "setup: SDL: %s\n", SDL_GetError());
    return false;
  }
  // The launcher asked before, but a display that was briefly out of reach
  // (an X server resetting after its last client left) makes SDL settle on
  // its off-screen driver now, and the window would wait unseen for ever.
  if (std::string why; !platform::video_reaches_a_screen(&why)) {
    std::fprintf(stderr, "no display: %s; the setup screen needs one (start the game from a desktop session)\n",
                 why.c_str());
    // Undoes the SDL_Init above for the same subsystems.
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
    return false;
  }
  SDL_Rect usable{};
  const bool have_bounds = SDL_GetDisplayUsableBounds(0, &usable) == 0;
  int width = 0, height = 0;
  setup_window_size(have_bounds, usable.w, usable.h, width, height);

  SetupRun run;
  run.window = SDL_CreateWindow("Ashgrove Recomp", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!run.window) {
    std::fprintf(stderr, "setup: no window: %s\n", SDL_GetError());
    return false;
  }
  run.renderer = SDL_CreateRenderer(run.window, -1, SDL_RENDERER_PRESENTVSYNC);
  // Without vsync any renderer will do; the delay in draw_frame then paces the loop.
  if (!run.renderer) run.renderer = SDL_CreateRenderer(run.window, -1, 0);
  if (!run.renderer) {
    std::fprintf(stderr, "setup: no window: %s\n", SDL_GetError());
    SDL_DestroyWindow(run.window);
    return false;
  }
  open_controllers(run);

  SetupState& state = run.state;
  state.data_folder = data_folder;
  state.view.renderer = run.renderer;
  // A placeholder until the first draw_frame computes the real scale.
  state.view.scale = 1.0f;
  font_face_setup(state.regular_font, g_font_roboto_regular);
  font_face_setup(state.bold_font, g_font_roboto_bold);
  state.region = own_release();
  state.program_count = 1;
  state.pick_kind = -1;
  // An earlier choice replaces the program's own release. This has to come before the refresh,
  // which reports on the current region.
  if (const int chosen = choose_region(data_folder); chosen >= 0) state.region = chosen;
  refresh_setup_status(state);
  // With a ROM ready, a single Activate starts the game; otherwise it opens the ROM dialog.
  state.focus = state.rom_ready ? SetupFocus::Play : SetupFocus::RomCard;

  for (uint64_t frame = 0; !run.exit; ++frame) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) take_event(run, event);
    add_controller_directions(run);
    for (const SetupAction& action : run.actions) {
      handle_action(run, action);
      if (run.exit) break;  // Quit or Play: the rest of the frame's input is dropped
    }
    // Also discards whatever followed a Quit or Play in this frame.
    run.actions.clear();
    log_new_message(run);
    draw_frame(run, frame);
  }

  close_controllers(run);
  font_face_release(state.regular_font);
  font_face_release(state.bold_font);
  // The renderer belongs to the window, so it is destroyed first.
  SDL_DestroyRenderer(run.renderer);
  SDL_DestroyWindow(run.window);

  // Closing the window gives false even when a ROM is ready; only Play goes on to record the
  // release.
  if (!run.play || !state.rom_ready) return false;
  if (std::string reason; write_region_file(data_folder, state.region, &reason)) {
    keep_region_choice(-1);
  } else {
    // The launcher asks choose_region next; without game.cfg it could start
    // another release than the one the player chose.
    std::fprintf(stderr, "setup: could not write %s: %s\n", (data_folder + "/game.cfg").c_str(), reason.c_str());
    keep_region_choice(state.region);
  }
  // Still true when the file could not be written, since the choice was kept in memory instead.
  return true;
}

bool pick_setup_file(int kind, std::string& out) {
  // False means only a kind out of range, and leaves out untouched. A cancelled dialog returns
  // true with out empty.
  if (kind < 0 || kind > 2) return false;  // as an unsigned kind, a negative one is above 2 too
  std::string path;
  // The keyboard focus may be on no window of this program; pick_file then skips raising it.
  out = pick_file(SDL_GetKeyboardFocus(), kind, path) ? path : std::string();
  return true;
}

// An empty hook switches the calls off, as draw_frame tests it before each one.
void set_setup_frame_hook(SetupFrameHook hook) { frame_hook() = std::move(hook); }
