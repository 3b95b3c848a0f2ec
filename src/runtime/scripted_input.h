// Scripted keypad input: input traces (record and replay), the assist
// script and the headless demo input. KEYINPUT is active low: a set bit is
// a released button.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace gba {
class GbaBus;
}

namespace quillon {

struct RunState;

struct ReplayEvent {
  uint64_t frame;
  uint16_t keyinput;
};

struct AssistEvent {
  uint64_t step;
  int32_t kind;  // 0 fast_on, 1 fast_off, 2 save, 3 load, 4 rewind
  int32_t slot;  // 1..10 for save and load
  std::string text;
};

// Parsers; false with `error` set to the start-up message.
bool parse_input_trace(const std::string& text, const std::string& path, std::vector<ReplayEvent>& events,
                       std::string& error);
bool parse_assist_script(const std::string& text, std::vector<AssistEvent>& events, std::string& error);
// The buttons held by the demo input at frame f, as KEYINPUT.
uint16_t demo_keyinput(const std::string& mode, const std::string& strategy, uint64_t frame);

// Start-up: reads QUILLON_INPUT_RECORD, QUILLON_INPUT_REPLAY,
// QUILLON_ASSIST_SCRIPT, QUILLON_DEMO_INPUT and QUILLON_BOSS_STRATEGY.
// False after printing the failure line.
bool scripted_input_setup(RunState& run);
// Once per loop iteration: the replay, the headless demo input and, when
// recording, a line for every new keypad value.
void scripted_input_apply(RunState& run);
// Appends a trace line for the value the keypad is set to (recording only).
void scripted_input_record(uint64_t frame, uint16_t keyinput);
// An input replay with events is running.
bool scripted_input_replaying();
// The replay alone: the keypad takes the value of the last event not after
// the graphics unit's frame.
void scripted_input_apply_replay(RunState& run);
const std::vector<AssistEvent>& assist_script_events();
void scripted_input_release(RunState& run);

}  // namespace quillon
