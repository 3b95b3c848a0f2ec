// Weak defaults of the game-layer features the frame driver calls that are
// not in this build yet, each declared in its owner's header. None fakes a
// result: a step or installer does nothing, a query gives the answer for
// "nothing there", and a graphics-unit callback answers "draw as the console
// would". A feature that lands deletes its defaults here (a weak definition
// in a static library can hide the real one).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zan/capture/capture.h"
#include "zan/data/unit_records.h"
#include "zan/hooks/actions.h"
#include "zan/hooks/ghost.h"
#include "zan/menu/menu.h"
#include "zan/menu/art.h"
#include "zan/menu/game_options.h"
#include "zan/menu/menu_art.h"
#include "zan/pages/sheet_page.h"
#include "zan/pages/text_page.h"
#include "zan/pages/unit_page.h"
#include "zan/menu/menu_state.h"
#include "zan/menu/menu_text.h"
#include "zan/menu/state_cells.h"
#include "zan/scene/scene_shading.h"
#include "zan/scene.h"
#include "zan/scene/sun_offsets.h"
#include "zan/settings/edit_panel.h"
#include "zan/settings/list_settings.h"
#include "zan/settings/tile_edit.h"
#include "zan/warp/warp.h"

#define WEAK __attribute__((weak))

namespace zan {

}  // namespace zan
