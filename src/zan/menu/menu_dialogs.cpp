// The menu's modal dialog: opening one, handing the chosen button to its
// owner, and the dialogs other subsystems open (restart, mod, shaders,
// busy).
#include "zan/menu/menu_dialogs.h"

#include <utility>

#include "zan/menu/menu_host.h"
#include "zan/menu/menu_state.h"

namespace zan {

bool open_dialog_locked(const char* title, const char* message, const std::vector<std::string>& buttons, int cancel,
                        MenuDialogCallback callback) {
  // The old record, callback included, goes uncalled: a newer dialog
  // replaces an older one silently.
  g_menu_dialog = MenuDialog{};
  g_menu_dialog.shown = true;
  g_menu_dialog.title = title ? title : "";
  g_menu_dialog.message = message ? message : "";
  g_menu_dialog.buttons = buttons;
  g_menu_dialog.cancel = cancel;
  g_menu_dialog.callback = std::move(callback);
  // The exchange opens the menu and reads its earlier state in one atomic step, so of two racing
  // openers just one is told that the menu was closed.
  const bool was_open = g_menu_open.exchange(true);
  g_menu_redraw.store(true);
  return was_open;
}

void menu_show_dialog(const char* title, const char* message, const std::vector<std::string>& buttons, int cancel,
                      MenuDialogCallback callback) {
  MenuDialogCallback replaced;
  {
    std::lock_guard<std::mutex> lock(g_menu_mutex);
    // The replaced callback is destroyed after the lock is released, since
    // what it holds may itself reach the menu.
    replaced = std::move(g_menu_dialog.callback);
    open_dialog_locked(title, message, buttons, cancel, std::move(callback));
  }
}

void menu_show_busy(const char* title, const char* message) {
  // Declared before the lock so that it is destroyed after it: locals go in reverse order, and the
  // old callback must not be destroyed under the mutex.
  MenuDialogCallback replaced;
  std::lock_guard<std::mutex> lock(g_menu_mutex);
  replaced = std::move(g_menu_dialog.callback);
  open_dialog_locked(title, message, {}, -1, nullptr);
  // Has to follow the opening, which resets the whole record and would wipe the flag.
  g_menu_dialog.busy = true;
}

DialogDelivery take_dialog_delivery_locked(int index) {
  DialogDelivery delivery;
  if (!g_menu_dialog.shown) return delivery;
  delivery.due = true;
  delivery.index = index;
  delivery.cancel = g_menu_dialog.cancel;
  delivery.callback = std::move(g_menu_dialog.callback);
  // A moved-from std::function is in an unspecified state, so it is emptied explicitly. With
  // `shown` cleared as well, a second take finds nothing due and the callback cannot run twice.
  g_menu_dialog.callback = nullptr;
  g_menu_dialog.shown = false;
  g_menu_redraw.store(true);
  return delivery;
}

// Runs unlocked because a callback may take `g_menu_mutex` itself, as the one in ask_restart does;
// holding the lock here would deadlock.
void finish_dialog_delivery(DialogDelivery delivery) {
  if (!delivery.due) return;
  if (delivery.index == delivery.cancel)
    menu_sound_back();
  else
    g_menu_sound_request.exchange(173);
  if (delivery.callback) delivery.callback(delivery.index);
}

void ask_restart(const std::string& message, const char* title) {
  menu_show_dialog(title, message.c_str(), {"Restart", "Later"}, 1, [](int choice) {
    if (choice != 0) return;
    void (*restart)() = nullptr;
    {
      // The hook is copied under the lock and called after the block ends, so the restart is free
      // to use the menu.
      std::lock_guard<std::mutex> lock(g_menu_mutex);
      restart = g_menu_host_hooks.restart;
    }
    if (restart) restart();
  });
}

void menu_mod_result(const char* name, const char* error) {
  if (name) {
    {
      // The block ends before ask_restart, which locks the same mutex through menu_show_dialog.
      std::lock_guard<std::mutex> lock(g_menu_mutex);
      g_menu_mod_chosen = true;
    }
    std::string shown = name;
    const size_t dot = shown.rfind('.');
    // Drops the last extension: "a.b.zip" shows as "a.b", while a name whose one dot comes first,
    // such as ".zip", stays whole.
    if (dot != std::string::npos && dot != 0) shown.resize(dot);
    ask_restart("Restart to play " + shown + "?", "Mod");
    return;
  }
  menu_show_dialog("Mod", error ? error : "The file could not be used.", {"OK"}, 0, nullptr);
}

void menu_shader_import_result(int count, const char* folder, const char* error) {
  {
    std::lock_guard<std::mutex> lock(g_menu_mutex);
    g_shader_rows_stale = true;
    g_menu_redraw.store(true);
  }
  std::string message;
  if (error && *error) {
    message = error;
  } else {
    const std::string name = folder && *folder ? folder : "the folder";
    // Zero and negative counts both mean that nothing was found; 1 gives "1 preset", 3 gives "3
    // presets".
    if (count < 1)
      message = "No .glslp preset in " + name + ": choose a folder of RetroArch GLSL shaders.";
    else
      message = std::to_string(count) + (count == 1 ? " preset" : " presets") + " imported from " + name +
                ". They are listed under Your Shaders.";
  }
  menu_show_dialog("Shaders", message.c_str(), {"OK"}, 0, nullptr);
}

}  // namespace zan
