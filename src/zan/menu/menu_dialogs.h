// The in-game menu's modal dialogs: any subsystem may put one question on
// the menu and hear which button was chosen.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace zan {

// Called at most once, without the menu's lock, with the chosen button's
// index (0 = leftmost; the cancel index when the player backs out).
using MenuDialogCallback = std::function<void(int)>;

// Opens the dialog (opening the menu when closed); a dialog already up is
// replaced and its callback destroyed uncalled. `cancel` is the button that
// B picks (-1 none); the hand starts on button 0. Any thread; takes the
// menu's lock.
void menu_show_dialog(const char* title, const char* message, const std::vector<std::string>& buttons, int cancel,
                      MenuDialogCallback callback);
// The same with `g_menu_mutex` held; the menu's previous open state.
bool open_dialog_locked(const char* title, const char* message, const std::vector<std::string>& buttons, int cancel,
                        MenuDialogCallback callback);
// A notice without buttons that keys cannot close.
void menu_show_busy(const char* title, const char* message);
// "Restart" / "Later"; "Restart" calls the front end's restart. Callers
// must not hold the menu's lock.
void ask_restart(const std::string& message, const char* title);
// The "Shaders" dialog after a shader import or download: with an error
// text, that text; otherwise how many presets came from `folder` (either may
// be null). Any thread; it takes the menu's lock.
void menu_shader_import_result(int count, const char* folder, const char* error);

// A chosen button on its way to the dialog's owner: taken with the lock
// held, finished after it is released.
struct DialogDelivery {
  bool due = false;
  int index = -1;
  int cancel = -1;
  MenuDialogCallback callback;
};
// With `g_menu_mutex` held: closes the shown dialog and takes its callback;
// nothing is due when no dialog is shown.
DialogDelivery take_dialog_delivery_locked(int index);
// Without the lock: the back sound for the cancel button, else the select
// sound, then the callback.
void finish_dialog_delivery(DialogDelivery delivery);

}  // namespace zan
