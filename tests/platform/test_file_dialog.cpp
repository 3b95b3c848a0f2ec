/*
 * Checks the file dialog by letting it start fake chooser programs instead of real ones. A shell
 * script named zenity or kdialog is written to a temporary folder, PATH is pointed at that folder
 * alone, and the dialog call then finds and runs the script. The script records its arguments and
 * gives a prepared answer, so a test can check both what was sent and how the reply was read. PATH
 * and the display variables must be set before the call. The last tests cover running a child
 * process and the message box's fallback to standard error.
 */
#include "platform/file_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/message_box.h"
#include "platform/process.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace {

using env_test::ScopedEnv;

// Each filter is a label and a list of patterns separated by semicolons, which the two choosers
// expect in different forms.
const std::vector<platform::FileFilter> kFilters = {{"GBA ROM (*.gba;*.GBA)", "*.gba;*.GBA"},
                                                    {"All Files (*.*)", "*.*"}};

// A stand-in chooser: writes each argument on its own line to args.txt,
// prints `answer` and exits with `status`.
std::string fake_chooser(const TempFolder& folder, const std::string& name, const std::string& answer, int status) {
  // The script names /bin/sh by its full path and otherwise uses shell built-ins, so it still runs
  // when PATH holds only the test folder. The answer sits inside single quotes and must not
  // contain one. Arguments are appended, so a second run in the same folder would add to the
  // first.
  const std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + folder.file("args.txt") +
                             "'; done\nprintf '%s' '" + answer + "'\nexit " + std::to_string(status) + "\n";
  const std::string path = folder.write_text(name, script);
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(FileDialog, ZenityIsStartedWithTitleAndFilters) {
  TempFolder folder;
  fake_chooser(folder, "zenity", "/games/my rom.gba\n", 0);
  // With the folder as the whole PATH, a zenity installed on the machine cannot be picked up.
  ScopedEnv path("PATH", folder.path().c_str());
  ScopedEnv display("DISPLAY", ":99");
  std::string chosen;
  ASSERT_EQ(platform::open_file_dialog("Select the game ROM (.gba)", kFilters, &chosen),
            platform::FileDialogResult::chosen);
  // The newline that the chooser prints after the path is removed.
  EXPECT_EQ(chosen, "/games/my rom.gba");
  // Semicolons turn into spaces in the pattern part only; the label keeps its own.
  EXPECT_EQ(folder.read_text("args.txt"),
            "--file-selection\n--title=Select the game ROM (.gba)\n"
            "--file-filter=GBA ROM (*.gba;*.GBA) | *.gba *.GBA\n--file-filter=All Files (*.*) | *.*\n");
}

TEST(FileDialog, KdialogWhenThereIsNoZenity) {
  TempFolder folder;
  fake_chooser(folder, "kdialog", "/x/bios.bin\n", 0);
  ScopedEnv path("PATH", folder.path().c_str());
  ScopedEnv display("DISPLAY", ":99");
  std::string chosen;
  // Only kdialog exists in this folder, so the search moves on to it. Its filters put the patterns
  // before the label, the reverse of zenity's order.
  ASSERT_EQ(platform::open_file_dialog("T; rm -rf $HOME", kFilters, &chosen), platform::FileDialogResult::chosen);
  EXPECT_EQ(chosen, "/x/bios.bin");
  // The title reaches the chooser as one argument, never through a shell.
  EXPECT_EQ(folder.read_text("args.txt"),
            "--title\nT; rm -rf $HOME\n--getopenfilename\n.\n*.gba *.GBA|GBA ROM (*.gba;*.GBA)\n*.*|All Files (*.*)\n");
}

TEST(FileDialog, OwnerWindowAttachesEitherChooser) {
  const std::vector<platform::FileFilter> one = {{"All files", "*"}};
  // The argument lists are built directly, without starting a program. The window id is passed in
  // decimal: 0x2a00007 is 44040199.
  EXPECT_EQ(platform::zenity_arguments("zenity", "t", one, 0x2a00007),
            (std::vector<std::string>{"zenity", "--file-selection", "--title=t", "--modal", "--attach=44040199",
                                      "--file-filter=All files | *"}));
  EXPECT_EQ(platform::kdialog_arguments("kdialog", "t", one, 0x2a00007),
            (std::vector<std::string>{"kdialog", "--title", "t", "--attach", "44040199", "--getopenfilename", ".",
                                      "*|All files"}));
}

TEST(FileDialog, CancelAndEmptyAnswer) {
  TempFolder folder;
  fake_chooser(folder, "zenity", "", 1);
  ScopedEnv path("PATH", folder.path().c_str());
  ScopedEnv display("DISPLAY", ":99");
  // A known starting value shows that cancelling leaves the caller's string untouched.
  std::string chosen = "kept";
  EXPECT_EQ(platform::open_file_dialog("t", kFilters, &chosen), platform::FileDialogResult::cancelled);
  EXPECT_EQ(chosen, "kept");
  TempFolder second;
  // Here the exit status reports success, but nothing remains once the newline is removed, and
  // that counts as cancelled too.
  fake_chooser(second, "zenity", "\n", 0);
  ScopedEnv path2("PATH", second.path().c_str());
  EXPECT_EQ(platform::open_file_dialog("t", kFilters, &chosen), platform::FileDialogResult::cancelled);
}

TEST(FileDialog, UnavailableWithoutDisplayOrChooser) {
  TempFolder folder;
  // A working chooser is present, so only the absent display can make the dialog unavailable. The
  // second half reverses this: a display is set, but PATH leads to an empty folder.
  fake_chooser(folder, "zenity", "/a.gba", 0);
  ScopedEnv path("PATH", folder.path().c_str());
  ScopedEnv display("DISPLAY", nullptr);
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  std::string chosen;
  EXPECT_EQ(platform::open_file_dialog("t", kFilters, &chosen), platform::FileDialogResult::unavailable);
  TempFolder empty;
  ScopedEnv no_choosers("PATH", empty.path().c_str());
  ScopedEnv display2("DISPLAY", ":99");
  EXPECT_EQ(platform::open_file_dialog("t", kFilters, &chosen), platform::FileDialogResult::unavailable);
}

TEST(Process, CapturesOutputAndExitStatus) {
  TempFolder folder;
  const std::string script = folder.write_text("child", "#!/bin/sh\nprintf '%s|%s' \"$1\" \"$2\"\nexit 3\n");
  ::chmod(script.c_str(), 0755);
  std::string output;
  int status = 0;
  // The arguments go to the child unchanged: "a b" stays one argument and $(c) is not expanded. An
  // exit status of 3 still returns true, because the result tells whether the program ran.
  ASSERT_TRUE(platform::run_process_capture({script, "a b", "$(c)"}, &output, &status, nullptr));
  EXPECT_EQ(output, "a b|$(c)");
  EXPECT_EQ(status, 3);
  std::string error;
  EXPECT_FALSE(platform::run_process_capture({folder.file("missing")}, &output, &status, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(platform::find_executable("child"), "");  // not on PATH
  // The search must pass over a folder that does not exist and go on to the next PATH entry.
  ScopedEnv path("PATH", ("/nonexistent:" + folder.path()).c_str());
  EXPECT_EQ(platform::find_executable("child"), script);
}

TEST(MessageBox, WithoutDisplayGoesToStandardError) {
  ScopedEnv display("DISPLAY", nullptr);
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  testing::internal::CaptureStderr();
  // False means that no box was shown; title and text go out joined by a colon, with a newline at
  // the end.
  EXPECT_FALSE(platform::show_message_box("GBA BIOS", "line one\nline two", platform::MessageBoxIcon::error));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "GBA BIOS: line one\nline two\n");
}

}  // namespace
