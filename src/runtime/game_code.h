// Whether the linked generated game code belongs to the cartridge image that
// runs. The code is translated from one image, with that image's branch
// targets, literal pools and jump tables built in: over any other image it
// jumps to wrong places. The generator records the image's digest beside
// the game table; the runner compares it with the image as given, before
// any patch (a patch on the build's own image keeps the code-mod path).
#pragma once
#include <string>

enum class GameCodeFit {
  kNoCode,      // no generated game code is linked
  kOwnImage,    // generated from this image: dispatched as usual
  kOtherImage,  // generated from another image: unlinked for the run
};

// Decides for the image with this SHA-1 (40 hex digits, either case). For
// another image it unlinks the game table, the game symbol table and the
// static code ranges, which all describe the other image, and prints one
// line naming both digests; the caller then interprets the run as in a
// build without generated code. For the build's own image it puts back what
// an earlier run of the process unlinked. Call once per run at start-up,
// before a patch is judged and before the BIOS code's own check.
GameCodeFit game_code_select(const std::string& image_sha1);
