// The in-game menu's pages: the row record and the row kinds.
#pragma once
#include <cstdint>

namespace zan {

enum class RowKind : uint8_t {
  GameOption = 0,
  Heading = 1,
  Flag = 2,
  ViewSize = 3,
  DepthOfField = 4,
  AmbientOcclusion = 5,
  Shadows = 6,
  Sound = 7,
  MusicVolume = 8,
  EffectsVolume = 9,
  OpenPage = 11,
  Back = 12,
  Preset = 13,
  Rumble = 14,
  FastForward = 15,
  FastForwardSpeed = 16,
  Achievement = 17,
  Mod = 18,
  Game = 20,
  Licenses = 21,
  Logs = 22,
  QuitGame = 24,
  DisplayMode = 25,
  WindowSize = 26,
  Ratio = 27,
  VsMode = 28,
  Bios = 29,
  Scaling = 30,
  ShaderEntry = 32,
  ImportShaders = 33,
  OpenShaderFolder = 34,
  ShaderPack = 35,
  ShaderParam = 36,
  ResetShaderParams = 37,
};

// One line of a page: a label, a value (by kind) and a help text ("\n"
// starts its second line).
struct Row {
  RowKind kind;
  int32_t arg;
  const char* name;
  const char* help;
};

}  // namespace zan
