// The unit sheet's per-frame entry (`sheet_probe_frame`, declared in
// unit_records.h for the frame driver) and its reset for tests.
#pragma once

namespace zan {

// Counters, the last line and picture, and the switches read again.
void sheet_probe_reset_for_tests();

}  // namespace zan
