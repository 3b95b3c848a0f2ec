// The chosen presets and saved parameters, against a recording settings
// store and the real per-screen slots (filled by hand where a chain would
// publish its parameters).
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/shader_image.h"
#include "host/shader_settings.h"
#include "host/shader_slot.h"
#include "zan/settings/data_folder.h"
#include "zan/settings/list_settings.h"

// The settings store's shader texts and data folder, recording every setter
// (the host's tests do not link the game layer).
namespace {
// Every setter stores the text first and then appends "key=text" to calls, so a test can check the
// final state and also how often and in what order things were saved. Reads leave no trace, and a
// test that assigns a field directly adds nothing to calls.
struct RecordingStore {
  std::string data_folder;
  std::string shader, shader_params, bottom_shader, bottom_shader_params;
  std::vector<std::string> calls;
};
RecordingStore g_store;
}  // namespace

// The folder is read at each call, so a test can clear it halfway and the next shader_apply sees
// it missing.
std::string zan::settings_data_folder() { return g_store.data_folder; }
// The getters return references to the store's own strings. The Labels test relies on this when it
// compares addresses.
const std::string& zan::settings_shader() { return g_store.shader; }
const std::string& zan::settings_shader_params() { return g_store.shader_params; }
const std::string& zan::settings_bottom_shader() { return g_store.bottom_shader; }
const std::string& zan::settings_bottom_shader_params() { return g_store.bottom_shader_params; }
void zan::settings_set_shader(const std::string& text) {
  g_store.shader = text;
  g_store.calls.push_back("shader=" + text);
}
void zan::settings_set_shader_params(const std::string& text) {
  g_store.shader_params = text;
  g_store.calls.push_back("shader_params=" + text);
}
void zan::settings_set_bottom_shader(const std::string& text) {
  g_store.bottom_shader = text;
  g_store.calls.push_back("bottom_shader=" + text);
}
void zan::settings_set_bottom_shader_params(const std::string& text) {
  g_store.bottom_shader_params = text;
  g_store.calls.push_back("bottom_shader_params=" + text);
}

namespace {

using Calls = std::vector<std::string>;

// Five floats in a row: default, minimum, maximum, step, then the current value. Swapping two of
// them still compiles. The label is derived from the name, so "A" gets "A label".
ShaderParam param(const char* name, float def, float min, float max, float step, float value) {
  ShaderParam p;
  p.name = name;
  p.label = std::string(name) + " label";
  p.default_value = def;
  p.minimum = min;
  p.maximum = max;
  p.step = step;
  p.value = value;
  return p;
}

// request(nullptr) empties the path and sets the status to none, but it also leaves a request
// pending, so request_pending is cleared after it. It runs before the two locks are taken because
// std::mutex is not recursive: a request that locks either one would deadlock here.
void reset_slot(ShaderSlot& slot) {
  slot.request(nullptr);
  std::lock_guard<std::mutex> requests(slot.request_lock);
  std::lock_guard<std::mutex> params(slot.param_lock);
  slot.request_pending = false;
  slot.requested_path.clear();
  slot.overrides.clear();
  slot.published_params.clear();
  slot.params_changed = false;
}

// What a built chain leaves in its slot: active, with its parameters.
void publish(ShaderSlot& slot, const std::vector<ShaderParam>& params) {
  // The list and the status change under one lock, so code holding param_lock sees the new
  // parameters together with the active status.
  std::lock_guard<std::mutex> lock(slot.param_lock);
  slot.published_params = params;
  slot.status.store(kShaderActive);
}

std::vector<float> values(ShaderSlot& slot) {
  std::lock_guard<std::mutex> lock(slot.param_lock);
  std::vector<float> out;
  for (const ShaderParam& p : slot.published_params) out.push_back(p.value);
  return out;
}

// A pending request for the empty path means "no preset" and is returned as "". The marker text
// keeps that apart from no request having been made at all.
std::string requested(ShaderSlot& slot) {
  std::lock_guard<std::mutex> lock(slot.request_lock);
  return slot.request_pending ? slot.requested_path : "<none pending>";
}

// Returns a copy made under the lock, so the tests can inspect it without holding anything.
std::map<std::string, float> overrides(ShaderSlot& slot) {
  std::lock_guard<std::mutex> lock(slot.param_lock);
  return slot.overrides;
}

class ShaderSettings : public ::testing::Test {
 protected:
  // Also called directly by the step test, once per table row, so it must bring everything back to
  // the start however often it runs.
  void SetUp() override {
    g_store = RecordingStore{};
    g_store.data_folder = "/data";
    reset_slot(g_shader_main);
    reset_slot(g_shader_second);
    g_shader_image_loader = nullptr;
  }
  // The slots and the loader are globals of the whole test program, so what one test leaves there
  // would reach the next.
  void TearDown() override {
    reset_slot(g_shader_main);
    reset_slot(g_shader_second);
    g_shader_image_loader = nullptr;
  }
};

TEST(ShaderParamsParse, Items) {
  using Items = std::vector<std::pair<std::string, float>>;
  // An item splits at its first equals sign, so "E=1=2" gives E the value 1. Items without a sign
  // or without a name are dropped. Names keep their spaces, while values skip leading spaces, stop
  // at the first character that is not part of the number, and become 0 when there is no number.
  // Duplicates stay, in order.
  const struct {
    const char* text;
    Items items;
  } cases[] = {
      {"", {}},
      {";;;", {}},
      {"A=1;;B=2", {{"A", 1.0f}, {"B", 2.0f}}},
      {"novalue;=5;C=3", {{"C", 3.0f}}},
      {"D=", {{"D", 0.0f}}},
      {"E=1=2", {{"E", 1.0f}}},
      {" F=0.5", {{" F", 0.5f}}},
      {"G=  -2.5x;H=abc", {{"G", -2.5f}, {"H", 0.0f}}},
      {"I=1;I=2;", {{"I", 1.0f}, {"I", 2.0f}}},
      {"J=1e-3", {{"J", 0.001f}}},
  };
  for (const auto& c : cases) {
    Items got;
    for (const ShaderParamOverride& o : shader_params_parse(c.text)) got.push_back({o.name, o.value});
    EXPECT_EQ(got, c.items) << '"' << c.text << '"';
  }
}

TEST_F(ShaderSettings, StepsSnapToTheGridAndRewriteTheSavedText) {
  // The moved value is rounded to the nearest minimum + n * step and kept in range. For the first
  // row, 0.3 + 0.25 = 0.55 is 2.2 steps above 0, which rounds to 2 steps, so 0.5. A direction of
  // -3 moves three steps at once. The text has six significant digits, so 0.1234567 is saved as
  // 0.123457 while the slot keeps the finer value.
  const struct {
    ShaderParam p;
    int direction;
    float value;
    const char* saved;
  } cases[] = {
      {param("P", 0.0f, 0.0f, 1.0f, 0.25f, 0.3f), +1, 0.5f, "P=0.5"},  // 0.55 snapped
      {param("P", 0.0f, 0.0f, 1.0f, 0.25f, 0.3f), -1, 0.0f, ""},      // 0.05 snapped, back at the default
      {param("P", 0.0f, 0.0f, 1.0f, 0.25f, 1.0f), +1, 1.0f, "P=1"},   // clamped at the maximum
      {param("P", 0.5f, 0.1f, 1.0f, 0.25f, 0.1f), +1, 0.35f, "P=0.35"},  // the grid starts at the minimum
      {param("P", 0.0f, 0.0f, 1.0f, 0.0f, 0.3f), +1, 0.3f, "P=0.3"},  // step 0 does not move
      {param("P", 0.0f, 0.0f, 1.0f, 0.0f, 0.3f), -1, 0.3f, "P=0.3"},
      {param("P", 0.2f, 0.0f, 1.0f, 0.0f, 0.3f), 0, 0.2f, ""},        // direction 0: the default
      {param("P", 0.0f, 0.0f, 1.0f, 0.1234567f, 0.0f), +1, 0.1234567f, "P=0.123457"},
      {param("P", 0.0f, -4.0f, 4.0f, 1.0f, 0.0f), -3, -3.0f, "P=-3"},
  };
  for (const auto& c : cases) {
    // Each row needs an empty call list and a fresh slot, because the check below compares the
    // whole list with a single call.
    SetUp();
    publish(g_shader_main, {c.p});
    shader_param_step("P", c.direction, 0);
    // Stops the test before the index below could read past an empty list.
    ASSERT_EQ(values(g_shader_main).size(), 1u);
    EXPECT_FLOAT_EQ(values(g_shader_main)[0], c.value) << c.p.value << " by " << c.direction;
    EXPECT_EQ(g_store.calls, Calls{std::string("shader_params=") + c.saved}) << c.p.value << " by " << c.direction;
  }
}

TEST_F(ShaderSettings, TheSavedTextListsChangedParametersInChainOrder) {
  // B starts away from its default without having been stepped. It still appears once C is
  // stepped, because the text is rebuilt from all published values and not only from the one that
  // moved. A is at its default and is left out.
  publish(g_shader_second, {param("B", 1.0f, 0.0f, 2.0f, 0.5f, 1.5f), param("A", 0.0f, 0.0f, 1.0f, 0.1f, 0.0f),
                            param("C", 0.0f, 0.0f, 1.0f, 0.1f, 0.0f)});
  shader_param_step("C", +1, 1);
  EXPECT_EQ(g_store.bottom_shader_params, "B=1.5;C=0.1");
  // 1.5 - 0.5 = 1.0 is B's default, so B leaves the text.
  shader_param_step("B", -1, 1);
  EXPECT_EQ(g_store.bottom_shader_params, "C=0.1");
  shader_param_step("C", 0, 1);
  EXPECT_EQ(g_store.bottom_shader_params, "");
  // An unknown name changes nothing and the text is still stored.
  shader_param_step("B", +1, 1);
  shader_param_step("nope", +1, 1);
  EXPECT_EQ(g_store.calls.back(), "bottom_shader_params=B=1.5");
  EXPECT_EQ(g_store.shader_params, "");  // the main screen untouched
  // The step reached the slot as an override too.
  EXPECT_FLOAT_EQ(overrides(g_shader_second).at("B"), 1.5f);
}

TEST_F(ShaderSettings, ResetAndStepWithoutAChainStoreAnEmptyText) {
  publish(g_shader_main, {param("A", 0.5f, 0.0f, 1.0f, 0.1f, 0.9f), param("B", 2.0f, 0.0f, 4.0f, 1.0f, 3.0f)});
  // Two parameters change, yet the store gets one call: the text is saved once for the whole
  // reset.
  shader_params_reset(0);
  EXPECT_EQ(values(g_shader_main), (std::vector<float>{0.5f, 2.0f}));
  EXPECT_EQ(g_store.calls, Calls{"shader_params="});

  reset_slot(g_shader_main);  // no active chain
  g_store.calls.clear();
  // With no published parameters there is nothing to list, so the step and the reset each replace
  // this text with an empty one.
  g_store.shader_params = "A=0.9";
  shader_param_step("A", +1, 0);
  shader_params_reset(0);
  EXPECT_EQ(g_store.calls, (Calls{"shader_params=", "shader_params="}));
  EXPECT_TRUE(shader_params_list(0).empty());
}

TEST_F(ShaderSettings, ApplyHandsOverridesThenThePathToTheSlot) {
  g_store.shader = "user:crt/x.glslp";
  g_store.shader_params = "GAMMA=2.4;bad;SCAN=0.5";
  shader_apply(7);  // any number but 1 is the main screen
  // The "user:" prefix is replaced by the data folder and "/shaders/"; subfolders in the id are
  // kept.
  EXPECT_EQ(requested(g_shader_main), "/data/shaders/crt/x.glslp");
  EXPECT_EQ(shader_screen_status(0), kShaderRequested);
  // "bad" has no equals sign and is dropped without stopping the items after it.
  EXPECT_EQ(overrides(g_shader_main), (std::map<std::string, float>{{"GAMMA", 2.4f}, {"SCAN", 0.5f}}));
  EXPECT_EQ(requested(g_shader_second), "<none pending>");

  // An id that names no file, or no data folder: no preset.
  for (const char* id : {"crt/x.glslp", "User:x.glslp", ""}) {
    // The three ids have no prefix, a prefix in the wrong case, and no text at all.
    g_store.bottom_shader = id;
    shader_apply(1);
    // The empty path is a real pending request, not the absence of one.
    EXPECT_EQ(requested(g_shader_second), "") << id;
    EXPECT_EQ(shader_screen_status(1), kShaderNone) << id;
  }
  g_store.data_folder.clear();
  shader_apply(0);
  EXPECT_EQ(requested(g_shader_main), "");
  EXPECT_TRUE(overrides(g_shader_main).count("GAMMA"));  // the saved values still reach the slot
}

TEST_F(ShaderSettings, SelectingKeepsOrEmptiesTheSavedText) {
  g_store.shader = "user:a.glslp";
  g_store.shader_params = "A=1";
  // Only the preset is stored again. The parameter text is not touched, so A=1 is handed to the
  // slot once more.
  shader_select_preset("user:a.glslp", 0);  // the same preset: kept and loaded again
  EXPECT_EQ(g_store.calls, Calls{"shader=user:a.glslp"});
  EXPECT_EQ(requested(g_shader_main), "/data/shaders/a.glslp");
  EXPECT_FLOAT_EQ(overrides(g_shader_main).at("A"), 1.0f);

  g_store.calls.clear();
  shader_select_preset("user:b.glslp", 0);  // another: its text emptied first
  // The old text has to be gone before the new preset is applied, since applying turns the saved
  // text into overrides. Otherwise A=1 would reach b.glslp.
  EXPECT_EQ(g_store.calls, (Calls{"shader_params=", "shader=user:b.glslp"}));
  EXPECT_EQ(requested(g_shader_main), "/data/shaders/b.glslp");
  EXPECT_TRUE(overrides(g_shader_main).empty());

  g_store.calls.clear();
  // Written straight into the store, so the calls below come from the selection alone.
  g_store.bottom_shader = "user:c.glslp";
  g_store.bottom_shader_params = "C=2";
  shader_select_preset("", 1);  // the empty id clears the second screen
  EXPECT_EQ(g_store.calls, (Calls{"bottom_shader_params=", "bottom_shader="}));
  EXPECT_EQ(requested(g_shader_second), "");
  EXPECT_EQ(shader_screen_status(1), kShaderNone);
  EXPECT_EQ(g_store.shader, "user:b.glslp");
}

TEST_F(ShaderSettings, SettingsApplyInstallsTheLoaderAndAppliesBothScreens) {
  g_store.shader = "user:main.glslp";
  g_store.bottom_shader = "user:lcd/grid.glslp";
  g_store.bottom_shader_params = "GRID=0.25";
  shader_settings_apply();
  // SetUp left the loader null, so this can only come from shader_settings_apply.
  EXPECT_EQ(g_shader_image_loader, &shader_image_load);
  EXPECT_EQ(requested(g_shader_main), "/data/shaders/main.glslp");
  EXPECT_EQ(requested(g_shader_second), "/data/shaders/lcd/grid.glslp");
  EXPECT_FLOAT_EQ(overrides(g_shader_second).at("GRID"), 0.25f);
  // This suffix is what tells the second screen's failures from the main screen's in the log.
  EXPECT_STREQ(g_shader_second.name_suffix.load(), " (second screen)");
  EXPECT_TRUE(g_store.calls.empty());  // applying saves nothing
}

TEST_F(ShaderSettings, RowsStatusAndMessagePerScreen) {
  publish(g_shader_second, {param("A", 0.5f, 0.0f, 1.0f, 0.1f, 0.7f)});
  const std::vector<ShaderParamRow> rows = shader_params_list(1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "A");
  EXPECT_EQ(rows[0].label, "A label");
  // Exact comparison works because the row carries the slot's floats through without arithmetic.
  EXPECT_EQ((std::vector<float>{rows[0].value, rows[0].default_value, rows[0].minimum, rows[0].maximum, rows[0].step}),
            (std::vector<float>{0.7f, 0.5f, 0.0f, 1.0f, 0.1f}));
  EXPECT_TRUE(shader_params_list(0).empty());
  EXPECT_EQ(shader_screen_status(1), kShaderActive);
  EXPECT_EQ(shader_screen_status(0), kShaderNone);

  // fail also writes to stderr. Capturing keeps that out of the test output, and the captured text
  // must be fetched to end the capture.
  testing::internal::CaptureStderr();
  g_shader_main.fail("cannot read x.glslp");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(shader_screen_message(0), "cannot read x.glslp");
  EXPECT_EQ(shader_screen_message(1), "");
  EXPECT_EQ(shader_screen_status(2), kShaderFailed);
}

TEST_F(ShaderSettings, Labels) {
  // The label is the last part of the path without its final extension: "a.b.glslp" loses only
  // ".glslp", and a leading dot does not start an extension. A valid prefix with no file name
  // gives an empty label, while an id without the exact prefix gives "None".
  const struct {
    const char* id;
    const char* label;
  } cases[] = {
      {"user:crt/x.glslp", "x"}, {"user:a.b.glslp", "a.b"}, {"user:.hidden", ".hidden"},
      {"user:", ""},             {"user:crt/", ""},         {"crt/x.glslp", "None"},
      {"User:x.glslp", "None"},  {"user", "None"},          {"", "None"},
  };
  for (const auto& c : cases) {
    g_store.shader = c.id;
    g_store.bottom_shader = c.id;
    EXPECT_EQ(shader_preset_label(0), c.label) << c.id;
    EXPECT_EQ(shader_preset_label(1), c.label) << c.id;
  }
  g_store.shader = "user:main.glslp";
  g_store.bottom_shader = "";
  EXPECT_EQ(shader_preset_label(0), "main");
  EXPECT_EQ(shader_preset_label(1), "None");
  // Addresses are compared to show that the setting itself is returned and not a copy. As
  // elsewhere, a screen number other than 1 means the main one.
  EXPECT_EQ(&shader_preset_setting(1), &g_store.bottom_shader);
  EXPECT_EQ(&shader_preset_setting(-1), &g_store.shader);
}

}  // namespace
