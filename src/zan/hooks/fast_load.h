// Fast loading: what the frame driver calls of it.
#pragma once

namespace zan {

// Once a frame until it has succeeded once.
void fast_load_install();
// Once a frame outside excursions (an empty step).
void fast_load_frame();
// Once a frame outside excursions: saves the memo when due.
void fast_load_save_memo();

}  // namespace zan
