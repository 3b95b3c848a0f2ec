// The help text a unit sheet carries: what the game's status screen, its
// battle command menu or the acting unit's self-target points at.
#pragma once
#include <cstdint>

#include "zan/data/guest_view.h"
#include "zan/data/unit_sheet.h"

namespace zan {

// What the status screen points at.
struct HelpRef {
  uint32_t item_id;
  uint32_t talent_id;
  uint32_t text_id;
  int16_t arg_glyphs[3][24];
  int32_t arg_counts[3];
};

// Field offsets of the game's status screen object (subtract the release's
// kStatusScreenShift).
namespace StatusScreen {
inline constexpr uint32_t kListObject = 0x582C, kShownUnit = 0x5854, kSideEntry = 0x5860;
inline constexpr uint32_t kClassNumber = 0x58C3, kLineTable = 0x6188, kLineIndex = 0x618E;
inline constexpr uint32_t kScreenMode = 0x6195, kStatusMask = 0x6198, kRowKind = 0x61A4;
inline constexpr uint32_t kOtherHelp = 0x61A6, kLastByte = 0x61A8;
}  // namespace StatusScreen

// The game's list or menu window (0x60 bytes).
namespace ListObject {
inline constexpr uint32_t kSize = 0x60;
inline constexpr uint32_t kEntryTotal = 0x13, kListKind = 0x19, kLayoutOffset = 0x1A, kEntryTable = 0x1C;
inline constexpr uint32_t kIndexA = 0x20, kIndexB = 0x28, kIndexRow = 0x30, kEntrySlots = 0x38;
}  // namespace ListObject

// The battle command menu (subtract the release's kCommandMenuShift).
namespace CommandMenu {
inline constexpr uint32_t kEntryIds = 0x1E94, kOwner = 0x203C, kState = 0x2047, kListKind = 0x207A;
inline constexpr uint32_t kScroll = 0x2082, kCursorRow = 0x2086, kLastByte = 0x2090;
inline constexpr uint32_t kItemList = 0x22F, kTalentList = 0x255;
}  // namespace CommandMenu

// The status screen's object when it is usable, else 0.
uint32_t status_screen_object(const GuestView& view);
// The cursor position of the list object at `list` (bytes past EWRAM add 0).
uint32_t list_cursor_position(const GuestView& view, uint32_t list);
// Fills `out` with what the status screen points at while it shows the
// unit at `unit`; all zero otherwise.
HelpRef* status_screen_help(HelpRef* out, const GuestView* view, uint32_t unit);
// The decoding's help step: sets `help_id` and the text area, or leaves
// both 0.
void sheet_help_step(const GuestView& view, uint32_t unit, UnitSheet* sheet);
// Decodes game text `id` into the sheet's text area.
void sheet_decode_text(uint32_t id, const ArgumentRuns* args, UnitSheet* sheet);

}  // namespace zan
