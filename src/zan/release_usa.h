// Guest constants of the USA release: entry points of hooked game routines,
// return and resume addresses, EWRAM and IWRAM addresses of game variables,
// offsets inside game records (written with a leading plus sign in comments)
// and cartridge offsets of game tables. Included through zan/release.h, or
// beside release_jp.h by tests that compare the two.
#pragma once
#include <cstdint>

namespace zan::rel_usa {

inline constexpr bool kJapanese = false;

// Versus play: the game's values the session reads.
inline constexpr uint32_t kVsScreenWord = 0x02029B80;       // u32
inline constexpr uint32_t kVsConnectingScreen = 0x08246C18;  // its value on the Multi-Player Connecting step
inline constexpr uint32_t kVsMenuCursor = 0x03000ED1;       // u8: 1 VS, 2 Exchange
inline constexpr uint32_t kVsLinkModeByte = 0x020012E0;     // u8
inline constexpr uint32_t kVsWorldWord = 0x02029BD0;        // u32
inline constexpr uint32_t kVsByteEf0 = 0x03000EF0;          // u8, logged as "ef0"
inline constexpr uint32_t kVsByte2830 = 0x02002830;         // u8, logged as "2830"
inline constexpr uint32_t kVsByte2836 = 0x02002836;         // u8, logged as "2836"
inline constexpr uint32_t kVsLinkStateByte = 0x03002A11;    // u8
inline constexpr uint32_t kVsPadRoutine = 0x08000A04;    // Thumb: the game's pad routine
inline constexpr uint32_t kVsPadCallSite = 0x08000618;   // return address of the counted pad read
inline constexpr const char* kVsPadHookMissing =
    "vs-net: the pad hook NOT installed (game.toml's [[mod_function_hook]] 0x08000A04?)\n";

// Current map number (u16), as an offset into EWRAM; reading it needs
// EWRAM longer than kMapNumberEwram + 1 bytes.
inline constexpr uint32_t kMapNumberEwram = 0x29D40;

// Battle maps: the guest addresses of the pointers to the game's two map
// arrays (BG0, then BG1 directly after it), and the game camera (s16
// pixels, x then y).
inline constexpr uint32_t kMapLayer0Pointer = 0x02026CA8;
inline constexpr uint32_t kMapLayer1Pointer = 0x02026CAC;
inline constexpr uint32_t kCameraX = 0x02026C78;
inline constexpr uint32_t kCameraY = 0x02026C7A;

// The raster-parameter routine (Thumb): r0 points at its parameter block,
// r1 at the per-line table it fills for the HBlank DMA.
inline constexpr uint32_t kRasterParamsRoutine = 0x0800CAEC;
// Cartridge word holding the guest address of the 256-entry wave table
// that routine reads.
inline constexpr uint32_t kWaveTablePointer = 0x08007F00;

// Fast loading: the A7 decoder (r0 stream, r1 dictionary, r2 length word or
// 0) and its output queue's count, base and limit words; the byte fill (r0
// destination, r1 length, r2 byte); the three memoised set-up routines and
// the return addresses of their known call sites (four words each: routine
// 0 composer, 1 grid, 2 units).
inline constexpr uint32_t kA7DecodeRoutine = 0x08004990;
inline constexpr uint32_t kA7QueueCount = 0x030029F0;
inline constexpr uint32_t kA7QueueBase = 0x030029F4;
inline constexpr uint32_t kA7QueueLimit = 0x030029F8;
inline constexpr uint32_t kByteFillRoutine = 0x08002F92;
inline constexpr uint32_t kMemoComposer = 0x080221B4;
inline constexpr uint32_t kMemoGrid = 0x0802714C;
inline constexpr uint32_t kMemoUnits = 0x0805D6E4;
inline constexpr uint32_t kMemoReturnSites[8] = {0x0804862C, 0x08048198, 0x08048552, 0x08048152,
                                                 0x08048658, 0x08047D0A, 0x08047D1C, 0x0805FE3A};

// Faster actions: the six routines run with the clock held, the two repeated
// calls (hook, resume and the routine whose r0 decides), the game byte that
// names the running step, the strike and spell entries and the sound
// driver's per-frame routine.
inline constexpr uint32_t kHeldRoutines[6] = {0x0802411C, 0x08024CA0, 0x0804C5D8, 0x080867BC, 0x0808CDE8, 0x0809B5AC};
inline constexpr uint32_t kQuickEnemyHook = 0x0806B7A2;
inline constexpr uint32_t kQuickEnemyResume = 0x0806B79C;
inline constexpr uint32_t kQuickEnemyWatch = 0x0806AA44;
inline constexpr uint32_t kFastWalkHook = 0x0806B7B2;
inline constexpr uint32_t kFastWalkResume = 0x0806B7AC;
inline constexpr uint32_t kFastWalkWatch = 0x08065B20;
inline constexpr uint32_t kQuickStepArgument = 0x0202A5B0;  // the r0 of both watched routines, and r2 on repeat
inline constexpr uint32_t kGameStepByte = 0x0202A82E;       // u8: 0x02 enemy, 0x15 walk, 0x24 spell
inline constexpr uint32_t kStrikeEntry = 0x08088E58;
inline constexpr uint32_t kSpellEntry = 0x0806B640;
inline constexpr uint32_t kSoundVSyncRoutine = 0x0815BE18;

// Sprite hooks. The four Thumb ALU instructions of the game's OBJ cull
// routine whose immediates set its accepted x and y range (the game's own
// values 32, 152, 16 and 192); the code generator reads them through the
// run-time override hook (cmake reads these four lines by name).
inline constexpr uint32_t kObjCullX0Pc = 0x08076874;
inline constexpr uint32_t kObjCullX1Pc = 0x08076878;
inline constexpr uint32_t kObjCullY0Pc = 0x08076884;
inline constexpr uint32_t kObjCullY1Pc = 0x0807688C;

// Weather: ten drop records of 20 bytes (+0 in use, +5 x, +7 y), the
// weather-on byte and the kind byte (3 snow, else rain), EWRAM offsets.
inline constexpr uint32_t kWeatherDropsEwram = 0x2A0FC;
inline constexpr uint32_t kWeatherDropSize = 20;
inline constexpr uint32_t kWeatherDropCount = 10;
inline constexpr uint32_t kWeatherOnEwram = 0x2A1C4;
inline constexpr uint32_t kWeatherKindEwram = 0x2A1C7;
// The weather's strength byte (1..10 while it runs) and its grade byte
// (0..2), EWRAM offsets.
inline constexpr uint32_t kWeatherCountEwram = 0x2A1C0;
inline constexpr uint32_t kWeatherGradeEwram = 0x2A1C6;
// The game's sky colour word (15-bit); a grey sky lets the weather darken
// the scene, EWRAM offset.
inline constexpr uint32_t kSkyColourEwram = 0x2400;
// The game's byte that is 1 while its mark is set (the scene capture's
// game mark), EWRAM offset.
inline constexpr uint32_t kGameMarkEwram = 0x13D0;

// The game's task list in IWRAM: 128 records of 32 bytes (+0 routine, 0 =
// free; +8, +10, +12 signed position terms; +28 screen x, +30 screen y),
// and the routine of the cursor task (Thumb, bit 0 set).
inline constexpr uint32_t kTaskListIwram = 0x4150;
inline constexpr uint32_t kTaskCount = 128;
inline constexpr uint32_t kTaskSize = 32;
inline constexpr uint32_t kCursorTaskRoutine = 0x08057AD5;

// Dialog boxes: EWRAM word holding a pointer to the box block, and the
// distance from that pointer to its four-byte descriptor (first column,
// width, middle row, height in tiles).
inline constexpr uint32_t kBoxBlockPointerEwram = 0x283C;
inline constexpr uint32_t kBoxDescriptorOffset = 0x1B93;

// Player actions: hooked routines (all Thumb).
inline constexpr uint32_t kNextUnitRoutine = 0x080745A4;       // the battle map's command input
inline constexpr uint32_t kStatusTaskRoutine = 0x0803A0D0;     // the status screen's task
inline constexpr uint32_t kDayPaletteRoutine = 0x080286EC;     // R0 = palette address
inline constexpr uint32_t kRosterTaskRoutine = 0x08034498;     // the roster status screen's task
inline constexpr uint32_t kProfileRoamRoutine = 0x08128D9C;    // the world map's roaming routine
inline constexpr uint32_t kProfileCommandRoutine = 0x08128220; // the world-map command menu
inline constexpr uint32_t kProfileCommandDrawRoutine = 0x08127F7C;
inline constexpr uint32_t kProfileSoundRoutine = 0x0814506C;   // R0 = sound number
inline constexpr uint32_t kProfileKeyReadRoutine = 0x0803AD4C; // the game's key reader
inline constexpr uint32_t kRMenuDrawRoutine = 0x080414C0;
inline constexpr uint32_t kRandomBattleRoutine = 0x08021A40;
inline constexpr uint32_t kDebugBattleMapRoutine = 0x08118B4C;
inline constexpr uint32_t kDebugSceneMapRoutine = 0x0811C77C;
inline constexpr uint32_t kMapLoadRoutine = 0x08021B68;
inline constexpr uint32_t kDebugSceneWalkRoutine = 0x0811978C;
inline constexpr uint32_t kPrepNaviRoutine = 0x0807EC78;
inline constexpr uint32_t kMessageWaitRoutine = 0x0801670C;    // waits for a message window
inline constexpr uint32_t kTextFetchRoutine = 0x08015D50;      // R2 text address, R3 length
inline constexpr uint32_t kPrepWarningRoutine = 0x08019088;

// Next unit and the battle cursor.
inline constexpr uint32_t kUnitCommandRoutine = 0x08074338;    // R0 = command
inline constexpr uint32_t kCommandReleaseRoutine = 0x0806D970; // R0 = 2 ends a held command
inline constexpr uint32_t kBattleControlPointer = 0x0202AB8C;  // word: the battle control record
inline constexpr uint32_t kControlBusy = 1854;                 // +u8, 0 idle
inline constexpr uint32_t kControlUnitIndex = 1855;            // +u8
inline constexpr uint32_t kControlSaved = 1856;                // +26 bytes
inline constexpr uint32_t kControlBlink = 1882;                // +u16
inline constexpr uint32_t kControlRefresh = 1884;              // +u8
inline constexpr uint32_t kBattleUnitTablePointer = 0x0202A238; // word: 26 slots of 208 bytes
inline constexpr uint32_t kBattleUnitSlotSize = 208;
inline constexpr uint32_t kBattleUnitX = 16;                   // +u16, pixels
inline constexpr uint32_t kBattleUnitY = 20;                   // +u16, pixels
inline constexpr uint32_t kBattleUnitMark = 101;               // +u8
inline constexpr uint32_t kBattleFlagsWord = 0x0202A900;       // bits 12 and 31 busy
inline constexpr uint32_t kCursorMode = 0x03000FD5;            // u8
inline constexpr uint32_t kCursorByte = 0x03000FD6;            // u8
inline constexpr uint32_t kCursorCellX = 0x03000FDC;           // u16
inline constexpr uint32_t kCursorCellY = 0x03000FE0;           // u16
inline constexpr uint32_t kShortcutCommands = 0x02001330;      // u8 first button, u8 second

// Navigation messages.
inline constexpr uint32_t kNaviFetchReturn = 0x0807F200;       // text fetch of the navi window
inline constexpr uint32_t kNaviWarningReturn = 0x0807F208;
inline constexpr uint32_t kMoveNaviPublishReturn = 0x08066B2C;
inline constexpr uint32_t kMoveNaviSkipReturn = 0x080662F4;
inline constexpr uint32_t kNaviWaitReturnA = 0x0807EF9C;
inline constexpr uint32_t kNaviWaitReturnB = 0x0807F20C;
inline constexpr uint32_t kShopConfirmReturn = 0x08133A10;
inline constexpr uint32_t kNaviRecordPointer = 0x0202B2A8;     // word
inline constexpr uint32_t kNaviBusy = 8274;                    // +u8
inline constexpr uint32_t kNaviShown = 8275;                   // +u8
inline constexpr uint32_t kNaviMode = 8292;                    // +u16
inline constexpr uint32_t kNaviKindByte = 0x020011D5;          // bit 2: kind 8
inline constexpr uint32_t kNaviEnableByte = 0x0200132F;        // bit 0
inline constexpr uint32_t kNaviText = 0x0875D99A;              // 16 bytes of cartridge text

// Map loads, the day palette.
inline constexpr uint32_t kMapLoadCalls[5] = {0x08047ABA, 0x08047BE8, 0x08047CB4, 0x08047D3C, 0x0811C780};
inline constexpr uint32_t kDayPaletteMap = 77;
inline constexpr uint32_t kMapPaletteTablePointer = 0x02029CC0; // word
inline constexpr uint32_t kMapPaletteBase = 0x085E710C;

// The drawn map's cell grid: 32 x 32 cells of 4 bytes.
inline constexpr uint32_t kMapCellGrid = 0x02016440;

// Map 84's built-in model: the EWRAM offset of the game pointer that tells
// the stairs variant from the regular record, and the length the EWRAM
// copy must exceed before the word is read (its last byte).
inline constexpr uint32_t kMap84StairsWordEwram = 0x26CA8;
inline constexpr uint32_t kMap84StairsWordLast = 0x26CAB;

// World-map automation and the status screens.
inline constexpr uint32_t kPlaceRecordPointer = 0x02029C5C;    // word
inline constexpr uint32_t kMenuSelection = 0x02029C54;         // u16
inline constexpr uint32_t kWorldTaskPointer = 0x02002B1C;      // word
// The world task record's fields (offsets): the status screen's switch
// halfword, shown unit record, its side entry, the roster order (unit
// numbers, 255 ends), the list position, the shown roster index, flag
// byte (0x20), sub-state and the byte cleared with it, the answered key
// and its valid halfword, the two list cursors of the key scripts, and
// the switch byte.
inline constexpr uint32_t kWorldTaskHalfSwitch = 0x5838;
inline constexpr uint32_t kWorldTaskShownUnit = 0x5854;
inline constexpr uint32_t kWorldTaskSideEntry = 0x5860;
inline constexpr uint32_t kWorldTaskRoster = 0x58FC;
inline constexpr uint32_t kWorldTaskListPosition = 0x5ECB;
inline constexpr uint32_t kWorldTaskUnitNumber = 0x5ED2;
inline constexpr uint32_t kWorldTaskFlags = 0x6194;
inline constexpr uint32_t kWorldTaskSubState = 0x61A4;
inline constexpr uint32_t kWorldTaskSubState2 = 0x61A5;
inline constexpr uint32_t kWorldTaskKeyAnswer = 0x61BC;
inline constexpr uint32_t kWorldTaskKeyValid = 0x61C0;
inline constexpr uint32_t kWorldTaskCursor[2] = {0x61CC, 0x61CE};
inline constexpr uint32_t kWorldTaskSwitchByte = 0x61D6;
inline constexpr uint32_t kArmyRecords = 0x02000030;           // 32 records of 104 bytes
inline constexpr uint32_t kUnitRecordSize = 104;
inline constexpr uint32_t kGroupRecords[2] = {0x02001420, 0x02001760};  // 8 records each
inline constexpr uint32_t kGroupSideEntries[2] = {0x02001AA0, 0x02001B80};  // 28 bytes each
inline constexpr uint32_t kGameKeys = 0x03000822;              // u16
inline constexpr uint32_t kPlaceLockA = 0x020012BE;            // u8
inline constexpr uint32_t kPlaceHere = 0x02001197;             // u8
inline constexpr uint32_t kShopOpenBytes = 0x0200119E;         // u8 per place
inline constexpr uint32_t kShopTableOffset = 0x62122A;         // cartridge offset, 44 bytes per place
inline constexpr uint32_t kMenuOpenRoutine = 0x08002D38;
inline constexpr uint32_t kMenuOpenedRoutine = 0x08002E7C;
inline constexpr uint32_t kKeyScriptSitesA[2] = {0x08032A5A, 0x0802BEAC};
inline constexpr uint32_t kKeyScriptSitesB[2] = {0x08035F9C, 0x08034068};
inline constexpr uint32_t kRMenuSkip = 0x0804096C;
inline constexpr uint32_t kRosterRedrawA = 0x0802A7A0;
inline constexpr uint32_t kRosterRedrawB = 0x0803A964;

// The ghost unit.
inline constexpr uint32_t kGhostFlipRoutine = 0x080676EC;
inline constexpr uint32_t kGhostDrawRoutine = 0x0805A77C;
inline constexpr uint32_t kBlendControlCopy = 0x03000E1A;      // u16
inline constexpr uint32_t kBlendCoefficientsCopy = 0x03000E1C; // u16

// Cutscene staging. Hooked routines (Thumb): the walker-blob routine, the
// walk-in occlusion routine in IWRAM, the cutscene script-step routine (r0:
// the thread context, +0 u16 step, +16 u32 script base) and the scenery
// mover routine (r1: its state halfword, r2: the mover record).
inline constexpr uint32_t kWalkerBlobRoutine = 0x080598DC;
inline constexpr uint32_t kWalkInOcclusionRoutine = 0x03005DE0;
inline constexpr uint32_t kScriptStepRoutine = 0x0811A248;
inline constexpr uint32_t kGullMoverRoutine = 0x08124B94;
// The cutscene scripts the staging rules rewrite (their steps are offsets
// from these bases).
inline constexpr uint32_t kScriptMap16 = 0x08774B75;
inline constexpr uint32_t kScriptMap2 = 0x08772662;
inline constexpr uint32_t kScriptMap89 = 0x0876FFA0;
inline constexpr uint32_t kScriptMap58 = 0x08772304;
inline constexpr uint32_t kScriptArchers = 0x0876F78C;  // maps 97, 98 and 100
// Game data the staging reads and writes: the object list pointer (26
// records of 208 bytes), the route record pointer (its +24 points at the
// route), the byte whose bit 2 the quay rule sets, the game's BLDCNT and
// BLDALPHA shadows. The map number is kMapNumberEwram, the camera value
// kCameraY, the tasks the first 26 of kTaskListIwram.
inline constexpr uint32_t kObjectListPointer = 0x0202A238;
inline constexpr uint32_t kObjectCount = 26;
inline constexpr uint32_t kObjectSize = 208;
inline constexpr uint32_t kRouteRecordPointer = 0x02029AC4;
inline constexpr uint32_t kQuayFlagByte = 0x020011EE;
inline constexpr uint32_t kBldcntShadow = 0x03000E1A;
inline constexpr uint32_t kBldalphaShadow = 0x03000E1C;
// EWRAM the game leaves empty: six 128-byte archer slots, one 16-byte slot,
// four 256-byte snippet slots and the actor fade table with its marker.
inline constexpr uint32_t kArcherSlots = 0x0203F000;
inline constexpr uint32_t kSoldierSlot = 0x0203F400;
inline constexpr uint32_t kSnippetSlots = 0x0203F600;
inline constexpr uint32_t kFadeTable = 0x0203FE00;
inline constexpr uint32_t kFadeMarker = 0x0203FEFF;

// HD instruments: the wave headers of the game samples the built-in sample
// map lists, row by row, and the song header each row is for (0 = every
// song); the song headers of the built-in PSG map's songs, in its order.
inline constexpr uint32_t kHdSampleWaves[21] = {
    0x0816987C, 0x08168974, 0x0816987C, 0x08171D58,
    0x08171D58, 0x08171D58, 0x08171D58, 0x08171D58,
    0x0816B198, 0x0816B198, 0x08171D58, 0x081753B4,
    0x08176318, 0x081792FC, 0x0817C848, 0x0818B914,
    0x0817F87C, 0x08192084, 0x08194994, 0x0818EF70,
    0x08190C54,
};
inline constexpr uint32_t kHdSampleSongs[21] = {
    0x00000000, 0x00000000, 0x0823E048, 0x08245BD0,
    0x08240150, 0x0823AD90, 0x08243918, 0x08244584,
    0x08240150, 0x00000000, 0x00000000, 0x00000000,
    0x00000000, 0x00000000, 0x00000000, 0x00000000,
    0x00000000, 0x00000000, 0x00000000, 0x00000000,
    0x00000000,
};
inline constexpr uint32_t kHdPsgSongs[32] = {
    0x08238980, 0x0823B288, 0x08239904, 0x08244584,
    0x0823B05C, 0x08240150, 0x08236530, 0x0823746C,
    0x08238034, 0x08238F78, 0x08239FB8, 0x0823B7F4,
    0x0823F3CC, 0x0823AD90, 0x0823C020, 0x0823C560,
    0x0823CD7C, 0x0823D1BC, 0x0823D7D0, 0x0823E048,
    0x0823ECD4, 0x0823EEEC, 0x0823F840, 0x08242020,
    0x08242C08, 0x08243918, 0x08245BD0, 0x082464F8,
    0x08246858, 0x08246B08, 0x0823B444, 0x0823B584,
};

// Sound placement: EWRAM offset of the word holding the unit record of the
// battle's pending action.
inline constexpr uint32_t kPendingActionUnitEwram = 0x28960;

// Rumble: the song-start routine (Thumb); its R0 low half is the song id.
inline constexpr uint32_t kSongStartRoutine = 0x0815C4E8;

// The final boss test: EWRAM longer than kBossTestEwramSize bytes, the map
// number 57, the halfword at kBossHalfEwram 179 and the byte at kBossByteEwram 1.
inline constexpr uint32_t kBossTestEwramSize = 0x29D41;
inline constexpr uint32_t kBossHalfEwram = 0x13BE;
inline constexpr uint32_t kBossByteEwram = 0x13D0;

// Hit rumble: roster slot 0's current HP (u16, max HP follows) as an EWRAM
// offset, the EWRAM size it needs (more than), and slot 0's unit record.
inline constexpr uint32_t kRosterHpEwram = 0x1460;
inline constexpr uint32_t kHitRumbleEwramSize = 0x1A9F;
inline constexpr uint32_t kRosterRecord0 = 0x02001420;

// Stick cursor: the four hooked routines (Thumb), the return addresses and
// arguments that mark the calls it takes over, and the game's cursor state.
inline constexpr uint32_t kStickTaskRoutine = 0x08056E90;
inline constexpr uint32_t kCursorHandRoutine = 0x08002394;
inline constexpr uint32_t kCursorPiecesRoutine = 0x0807696C;
inline constexpr uint32_t kWorldPointerRoutine = 0x08128D9C;
inline constexpr uint32_t kCursorPiecesReturn = 0x08057901;
inline constexpr uint32_t kCursorPiecesR0 = 0x08057AD5;
inline constexpr uint32_t kCursorPiecesR1 = 0x03000FA0;
inline constexpr uint32_t kCursorHandReturn = 0x08057875;
inline constexpr uint32_t kStickCellX = 0x03000FDC;
inline constexpr uint32_t kStickCellY = 0x03000FE0;
inline constexpr uint32_t kCursorPrevCellX = 0x03000FE4;
inline constexpr uint32_t kCursorPrevCellY = 0x03000FE8;
inline constexpr uint32_t kCursorHeldKeys = 0x03000FD0;
inline constexpr uint32_t kCursorModeByte = 0x03000FD5;
inline constexpr uint32_t kCursorLockByte = 0x03000FD6;
inline constexpr uint32_t kCursorViewByte = 0x03000FF1;
inline constexpr uint32_t kCursorStayInCellByte = 0x03001035;
inline constexpr uint32_t kMapHeaderWord = 0x02029CC0;
inline constexpr uint32_t kCellTableWord = 0x02029CCC;
inline constexpr uint32_t kWorldPointerObjectWord = 0x02029C5C;
inline constexpr uint32_t kWorldPointerKeys = 0x03000820;

// Auto-win: the battle task routine and the side-defeated check (Thumb),
// the task object (R0 on entry) and the task's state bytes and stacks.
inline constexpr uint32_t kBattleTaskRoutine = 0x08060E54;
inline constexpr uint32_t kSideDefeatedRoutine = 0x0801FBAC;
inline constexpr uint32_t kBattleTaskObject = 0x0202A5B0;
inline constexpr uint32_t kBattleTaskState = 0x0202A82E;
inline constexpr uint32_t kBattleTaskValue = 0x0202A81C;
inline constexpr uint32_t kBattleStackACount = 0x0202A81D;
inline constexpr uint32_t kBattleStackA = 0x0202A81E;
inline constexpr uint32_t kBattleStackBCount = 0x0202A82F;
inline constexpr uint32_t kBattleStackB = 0x0202A830;
inline constexpr uint32_t kOutcomeRoutineIdByte = 0x020012E0;

// Focus camera: EWRAM offsets of the battle unit table pointer, the 32 x 32
// map cells (4 bytes each), the class table base pointer, the game camera's
// cell X, Y and scroll SX, SY (s16 each), and the scripted wait fade's
// script word with its value and its counters n and m.
inline constexpr uint32_t kFocusUnitTableEwram = 0x2A238;
inline constexpr uint32_t kFocusMapCellsEwram = 0x16440;
// The map's terrain-record table address (u32), EWRAM offset.
inline constexpr uint32_t kTerrainTableEwram = 0x42E4;
inline constexpr uint32_t kFocusClassBaseEwram = 0x26F08;
inline constexpr uint32_t kFocusCameraXEwram = 0x29D42;
inline constexpr uint32_t kFocusCameraYEwram = 0x29D44;
inline constexpr uint32_t kFocusCameraScrollXEwram = 0x26C78;
inline constexpr uint32_t kFocusCameraScrollYEwram = 0x26C7A;
inline constexpr uint32_t kFocusWaitScriptEwram = 0x28EE0;
inline constexpr uint32_t kFocusWaitScriptValue = 0x08771A20;
inline constexpr uint32_t kFocusWaitCountEwram = 0x28ED0;
inline constexpr uint32_t kFocusWaitStepEwram = 0x28ED2;

// Scene pixels: the pointer to the map's tile-to-terrain table (a ROM
// address), the terrain kind bytes of the terrain records (cartridge
// offset, one every 32 bytes: 2 water), the game's own BG palette buffer
// (EWRAM offset of entry 0, and the length the EWRAM copy must exceed to
// hold it), and the pointer to the BG map buffer (0xC000 bytes).
inline constexpr uint32_t kTerrainTablePointerEwram = 0x42E4;
inline constexpr uint32_t kTerrainKindRom = 0x61CA5C;
inline constexpr uint32_t kBgPaletteBufferEwram = 0x2D90C;
inline constexpr uint32_t kBgPaletteBufferEnd = 0x2DB0C;
inline constexpr uint32_t kBgMapPointerEwram = 0x26CA8;

// The sprite side of the scene build: the task routine (Thumb) whose tasks
// are extra figures standing on the map, the drawn map's cell table as an
// EWRAM offset (4 bytes a cell: tile byte, height, flags), and the
// cartridge offset of the terrain records' mark byte (+ 32 x record id).
inline constexpr uint32_t kExtraFigureRoutine = 0x0805AD9D;
inline constexpr uint32_t kMapCellTableOffset = 0x16440;
inline constexpr uint32_t kTerrainRecordMarkOffset = 0x61CA5D;
// Offsets derived from the map-cell table: one past its last cell, byte 1
// (height) and byte 2 (flags) of cell (0, 0), and byte 1 of the cell left of
// column 0 (a running index stepping 4 bytes a column starts there).
inline constexpr uint32_t kMapCellTableEnd = kMapCellTableOffset + 0x1000;
inline constexpr uint32_t kMapCellHeightOffset = kMapCellTableOffset + 1;
inline constexpr uint32_t kMapCellFlagsOffset = kMapCellTableOffset + 2;
inline constexpr uint32_t kMapCellLeftHeightOffset = kMapCellTableOffset + 1 - 4;
// The game byte (EWRAM offset) that is 1..4 while map 77 shows the evening room.
inline constexpr uint32_t kEveningRoomByteEwram = 0x21BC;

// Developer probes: the game's palette buffer (BG rows of 32 bytes) and the
// game camera's target (s16 x, y), EWRAM offsets; the terrain records in
// the cartridge (89 of 32 bytes; bytes 22..27 are six signed values) and
// the game's routines that read them (Thumb entries, sorted, so the probe
// bisects the list).
inline constexpr uint32_t kPaletteBufferEwram = 0x2D90C;
inline constexpr uint32_t kCameraTargetXEwram = 0x26C80;
inline constexpr uint32_t kCameraTargetYEwram = 0x26C82;
inline constexpr uint32_t kTerrainRecordsRom = 0x0861CA5C;
inline constexpr uint32_t kTerrainRecordCount = 89;
inline constexpr bool kTerrainAccessorsSorted = true;
inline constexpr uint32_t kTerrainAccessors[68] = {
    0x0804BFC8, 0x0804C0D6, 0x0804C432, 0x0804C4FA, 0x0804C59A, 0x0804CC6C, 0x0804D58C, 0x0804DD3A, 0x08058620,
    0x08058C4C, 0x08059AC2, 0x08059BA2, 0x08059D06, 0x0805AFAC, 0x0805B436, 0x0805BFC2, 0x0805F8B2, 0x0805F9D6,
    0x08064248, 0x0806598E, 0x08065A74, 0x0806C9EA, 0x0806D3E6, 0x0806DB42, 0x0806F868, 0x0807226A, 0x0807595A,
    0x0807BA0E, 0x08084144, 0x0808431C, 0x08084426, 0x080846EA, 0x08084D7A, 0x08084DE2, 0x080858E2, 0x08085C50,
    0x08085E9E, 0x08089164, 0x0808926C, 0x0808A5D8, 0x0808A872, 0x0808A932, 0x0808CB12, 0x0808CB9A, 0x0808CBF0,
    0x0808D55E, 0x0808D756, 0x0808E6C8, 0x0808E712, 0x0808F2F4, 0x0809763E, 0x08099CC6, 0x08099DF2, 0x0809D278,
    0x0809F3FC, 0x080A5BE0, 0x080A71EA, 0x080A7634, 0x080AEA4C, 0x080B09A6, 0x080B2AB8, 0x0811E228, 0x0813BA60,
    0x0813CA70, 0x0813CBE0, 0x0813D4BC, 0x0813DBEE, 0x0813DC92};

// Unit records and the game-state readers.
inline constexpr uint32_t kUnitBattleRoster = 0x02001420;  // 16 unit records
inline constexpr uint32_t kUnitSideTable = 0x02001AA0;  // 16 side entries of 28 bytes
inline constexpr uint32_t kUniqueBattleBank = 0x02001C60;  // unique items, 28 bytes each
inline constexpr uint32_t kUnitArmyRoster = 0x02000030;  // 32 unit records
inline constexpr uint32_t kUniqueArmyBank = 0x02000D30;  // unique items, 28 bytes each
inline constexpr uint32_t kStateModeByte = 0x03000FD5;  // u8, 1 while the map cursor is up
inline constexpr uint32_t kStateCursorAuxByte = 0x03000FF1;  // u8
inline constexpr uint32_t kStateTaskList = 0x03004150;  // 128 tasks of 32 bytes
inline constexpr uint32_t kStateCursorRoutine = 0x08057AD5;  // routine word of the cursor task
inline constexpr uint32_t kStateBattleFlag = 0x020013D0;  // u8
inline constexpr uint32_t kStateMapId = 0x02029D40;  // u16
inline constexpr uint32_t kStateActionBlock = 0x02029D80;  // 0x1C4 bytes
inline constexpr uint32_t kStateBattleTablePointer = 0x0202A238;  // word: 26 entries of 208 bytes
inline constexpr uint32_t kStateActingEntryPointer = 0x0202A5F0;  // word
inline constexpr uint32_t kStatePrepByte = 0x0202A81A;  // u8, 0 while preparing
inline constexpr uint32_t kStateCommandByte = 0x0202A82E;  // u8
inline constexpr uint32_t kStateAiByte = 0x0202A903;  // u8, bit 7
inline constexpr uint32_t kStateActionPointer = 0x0202AFCC;  // word
inline constexpr uint32_t kStateActionRunning = 0x0202B26F;  // u8
inline constexpr uint32_t kStateBlowPair = 0x0202B710;  // actor word, target word
inline constexpr uint32_t kStatePickPair = 0x0203C734;  // actor word, target word
inline constexpr uint32_t kTalentTable = 0x0861A8F0;  // cartridge: 127 rows of 64 bytes
inline constexpr uint32_t kClassTable = 0x08615228;  // cartridge: 88-byte rows by class

// The sound driver's track-jump routine (Thumb) and the song jump whose
// held note is released there.
inline constexpr uint32_t kTrackJumpRoutine = 0x0815BC94;
inline constexpr uint32_t kSongTieJump = 0x0823B27F;

// Game text and the game-data tables (cartridge), the list menu, money and
// the learning gate (EWRAM). A release without a table has 0 there.
inline constexpr uint32_t kNameTable = 0x08623678;        // 489 pointers to 0xFF-ended names
inline constexpr uint32_t kNameInsertTable = 0;           // none
inline constexpr uint32_t kGameTextTable = 0x0874B6DC;    // ids 0..511, halfword offsets
inline constexpr uint32_t kGameTextTable2 = 0x0875976C;   // ids 512 and up
inline constexpr uint32_t kSpecialTextTable = 0x0875D99A;
inline constexpr uint32_t kSubTextTable = 0x086254D8;     // pointers to 0xFF-ended texts
inline constexpr uint32_t kNamePlateRecords = 0x0860D088; // 256 records of 4 bytes
inline constexpr uint32_t kNamePlateTiles = 0x086A2AB0;
inline constexpr uint32_t kItemTable = 0x08616F60;        // 36-byte rows
inline constexpr uint32_t kStripPalette = 0x0861DFE8;     // 16 colours
inline constexpr uint32_t kStripTiles[12] = {0x086FCD51, 0x086FCD71, 0x086FCD92, 0x086FCDB2,
                                             0x086FCDD3, 0x086FCDF3, 0x086FCE14, 0x086FCE34,
                                             0x086B7834, 0x086B7855, 0x086B7875, 0x086B7896};
inline constexpr uint32_t kListMenuPointer = 0x02029CAC;  // word
inline constexpr uint32_t kPartyMoney = 0x02001184;       // u32
inline constexpr uint32_t kLearnGateByte = 0x020012E0;    // u8

// Unit sheets: the item, support and chance rules, the sheet decoding and
// its help text.
inline constexpr uint32_t kFormTable = 0x0861C8C4;           // cartridge: 8-byte form entries
inline constexpr uint32_t kMapFlagByte = 0x020011F0;         // u8, the byte before it too
inline constexpr uint32_t kFormFlagIwram = 0x03001029;       // u8
inline constexpr uint32_t kActorLinkWord = 0x0202A750;       // word -> word -> unit record
inline constexpr uint32_t kChanceGateByte = 0x020013BC;      // u8
inline constexpr uint32_t kSpeedTable = 0x085F5EC4;          // cartridge: u32 per agility + 80
inline constexpr uint32_t kCharacterTable = 0x086148A2;      // cartridge: 20-byte rows
inline constexpr uint32_t kPortraitTable = 0x08613C5C;       // cartridge: 20-byte rows
inline constexpr uint32_t kDefenceFlagByte = 0x02001244;     // u8
inline constexpr uint32_t kSupportSwitchByte = 0x020011CC;   // u8, bit 0
inline constexpr uint32_t kSupportSuppressByte = 0x020021C4; // u8
inline constexpr uint32_t kPortraitVariants = 0x0200122C;    // u8 per character
inline constexpr uint32_t kPortraitModeByte = 0x020012E0;    // u8
inline constexpr uint32_t kPortraitSideByte = 0x020011CE;    // u8, bit 4
inline constexpr uint32_t kStatusScreenPointer = 0x02002B1C; // word
inline constexpr uint32_t kStatusScreenShift = 0x0;          // subtracted from every field offset
inline constexpr uint32_t kCommandMenuPointer = 0x0202B26C;  // word
inline constexpr uint32_t kCommandMenuShift = 0x0;           // subtracted from every field offset
inline constexpr uint32_t kMonthByte = 0x0200118B;           // u8, the day byte follows
inline constexpr uint32_t kMonthLengths = 0x0861C8B4;        // cartridge: L[1..15]
inline constexpr int kHyphenCode = 76;
inline constexpr uint32_t kGrowthNameRows = 0x00000000;      // name rows of 16 bytes (0: none)
inline constexpr uint32_t kGrowthSignRows = 0x00000000;      // name rows of 16 bytes (0: none)

// The unit page header's cartridge tables, and the unit sheet's EWRAM words:
// the game's highlighted-unit pointer and the raw fields the sheet probe
// prints (blow pair, computer's pick pair, action block words, the result
// list's count, then entry, flags and number of its first result, the
// battle byte).
inline constexpr uint32_t kElementEmblems = 0x0860DD2C;     // u16 first tile per element
inline constexpr uint32_t kSupportPalettes = 0x086BD88C;    // 4-bit entries from strip tile 314
inline constexpr uint32_t kLandIcons = 0x086BF004, kLandIconPalettes = 0x086BEFEC;
inline constexpr uint32_t kWaterIcons = 0x086BED28, kWaterIconPalettes = 0x086BED1C;
inline constexpr uint32_t kHighlightedUnit = 0x02028960;    // word
inline constexpr uint32_t kProbeBlowPair = 0x0202B710, kProbePickPair = 0x0203C734;
inline constexpr uint32_t kProbeActionBlock = 0x02029D80, kProbeTargetCount = 0x02029DA0, kProbeFirstTarget = 0x02029DA8;
inline constexpr uint32_t kProbeResults = 0x02029EC0, kProbeBattleByte = 0x020013D0;

// The in-game menu's art (A7 archives and colour blocks in the cartridge),
// the raw cursor and arrow tiles it draws straight from the image, the
// shortest image that holds all of it, the font, and the game's option
// table and option texts. A release without a field has 0 there.
inline constexpr uint32_t kArtWindowTiles = 0x086B75B4;
inline constexpr uint32_t kArtOptionTab = 0x086BBB2C;
inline constexpr uint32_t kArtRosterIcons = 0x086DCE04;
inline constexpr uint32_t kArtBarIcons = 0x086DA2E4;
inline constexpr uint32_t kArtBusyTiles = 0x086DB348;
inline constexpr uint32_t kArtPalettes = 0x0861DF68;         // 256 colours
inline constexpr uint32_t kArtIconPalettes = 0x0861E288;     // 256 colours, the cursor's 16 first
inline constexpr uint32_t kArtIconPaletteNumbers = 0x086DA298;  // 76 bytes
inline constexpr uint32_t kArtIconNumbersEnd = 0x6DA2E4;     // image length that holds those bytes (0: always)
inline constexpr uint32_t kArtHandLeft = 0x086D7F61;
inline constexpr uint32_t kArtHandRight = 0x086D7F81;
inline constexpr uint32_t kArtArrow = 0x086D7FC2;
inline constexpr uint32_t kArtMinimumImage = 0x6D7FE2;
inline constexpr uint32_t kFontGlyphs = 0x0815DEC4;          // 64 bytes a glyph
inline constexpr uint32_t kFontWidths = 0x0815DE6C;          // a byte a glyph
inline constexpr uint32_t kOptionTable = 0x0860D3D0;         // 12 records of 8 bytes, value count at +5
inline constexpr uint32_t kOptionNames = 0x0875F238;         // script texts after 0x11 0x00
inline constexpr uint32_t kOptionHelps = 0x0875F4B6;         // script texts after 0x21 0x00
inline constexpr uint32_t kOptionNamesM7 = 0;                // none
inline constexpr uint32_t kOptionHelpsM7 = 0;                // none

// The warp camera's trace: entries of the game's strike, spell and cast
// routines (generated function PCs).
inline constexpr uint32_t kStrikeRoutine = 0x08088912;
inline constexpr uint32_t kSpellRoutine = 0x080AC608;
inline constexpr uint32_t kCastRoutine = 0x080AC5C8;

// Page painter: the common page art (four A7 archives laid from tiles 0, 9,
// 250 and 314, two blocks of 16 palettes), the amount badge, the tile
// palette tables, the portraits and the item icons (the proportional font is
// the menu art's, above).
inline constexpr uint32_t kSheetArtArchives[4] = {0x086B75B4, 0x086FCD38, 0x086BC3D8, 0x086BD8C0};
inline constexpr uint32_t kSheetPalettes1 = 0x0861DF68;     // 16 x 16 BGR555
inline constexpr uint32_t kSheetPalettes2 = 0x0861E288;     // 16 x 16 BGR555
inline constexpr uint32_t kAmountBadgeArchive = 0x0870A3E7; // entries 8 and 9
inline constexpr uint32_t kKindIconPalettes = 0x086BC3B4;   // 4-bit entries from art tile 250
inline constexpr uint32_t kGaugePalettes = 0x086B7534;      // 4-bit entries by art tile
inline constexpr uint32_t kPortraits18 = 0x086C052C;        // 18 entries a portrait
inline constexpr uint32_t kPortraits15 = 0x086E3F3C;        // 15 entries a portrait
inline constexpr uint32_t kPortraitPalettes = 0x0861EA28;   // 32 bytes each
inline constexpr uint32_t kItemIconTable = 0x08724208;      // u16 offset, then palette bytes

// The menu's game bridge: the routine that starts the OPTION screen, the one
// that screen polls (answer in r0), the short routine that flips bit 0 of
// the menu-sound byte, the sound driver's SoundMain (all Thumb); the byte it
// flips, the sound-effect routine (r0 = sound), the song start (r0 = song),
// the word pointing to the record holding the option block's second copy
// (+0x1194; the block is kGameOptionBlock) and the word holding SoundInfo's address.
inline constexpr uint32_t kOptionInitRoutine = 0x0801C970;
inline constexpr uint32_t kOptionPollRoutine = 0x0801D9C0;
inline constexpr uint32_t kMenuSoundRoutine = 0x080020B8;
inline constexpr uint32_t kSoundMainRoutine = 0x0815B838;
inline constexpr uint32_t kMenuSoundFlipByte = 0x030032B8;
inline constexpr uint32_t kSoundEffectRoutine = 0x0814506C;
inline constexpr uint32_t kSongNumStartRoutine = 0x0815C4E8;
inline constexpr uint32_t kOptionCopyRecordPtr = 0x02028950;
inline constexpr uint32_t kOptionCopyOffset = 0x1194;
inline constexpr uint32_t kSoundInfoPtr = 0x03007FF0;

// Numbered states, the computer's army and the vs-bot.
// The caption: the first roster record's level byte and name field (EWRAM
// offsets; the map is kMapNumberEwram).
inline constexpr uint32_t kCaptionLevelEwram = 0x1472;
inline constexpr uint32_t kCaptionNameEwram = 0x1450;  // 16 bytes, 0xFF ends it
// Army: the versus battle byte (4 while a versus battle runs), the side
// flags bytes ("f7" bit 7 of the first, "f20" bit 4 of the second), the
// roster of 16 unit records and the side table of 16 records of 28 bytes.
inline constexpr uint32_t kArmyBattleByte = 0x020012E0;
inline constexpr uint32_t kArmyFlags7 = 0x020011CC;
inline constexpr uint32_t kArmyFlags20 = 0x020011CE;
inline constexpr uint32_t kArmyRoster = 0x02001420;
inline constexpr uint32_t kArmySideTable = 0x02001AA0;
// The menu-state bytes of the state line and the vs-bot.
inline constexpr uint32_t kArmyPrep = 0x0202A81A;
inline constexpr uint32_t kArmyPhase = 0x0202A81C;
inline constexpr uint32_t kArmyStack = 0x0202A81D;  // four bytes
inline constexpr uint32_t kArmySub = 0x0202A82E;    // two bytes
inline constexpr uint32_t kArmyCur = 0x03000FD5;
inline constexpr uint32_t kArmyListColumn = 0x02037B6C;
inline constexpr uint32_t kArmyListRow = 0x02037B6E;
// The side routine (Thumb) whose answer 1 means "computer", and the turn
// routine (Thumb); the return addresses of the side routine's turn and
// picker call sites.
inline constexpr uint32_t kArmySideRoutine = 0x08142FAC;
inline constexpr uint32_t kArmyForkRoutine = 0x0806D924;
inline constexpr uint32_t kArmyTurnSites[2] = {0x0806AE6C, 0x0806AE84};
inline constexpr uint32_t kArmyPickerSites[3] = {0x08097122, 0x08097234, 0x08097246};
// Vs-bot: the map cursor (u16 each), the deploy list (32 bytes), the Yes/No
// box's cursor and state, the cell table's address word, the link menu's
// word and byte with the word's value on the rules screen.
inline constexpr uint32_t kBotCursorColumn = 0x03000FDC;
inline constexpr uint32_t kBotCursorRow = 0x03000FE0;
inline constexpr uint32_t kBotDeployList = 0x02037B40;
inline constexpr uint32_t kBotBoxCursor = 0x020376BE;
inline constexpr uint32_t kBotBoxState = 0x020376BF;
inline constexpr uint32_t kBotCellTable = 0x02029CCC;
inline constexpr uint32_t kBotLinkMenuWord = 0x02029BD0;
inline constexpr uint32_t kBotLinkMenuByte = 0x02029BD4;
inline constexpr uint32_t kBotRulesScreen = 0x08246D50;
inline constexpr uint32_t kBotEf0 = 0x03000EF0;

// Unit list and shop page: the list art, the game state the list reads and
// the shop-buy automation's routines.
inline constexpr uint32_t kListArtArchiveA = 0x086B75B4;
inline constexpr uint32_t kListArtArchiveB = 0x086BCA6C;
inline constexpr uint32_t kListArtArchiveC = 0x086D80C4;
inline constexpr uint32_t kListArtPalettes = 0x0861DF68;       // 16 x 16 BGR555
inline constexpr uint32_t kListModeByte = 0x03000FD5;          // u8
inline constexpr uint32_t kListTargetX = 0x03000FDC;           // u16
inline constexpr uint32_t kListTargetY = 0x03000FE0;           // u16
inline constexpr uint32_t kListHighlightWord = 0x02028960;     // u32
inline constexpr uint32_t kListCommandByte = 0x0202A82E;       // u8
inline constexpr uint32_t kListBattleTablePointer = 0x0202A238;  // word
inline constexpr uint32_t kListActingEntryPointer = 0x0202A5F0;  // word
inline constexpr uint32_t kListBattleRoster = 0x02001420;      // 16 records
inline constexpr uint32_t kListSideTable = 0x02001AA0;         // 16 entries of 28 bytes
inline constexpr uint32_t kListArmyRoster = 0x02000030;        // 32 records
inline constexpr uint32_t kShopBuyListMenuPointer = 0x02029CAC;  // word
inline constexpr uint32_t kShopBuyTaskRoutine = 0x08132444;    // Thumb
inline constexpr uint32_t kShopBuyTailRoutine = 0x081300E0;    // Thumb
inline constexpr uint32_t kShopBuyCancelledRoutine = 0x080197C0;  // Thumb
inline constexpr uint32_t kShopBuyCancelledCaller = 0x08133A26;
inline constexpr uint32_t kShopBuyTailFirst = 0x0813A6B0;
inline constexpr uint32_t kShopBuyTailSecond = 0x08131EF4;

// The in-game menu's text path (the font's codes: line break, space, the
// first of the menu's own symbols), the game's option block in EWRAM with
// its flag byte (options 3 to 7, block byte 3) and the release title the
// Game dialog names. The hand and arrow tiles are kArtHand* and kArtArrow
// above.
inline constexpr uint16_t kMenuLineBreakCode = 136;
inline constexpr uint16_t kMenuSpaceCode = 137;
inline constexpr uint16_t kMenuSymbolCodeFirst = 224;
inline constexpr uint32_t kGameOptionBlock = 0x0200132C;
inline constexpr uint32_t kGameOptionFlagByte = 0x0200132F;
inline constexpr const char* kReleaseTitle = "Orvanne: The Ashgrove";

// Versus session: the routine the Multi-Player menu calls on its Connecting
// step and where it is called from (this release: the Exchange's call),
// and whether a frame's Connecting check starts a VS session.
inline constexpr uint32_t kVsConnectingRoutine = 0x0800601C;
inline constexpr uint32_t kVsConnectingVsCall = 0;  // none: the frame check starts a VS session
inline constexpr uint32_t kVsConnectingExchangeCall = 0x0814FB2C;
inline constexpr bool kVsFrameStartCheck = true;

// The sheet page's emblem cells and the comparison's count badge: the status
// icon archive (icon n is entries 2n and 2n + 1) with its palette bytes (the
// high nibble of one byte an entry), and the badge's digit tiles.
inline constexpr uint32_t kStatusIconArchive = 0x086D6B7C;
inline constexpr uint32_t kStatusIconPalettes = 0x086D6B34;
inline constexpr uint32_t kCountBadgeArchive = 0x086B904C;

}  // namespace zan::rel_usa
