// The Achievements page's rows, their values, and the login form's open,
// poll and close.
#include "zan/menu/achievements_page.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "desktop/cheevos.h"
#include "desktop/cheevos_badges.h"
#include "desktop/cheevos_login.h"
#include "zan/menu/menu_calls.h"
#include "zan/menu/menu_pages.h"
#include "zan/menu/menu_state.h"

namespace zan {

namespace {

// Rows point into these; each string has an allocation of its own, so a
// row's text stays put while the list grows.
std::vector<std::unique_ptr<std::string>> g_achievement_texts;
int g_achievement_built_count = -1;

// The returned pointer is good until g_achievement_texts is cleared, which build_achievements_page
// does together with the rows that use it.
const char* keep_text(std::string text) {
  g_achievement_texts.push_back(std::make_unique<std::string>(std::move(text)));
  return g_achievement_texts.back()->c_str();
}

void wipe_password() {
  // The typed password is zeroed where it lies before the string lets go
  // of it; the buffer was reserved at its largest, so it never moved.
  if (!g_login_password.empty()) explicit_bzero(g_login_password.data(), g_login_password.size());
  g_login_password.clear();
}

// Both opening and closing the form pass through here, so no typed password carries over from one
// use to the next. g_login_saved_user is left alone, which lets login_open fill in the name again.
void reset_form() {
  wipe_password();
  g_login_shown = false;
  g_login_user.clear();
  g_login_focus = 0;
  g_login_field = 0;
  g_login_busy = false;
  g_login_message.clear();
}

}  // namespace

// Rebuilds the rows only when the change count has moved or there are no rows yet. The arg given
// to a row is what achievement_value later uses to find its value: 0 for the account, 1 for
// logging out, 2 for the totals, and 100 upwards for single achievements.
void build_achievements_page() {
  // The count is read before the status and the list, so a change that arrives in between makes
  // the next call build again.
  const int count = achievements_page_calls().cheevos_change_count();
  if (count == g_achievement_built_count && !g_achievement_rows.empty()) return;
  g_achievement_built_count = count;
  // The rows go before the texts because they hold bare pointers into them.
  g_achievement_rows.clear();
  g_achievement_texts.clear();

  const CheevosStatus status = achievements_page_calls().cheevos_status();
  g_achievement_list = achievements_page_calls().cheevos_achievement_list();

  g_achievement_rows.push_back({RowKind::Back, 0, "Back", "Return to the options."});
  std::string line;
  switch (status.state) {
    case kLoggedIn: line = "Logged in. Softcore only:\nhardcore is not offered here."; break;
    case kLoginFailed: line = status.message + " Press A to try again."; break;
    case kLoggingIn: line = "Logging in..."; break;
    default: line = "Press A to log in with your\nRetroAchievements account."; break;
  }
  g_achievement_rows.push_back({RowKind::Achievement, 0, "Account", keep_text(line)});
  // Without a login the page ends after the Back and Account rows.
  if (status.state != kLoggedIn) return;

  g_achievement_rows.push_back(
      {RowKind::Achievement, 1, "Log Out", "Forget this account on this\ndevice (the token is deleted)."});
  std::string score;
  if (status.game_loaded)
    score = std::to_string(status.points_unlocked) + " of " + std::to_string(status.points_total) +
            " points.\nYour softcore score: " + std::to_string(status.score) + ".";
  else
    score = "No achievements: " + (status.message.empty() ? std::string("Loading the game's\nachievements...")
                                                          : status.message);
  g_achievement_rows.push_back({RowKind::Achievement, 2, "Unlocked", keep_text(score)});
  // The heading is added only when at least one achievement will follow it.
  if (g_achievement_list.empty()) return;
  g_achievement_rows.push_back({RowKind::Heading, 0, "- Achievements -", nullptr});
  for (size_t i = 0; i < g_achievement_list.size(); ++i) {
    const CheevosRow& entry = g_achievement_list[i];
    const char* name = keep_text(entry.title);
    const char* help = keep_text(entry.description);
    // The offset keeps list positions apart from the small fixed args: the fourth achievement has
    // i = 3 and arg 103. The position refers to g_achievement_list, so rows and list must be
    // replaced together.
    g_achievement_rows.push_back({RowKind::Achievement, static_cast<int32_t>(100 + i), name, help});
  }
}

// Account and totals ask for the status afresh, so they can change without a rebuild of the rows,
// while single achievements are read from the list stored by the last build. An empty string means
// the row shows no value, as for Log Out with its arg of 1.
std::string achievement_value(const Row& row) {
  if (row.arg == 0) {
    const CheevosStatus status = achievements_page_calls().cheevos_status();
    if (status.state == kLoggedIn) return status.user.substr(0, 12);
    if (status.state == kLoggingIn) return "...";
    return "Log In";
  }
  if (row.arg == 2) {
    const CheevosStatus status = achievements_page_calls().cheevos_status();
    if (!status.game_loaded) return "-";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%u/%u", status.unlocked, status.total);
    return buffer;
  }
  if (row.arg < 100) return {};
  const size_t i = static_cast<size_t>(row.arg - 100);
  // A row whose position lies beyond the current list gets an empty value instead of a read past
  // the end.
  if (i >= g_achievement_list.size()) return {};
  const CheevosRow& entry = g_achievement_list[i];
  // The order matters: an unlocked entry says "Done" even if it has a measured text, and points
  // appear only when neither applies.
  if (entry.unlocked) return "Done";
  if (!entry.measured.empty()) return entry.measured;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%u pts", entry.points);
  return buffer;
}

void login_open() {
  // The reset must come first, since it also clears g_login_shown and the name that are set below.
  reset_form();
  // Reserving up front lets up to 64 characters be typed without the string moving, which would
  // leave a copy behind that wipe_password cannot reach.
  g_login_password.reserve(64);
  g_login_shown = true;
  g_login_user = g_login_saved_user;
  // With a saved name the form starts at field 1, otherwise at field 0, where the name is still to
  // be entered.
  g_login_focus = g_login_field = g_login_user.empty() ? 0 : 1;
  g_menu_open.exchange(true);
  // The host hook is optional, hence the test; menu_login_close makes the matching call with 0.
  if (g_menu_host_hooks.grab_text_input) g_menu_host_hooks.grab_text_input(1);
  g_menu_redraw.store(true);
}

// Acts only while the form is shown and an attempt is under way. Success closes the form; any
// other state except kLoggingIn counts as failure and leaves it open with a message, the typed
// name and password untouched.
void poll_login() {
  if (!g_login_shown || !g_login_busy) return;
  const CheevosStatus status = achievements_page_calls().cheevos_status();
  if (status.state == kLoggingIn) return;
  if (status.state == kLoggedIn) {
    menu_login_close();
    return;
  }
  g_login_busy = false;
  g_login_message = status.message.empty() ? std::string("Login failed.") : status.message;
  g_login_focus = 1;
  g_login_field = 1;
  g_menu_redraw.store(true);
}

// Wipes the form and gives the text input back, but leaves g_menu_open as it is, so the menu
// itself stays open.
void menu_login_close() {
  reset_form();
  if (g_menu_host_hooks.grab_text_input) g_menu_host_hooks.grab_text_input(0);
  g_menu_redraw.store(true);
}

// The page reaches the achievements code through this shared table, whose entries can be replaced
// through the reference but must not be null.
AchievementsPageCalls& achievements_page_calls() {
  static AchievementsPageCalls calls{.cheevos_change_count = cheevos_change_count,
                                     .cheevos_status = cheevos_status,
                                     .cheevos_achievement_list = cheevos_achievement_list};
  return calls;
}

}  // namespace zan
