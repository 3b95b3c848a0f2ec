// The viewer HUD in the Japanese program: the same cases on the Japanese
// map scroll and map cell table.
#include "test_viewer_hud.cpp"

static_assert(zan::rel::kJapanese, "linked with the Japanese game layer");
static_assert(zan::rel::kCameraX == 0x02026BF8 && zan::rel::kMapCellTableOffset == 0x163C0 &&
                  zan::rel::kTerrainRecordMarkOffset == 0x625EA5,
              "the Japanese map scroll, cell table and mark byte");
