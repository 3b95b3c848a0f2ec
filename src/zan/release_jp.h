// Guest constants of the Japanese release, the same names as release_usa.h
// with this release's values. Included through zan/release.h, or beside
// release_usa.h by tests that compare the two.
#pragma once
#include <cstdint>

namespace zan::rel_jp {

inline constexpr bool kJapanese = true;

// Versus play: the game's values the session reads.
inline constexpr uint32_t kVsScreenWord = 0x0202A520;
inline constexpr uint32_t kVsConnectingScreen = 0x0824998C;
inline constexpr uint32_t kVsMenuCursor = 0x03000A61;
inline constexpr uint32_t kVsLinkModeByte = 0x020019C0;
inline constexpr uint32_t kVsWorldWord = 0x0202A570;
inline constexpr uint32_t kVsByteEf0 = 0x03000A80;
inline constexpr uint32_t kVsByte2830 = 0x02000440;
inline constexpr uint32_t kVsByte2836 = 0x02000446;
inline constexpr uint32_t kVsLinkStateByte = 0x030025A1;
inline constexpr uint32_t kVsPadRoutine = 0x08000A18;    // Thumb: the game's pad routine
inline constexpr uint32_t kVsPadCallSite = 0x08000618;   // return address of the counted pad read
inline constexpr const char* kVsPadHookMissing =
    "vs-net: the pad hook NOT installed (game.toml's [[mod_function_hook]] 0x08000A18?)\n";

// The current map number (u16) as an offset into EWRAM.
inline constexpr uint32_t kMapNumberEwram = 0x2A700;

// Battle maps: the map-array pointers and the game camera.
inline constexpr uint32_t kMapLayer0Pointer = 0x02026C28;
inline constexpr uint32_t kMapLayer1Pointer = 0x02026C2C;
inline constexpr uint32_t kCameraX = 0x02026BF8;
inline constexpr uint32_t kCameraY = 0x02026BFA;

// The scene strip.
inline constexpr uint32_t kRasterParamsRoutine = 0x0800CDE4;
inline constexpr uint32_t kWaveTablePointer = 0x080080DC;

// Fast loading: the A7 decoder (r0 stream, r1 dictionary, r2 length word or
// 0) and its output queue's count, base and limit words; the byte fill (r0
// destination, r1 length, r2 byte); the three memoised set-up routines and
// the return addresses of their known call sites (four words each: routine
// 0 composer, 1 grid, 2 units).
inline constexpr uint32_t kA7DecodeRoutine = 0x080049BC;
inline constexpr uint32_t kA7QueueCount = 0x03002580;
inline constexpr uint32_t kA7QueueBase = 0x03002584;
inline constexpr uint32_t kA7QueueLimit = 0x03002588;
inline constexpr uint32_t kByteFillRoutine = 0x08002FE6;
inline constexpr uint32_t kMemoComposer = 0x080221EC;
inline constexpr uint32_t kMemoGrid = 0x08027184;
inline constexpr uint32_t kMemoUnits = 0x0805D0C4;
inline constexpr uint32_t kMemoReturnSites[8] = {0x0804800C, 0x08047B78, 0x08047F32, 0x08047B32,
                                                 0x08048038, 0x080476EA, 0x080476FC, 0x0805F692};

// Faster actions: the six routines run with the clock held, the two repeated
// calls (hook, resume and the routine whose r0 decides), the game byte that
// names the running step, the strike and spell entries and the sound
// driver's per-frame routine.
inline constexpr uint32_t kHeldRoutines[6] = {0x08024154, 0x08024CD8, 0x0804BFBC, 0x08087954, 0x0808DF90, 0x0809C7AC};
inline constexpr uint32_t kQuickEnemyHook = 0x0806B506;
inline constexpr uint32_t kQuickEnemyResume = 0x0806B500;
inline constexpr uint32_t kQuickEnemyWatch = 0x0806A41C;
inline constexpr uint32_t kFastWalkHook = 0x0806B516;
inline constexpr uint32_t kFastWalkResume = 0x0806B510;
inline constexpr uint32_t kFastWalkWatch = 0x0806548C;
inline constexpr uint32_t kQuickStepArgument = 0x0202AF80;  // the r0 of both watched routines, and r2 on repeat
inline constexpr uint32_t kGameStepByte = 0x0202B1FE;       // u8: 0x02 enemy, 0x15 walk, 0x24 spell
inline constexpr uint32_t kStrikeEntry = 0x08089FF0;
inline constexpr uint32_t kSpellEntry = 0x0806B398;
inline constexpr uint32_t kSoundVSyncRoutine = 0x0815EA3C;

// Sprite hooks (the game's cull immediates, weather, task list).
inline constexpr uint32_t kObjCullX0Pc = 0x080770C4;
inline constexpr uint32_t kObjCullX1Pc = 0x080770C8;
inline constexpr uint32_t kObjCullY0Pc = 0x080770D4;
inline constexpr uint32_t kObjCullY1Pc = 0x080770DC;
inline constexpr uint32_t kWeatherDropsEwram = 0x2AACC;
inline constexpr uint32_t kWeatherDropSize = 20;
inline constexpr uint32_t kWeatherDropCount = 10;
inline constexpr uint32_t kWeatherOnEwram = 0x2AB94;
inline constexpr uint32_t kWeatherKindEwram = 0x2AB97;
// The weather's strength byte (1..10 while it runs) and its grade byte
// (0..2), EWRAM offsets.
inline constexpr uint32_t kWeatherCountEwram = 0x2AB90;
inline constexpr uint32_t kWeatherGradeEwram = 0x2AB96;
// The game's sky colour word (15-bit); a grey sky lets the weather darken
// the scene, EWRAM offset.
inline constexpr uint32_t kSkyColourEwram = 0x0010;
// The game's byte that is 1 while its mark is set (the scene capture's
// game mark), EWRAM offset.
inline constexpr uint32_t kGameMarkEwram = 0x1AB0;
inline constexpr uint32_t kTaskListIwram = 0x3CE0;
inline constexpr uint32_t kTaskCount = 128;
inline constexpr uint32_t kTaskSize = 32;
inline constexpr uint32_t kCursorTaskRoutine = 0x080574B5;

// Dialog boxes.
inline constexpr uint32_t kBoxBlockPointerEwram = 0x297B0;
inline constexpr uint32_t kBoxDescriptorOffset = 0x1B91;

// Player actions, world-map automation and the ghost unit.
// Player actions: hooked routines (all Thumb).
inline constexpr uint32_t kNextUnitRoutine = 0x08074490;       // the battle map's command input
inline constexpr uint32_t kStatusTaskRoutine = 0x0803A110;     // the status screen's task
inline constexpr uint32_t kDayPaletteRoutine = 0x08028724;     // R0 = palette address
inline constexpr uint32_t kRosterTaskRoutine = 0x080342FC;     // the roster status screen's task
inline constexpr uint32_t kProfileRoamRoutine = 0x0812A680;    // the world map's roaming routine
inline constexpr uint32_t kProfileCommandRoutine = 0x08129E84; // the world-map command menu
inline constexpr uint32_t kProfileCommandDrawRoutine = 0x08129C30;
inline constexpr uint32_t kProfileSoundRoutine = 0x08145F94;   // R0 = sound number
inline constexpr uint32_t kProfileKeyReadRoutine = 0x0803ADEC; // the game's key reader
inline constexpr uint32_t kRMenuDrawRoutine = 0x0804102C;
inline constexpr uint32_t kRandomBattleRoutine = 0x08021A58;
inline constexpr uint32_t kDebugBattleMapRoutine = 0x0811ADAC;
inline constexpr uint32_t kDebugSceneMapRoutine = 0x0811ED34;
inline constexpr uint32_t kMapLoadRoutine = 0x08021BA0;
inline constexpr uint32_t kDebugSceneWalkRoutine = 0x0811BD24;
inline constexpr uint32_t kPrepNaviRoutine = 0x0807F018;
inline constexpr uint32_t kMessageWaitRoutine = 0x080196D0;    // waits for a message window
inline constexpr uint32_t kTextFetchRoutine = 0x0801769C;      // R2 text address, R3 length
inline constexpr uint32_t kPrepWarningRoutine = 0x0801AA70;

// Next unit and the battle cursor.
inline constexpr uint32_t kUnitCommandRoutine = 0x08074224;    // R0 = command
inline constexpr uint32_t kCommandReleaseRoutine = 0x0806D820; // R0 = 2 ends a held command
inline constexpr uint32_t kBattleControlPointer = 0x0202B5BC;  // word: the battle control record
inline constexpr uint32_t kControlBusy = 1854;                 // +u8, 0 idle
inline constexpr uint32_t kControlUnitIndex = 1855;            // +u8
inline constexpr uint32_t kControlSaved = 1856;                // +26 bytes
inline constexpr uint32_t kControlBlink = 1882;                // +u16
inline constexpr uint32_t kControlRefresh = 1884;              // +u8
inline constexpr uint32_t kBattleUnitTablePointer = 0x0202AC08; // word: 26 slots of 208 bytes
inline constexpr uint32_t kBattleUnitSlotSize = 208;
inline constexpr uint32_t kBattleUnitX = 16;                   // +u16, pixels
inline constexpr uint32_t kBattleUnitY = 20;                   // +u16, pixels
inline constexpr uint32_t kBattleUnitMark = 101;               // +u8
inline constexpr uint32_t kBattleFlagsWord = 0x0202B330;       // bits 12 and 31 busy
inline constexpr uint32_t kCursorMode = 0x03000B65;            // u8
inline constexpr uint32_t kCursorByte = 0x03000B66;            // u8
inline constexpr uint32_t kCursorCellX = 0x03000B6C;           // u16
inline constexpr uint32_t kCursorCellY = 0x03000B70;           // u16
inline constexpr uint32_t kShortcutCommands = 0x02001A10;      // u8 first button, u8 second

// Navigation messages.
inline constexpr uint32_t kNaviFetchReturn = 0x0807F594;       // text fetch of the navi window
inline constexpr uint32_t kNaviWarningReturn = 0x0807F59C;
inline constexpr uint32_t kMoveNaviPublishReturn = 0x08066498;
inline constexpr uint32_t kMoveNaviSkipReturn = 0x08065C60;
inline constexpr uint32_t kNaviWaitReturnA = 0x0807F334;
inline constexpr uint32_t kNaviWaitReturnB = 0x0807F5A0;
inline constexpr uint32_t kShopConfirmReturn = 0x081346F4;
inline constexpr uint32_t kNaviRecordPointer = 0x0202BCD8;     // word
inline constexpr uint32_t kNaviBusy = 0x1FFE;                    // +u8
inline constexpr uint32_t kNaviShown = 0x1FFF;                   // +u8
inline constexpr uint32_t kNaviMode = 0x2010;                    // +u16
inline constexpr uint32_t kNaviKindByte = 0x020018B5;          // bit 2: kind 8
inline constexpr uint32_t kNaviEnableByte = 0x02001A0F;        // bit 0
inline constexpr uint32_t kNaviText = 0x08751A74;              // 16 bytes of cartridge text

// Map loads, the day palette.
inline constexpr uint32_t kMapLoadCalls[5] = {0x0804749A, 0x080475C8, 0x08047694, 0x0804771C, 0x0811ED38};
inline constexpr uint32_t kDayPaletteMap = 77;
inline constexpr uint32_t kMapPaletteTablePointer = 0x0202A660; // word
inline constexpr uint32_t kMapPaletteBase = 0x085EC5BC;

// The drawn map's cell grid: 32 x 32 cells of 4 bytes.
inline constexpr uint32_t kMapCellGrid = 0x020163C0;

// Map 84's built-in model: the EWRAM offset of the game pointer that tells
// the stairs variant from the regular record, and the length the EWRAM
// copy must exceed before the word is read (its last byte).
inline constexpr uint32_t kMap84StairsWordEwram = 0x26C28;
inline constexpr uint32_t kMap84StairsWordLast = 0x26C2B;

// World-map automation and the status screens.
inline constexpr uint32_t kPlaceRecordPointer = 0x0202A5FC;    // word
inline constexpr uint32_t kMenuSelection = 0x0202A5F4;         // u16
inline constexpr uint32_t kWorldTaskPointer = 0x02026C40;
// The world task record's fields (offsets): the status screen's switch
// halfword, shown unit record, its side entry, the roster order (unit
// numbers, 255 ends), the list position, the shown roster index, flag
// byte (0x20), sub-state and the byte cleared with it, the answered key
// and its valid halfword, the two list cursors of the key scripts, and
// the switch byte.
inline constexpr uint32_t kWorldTaskHalfSwitch = 0x57E4;
inline constexpr uint32_t kWorldTaskShownUnit = 0x5800;
inline constexpr uint32_t kWorldTaskSideEntry = 0x580C;
inline constexpr uint32_t kWorldTaskRoster = 0x58A8;
inline constexpr uint32_t kWorldTaskListPosition = 0x5E77;
inline constexpr uint32_t kWorldTaskUnitNumber = 0x5E7E;
inline constexpr uint32_t kWorldTaskFlags = 0x6140;
inline constexpr uint32_t kWorldTaskSubState = 0x6150;
inline constexpr uint32_t kWorldTaskSubState2 = 0x6151;
inline constexpr uint32_t kWorldTaskKeyAnswer = 0x6168;
inline constexpr uint32_t kWorldTaskKeyValid = 0x616C;
inline constexpr uint32_t kWorldTaskCursor[2] = {0x6178, 0x617A};
inline constexpr uint32_t kWorldTaskSwitchByte = 0x6182;      // word
inline constexpr uint32_t kArmyRecords = 0x02000710;           // 32 records of 104 bytes
inline constexpr uint32_t kUnitRecordSize = 104;
inline constexpr uint32_t kGroupRecords[2] = {0x02001B00, 0x02001E40};  // 8 records each
inline constexpr uint32_t kGroupSideEntries[2] = {0x02002180, 0x02002260};  // 28 bytes each
inline constexpr uint32_t kGameKeys = 0x03000842;              // u16
inline constexpr uint32_t kPlaceLockA = 0x0200199E;            // u8
inline constexpr uint32_t kPlaceHere = 0x02001877;             // u8
inline constexpr uint32_t kShopOpenBytes = 0x0200187E;         // u8 per place
inline constexpr uint32_t kShopTableOffset = 0x62A3B6;         // cartridge offset, 44 bytes per place
inline constexpr uint32_t kMenuOpenRoutine = 0x08002D8C;
inline constexpr uint32_t kMenuOpenedRoutine = 0x08002ED0;
inline constexpr uint32_t kKeyScriptSitesA[2] = {0x0803288E, 0x0802BC8C};
inline constexpr uint32_t kKeyScriptSitesB[2] = {0x08035F78, 0x08033ED8};
inline constexpr uint32_t kRMenuSkip = 0x080404E8;
inline constexpr uint32_t kRosterRedrawA = 0x0802A7D8;
inline constexpr uint32_t kRosterRedrawB = 0x0803AAA4;

// The ghost unit.
inline constexpr uint32_t kGhostFlipRoutine = 0x08067078;
inline constexpr uint32_t kGhostDrawRoutine = 0x0805A15C;
inline constexpr uint32_t kBlendControlCopy = 0x030009AA;      // u16
inline constexpr uint32_t kBlendCoefficientsCopy = 0x030009AC; // u16

// Cutscene staging. Hooked routines (Thumb): the walker-blob routine, the
// walk-in occlusion routine in IWRAM, the cutscene script-step routine (r0:
// the thread context, +0 u16 step, +16 u32 script base) and the scenery
// mover routine (r1: its state halfword, r2: the mover record).
inline constexpr uint32_t kWalkerBlobRoutine = 0x080592BC;
inline constexpr uint32_t kWalkInOcclusionRoutine = 0x03005970;
inline constexpr uint32_t kScriptStepRoutine = 0x0811B3F0;
inline constexpr uint32_t kGullMoverRoutine = 0x0812680C;
// The cutscene scripts the staging rules rewrite (their steps are offsets
// from these bases).
inline constexpr uint32_t kScriptMap16 = 0x0878C041;
inline constexpr uint32_t kScriptMap2 = 0x08789B2E;
inline constexpr uint32_t kScriptMap89 = 0x0878746C;
inline constexpr uint32_t kScriptMap58 = 0x087897D0;
inline constexpr uint32_t kScriptArchers = 0x08786C58;  // maps 97, 98 and 100
// Game data the staging reads and writes: the object list pointer (26
// records of 208 bytes), the route record pointer (its +24 points at the
// route), the byte whose bit 2 the quay rule sets, the game's BLDCNT and
// BLDALPHA shadows. The map number is kMapNumberEwram, the camera value
// kCameraY, the tasks the first 26 of kTaskListIwram.
inline constexpr uint32_t kObjectListPointer = 0x0202AC08;
inline constexpr uint32_t kObjectCount = 26;
inline constexpr uint32_t kObjectSize = 208;
inline constexpr uint32_t kRouteRecordPointer = 0x0202A464;
inline constexpr uint32_t kQuayFlagByte = 0x020018CE;
inline constexpr uint32_t kBldcntShadow = 0x030009AA;
inline constexpr uint32_t kBldalphaShadow = 0x030009AC;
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
    0x0816C5F0, 0x0816B6E8, 0x0816C5F0, 0x08174ACC,
    0x08174ACC, 0x08174ACC, 0x08174ACC, 0x08174ACC,
    0x0816DF0C, 0x0816DF0C, 0x08174ACC, 0x08178128,
    0x0817908C, 0x0817C070, 0x0817F5BC, 0x0818E688,
    0x081825F0, 0x08194DF8, 0x08197708, 0x08191CE4,
    0x081939C8,
};
inline constexpr uint32_t kHdSampleSongs[21] = {
    0x00000000, 0x00000000, 0x08240DBC, 0x08248944,
    0x08242EC4, 0x0823DB04, 0x0824668C, 0x082472F8,
    0x08242EC4, 0x00000000, 0x00000000, 0x00000000,
    0x00000000, 0x00000000, 0x00000000, 0x00000000,
    0x00000000, 0x00000000, 0x00000000, 0x00000000,
    0x00000000,
};
inline constexpr uint32_t kHdPsgSongs[32] = {
    0x0823B6F4, 0x0823DFFC, 0x0823C678, 0x082472F8,
    0x0823DDD0, 0x08242EC4, 0x082392A4, 0x0823A1E0,
    0x0823ADA8, 0x0823BCEC, 0x0823CD2C, 0x0823E568,
    0x08242140, 0x0823DB04, 0x0823ED94, 0x0823F2D4,
    0x0823FAF0, 0x0823FF30, 0x08240544, 0x08240DBC,
    0x08241A48, 0x08241C60, 0x082425B4, 0x08244D94,
    0x0824597C, 0x0824668C, 0x08248944, 0x0824926C,
    0x082495CC, 0x0824987C, 0x0823E1B8, 0x0823E2F8,
};

// Sound placement: EWRAM offset of the word holding the unit record of the
// battle's pending action.
inline constexpr uint32_t kPendingActionUnitEwram = 0x293F0;

// Rumble: the song-start routine (Thumb); its R0 low half is the song id.
inline constexpr uint32_t kSongStartRoutine = 0x0815F10C;

// The final boss test: EWRAM longer than kBossTestEwramSize bytes, the map
// number 57, the halfword at kBossHalfEwram 179 and the byte at kBossByteEwram 1.
inline constexpr uint32_t kBossTestEwramSize = 0x2A701;
inline constexpr uint32_t kBossHalfEwram = 0x1A9E;
inline constexpr uint32_t kBossByteEwram = 0x1AB0;

// Hit rumble: roster slot 0's current HP (u16, max HP follows) as an EWRAM
// offset, the EWRAM size it needs (more than), and slot 0's unit record.
inline constexpr uint32_t kRosterHpEwram = 0x1B40;
inline constexpr uint32_t kHitRumbleEwramSize = 0x217F;
inline constexpr uint32_t kRosterRecord0 = 0x02001B00;

// Stick cursor: the four hooked routines (Thumb), the return addresses and
// arguments that mark the calls it takes over, and the game's cursor state.
inline constexpr uint32_t kStickTaskRoutine = 0x08056870;
inline constexpr uint32_t kCursorHandRoutine = 0x080023CC;
inline constexpr uint32_t kCursorPiecesRoutine = 0x080771BC;
inline constexpr uint32_t kWorldPointerRoutine = 0x0812A680;
inline constexpr uint32_t kCursorPiecesReturn = 0x080572E1;
inline constexpr uint32_t kCursorPiecesR0 = 0x080574B5;
inline constexpr uint32_t kCursorPiecesR1 = 0x03000B30;
inline constexpr uint32_t kCursorHandReturn = 0x08057255;
inline constexpr uint32_t kStickCellX = 0x03000B6C;
inline constexpr uint32_t kStickCellY = 0x03000B70;
inline constexpr uint32_t kCursorPrevCellX = 0x03000B74;
inline constexpr uint32_t kCursorPrevCellY = 0x03000B78;
inline constexpr uint32_t kCursorHeldKeys = 0x03000B60;
inline constexpr uint32_t kCursorModeByte = 0x03000B65;
inline constexpr uint32_t kCursorLockByte = 0x03000B66;
inline constexpr uint32_t kCursorViewByte = 0x03000B81;
inline constexpr uint32_t kCursorStayInCellByte = 0x03000BC5;
inline constexpr uint32_t kMapHeaderWord = 0x0202A660;
inline constexpr uint32_t kCellTableWord = 0x0202A684;
inline constexpr uint32_t kWorldPointerObjectWord = 0x0202A5FC;
inline constexpr uint32_t kWorldPointerKeys = 0x03000840;

// Auto-win: the battle task routine and the side-defeated check (Thumb),
// the task object (R0 on entry) and the task's state bytes and stacks.
inline constexpr uint32_t kBattleTaskRoutine = 0x080606B0;
inline constexpr uint32_t kSideDefeatedRoutine = 0x0801FAFC;
inline constexpr uint32_t kBattleTaskObject = 0x0202AF80;
inline constexpr uint32_t kBattleTaskState = 0x0202B1FE;
inline constexpr uint32_t kBattleTaskValue = 0x0202B1EC;
inline constexpr uint32_t kBattleStackACount = 0x0202B1ED;
inline constexpr uint32_t kBattleStackA = 0x0202B1EE;
inline constexpr uint32_t kBattleStackBCount = 0x0202B1FF;
inline constexpr uint32_t kBattleStackB = 0x0202B200;
inline constexpr uint32_t kOutcomeRoutineIdByte = 0x020019C0;

// Focus camera: EWRAM offsets of the battle unit table pointer, the 32 x 32
// map cells (4 bytes each), the class table base pointer, the game camera's
// cell X, Y and scroll SX, SY (s16 each), and the scripted wait fade's
// script word with its value and its counters n and m.
inline constexpr uint32_t kFocusUnitTableEwram = 0x2AC08;
inline constexpr uint32_t kFocusMapCellsEwram = 0x163C0;
// The map's terrain-record table address (u32), EWRAM offset.
inline constexpr uint32_t kTerrainTableEwram = 0x4264;
inline constexpr uint32_t kFocusClassBaseEwram = 0x279A8;
inline constexpr uint32_t kFocusCameraXEwram = 0x2A702;
inline constexpr uint32_t kFocusCameraYEwram = 0x2A704;
inline constexpr uint32_t kFocusCameraScrollXEwram = 0x26BF8;
inline constexpr uint32_t kFocusCameraScrollYEwram = 0x26BFA;
inline constexpr uint32_t kFocusWaitScriptEwram = 0x29870;
inline constexpr uint32_t kFocusWaitScriptValue = 0x08788EEC;
inline constexpr uint32_t kFocusWaitCountEwram = 0x29860;
inline constexpr uint32_t kFocusWaitStepEwram = 0x29862;

// Scene pixels: the pointer to the map's tile-to-terrain table (a ROM
// address), the terrain kind bytes of the terrain records (cartridge
// offset, one every 32 bytes: 2 water), the game's own BG palette buffer
// (EWRAM offset of entry 0, and the length the EWRAM copy must exceed to
// hold it), and the pointer to the BG map buffer (0xC000 bytes).
inline constexpr uint32_t kTerrainTablePointerEwram = 0x4264;
inline constexpr uint32_t kTerrainKindRom = 0x625EA4;
inline constexpr uint32_t kBgPaletteBufferEwram = 0x2E2EC;
inline constexpr uint32_t kBgPaletteBufferEnd = 0x2E4EC;
inline constexpr uint32_t kBgMapPointerEwram = 0x26C28;

// The sprite side of the scene build: the task routine (Thumb) whose tasks
// are extra figures standing on the map, the drawn map's cell table as an
// EWRAM offset (4 bytes a cell: tile byte, height, flags), and the
// cartridge offset of the terrain records' mark byte (+ 32 x record id).
inline constexpr uint32_t kExtraFigureRoutine = 0x0805A77D;
inline constexpr uint32_t kMapCellTableOffset = 0x163C0;
inline constexpr uint32_t kTerrainRecordMarkOffset = 0x625EA5;
// Offsets derived from the map-cell table: one past its last cell, byte 1
// (height) and byte 2 (flags) of cell (0, 0), and byte 1 of the cell left of
// column 0 (a running index stepping 4 bytes a column starts there).
inline constexpr uint32_t kMapCellTableEnd = kMapCellTableOffset + 0x1000;
inline constexpr uint32_t kMapCellHeightOffset = kMapCellTableOffset + 1;
inline constexpr uint32_t kMapCellFlagsOffset = kMapCellTableOffset + 2;
inline constexpr uint32_t kMapCellLeftHeightOffset = kMapCellTableOffset + 1 - 4;
// The game byte (EWRAM offset) that is 1..4 while map 77 shows the evening room.
inline constexpr uint32_t kEveningRoomByteEwram = 0x289C;

// Developer probes: the game's palette buffer (BG rows of 32 bytes) and the
// game camera's target (s16 x, y), EWRAM offsets; the terrain records in
// the cartridge (89 of 32 bytes; bytes 22..27 are six signed values) and
// the game's routines that read them (Thumb entries, in the USA list's
// order: ascending but for entry 39, 0, a routine this release lacks, so
// the probe scans the list instead of bisecting it).
inline constexpr uint32_t kPaletteBufferEwram = 0x2E2EC;
inline constexpr uint32_t kCameraTargetXEwram = 0x26C00;
inline constexpr uint32_t kCameraTargetYEwram = 0x26C02;
inline constexpr uint32_t kTerrainRecordsRom = 0x08625EA4;
inline constexpr uint32_t kTerrainRecordCount = 89;
inline constexpr bool kTerrainAccessorsSorted = false;
inline constexpr uint32_t kTerrainAccessors[68] = {
    0x0804B9AC, 0x0804BABA, 0x0804BE16, 0x0804BEDE, 0x0804BF7E, 0x0804C650, 0x0804CF70, 0x0804D71A, 0x08058000,
    0x0805862C, 0x080594A2, 0x08059582, 0x080596E6, 0x0805A98C, 0x0805AE16, 0x0805B9A2, 0x0805F28E, 0x0805F3B2,
    0x08063BB4, 0x080652FA, 0x080653E0, 0x0806C886, 0x0806D296, 0x0806D9F2, 0x0806F724, 0x08072156, 0x08075832,
    0x0807BF70, 0x08085324, 0x080854FC, 0x08085606, 0x080858CA, 0x08085F5A, 0x08085FC2, 0x08086AC4, 0x08086E0A,
    0x08087036, 0x0808A2FC, 0x0808A404, 0x00000000, 0x0808B9B6, 0x0808BA76, 0x0808DCBA, 0x0808DD42, 0x0808DD98,
    0x0808E706, 0x0808E8FE, 0x0808F870, 0x0808F8BA, 0x080904AC, 0x0809883E, 0x0809AEC6, 0x0809AFF2, 0x0809E478,
    0x080A05FC, 0x080A70B4, 0x080A86C2, 0x080A8B34, 0x080B0144, 0x080B20C6, 0x080B4298, 0x0811F970, 0x0813C670,
    0x0813D680, 0x0813D7F0, 0x0813E0CC, 0x0813E7FE, 0x0813E8A2};

// Unit records and the game-state readers.
inline constexpr uint32_t kUnitBattleRoster = 0x02001B00;  // 16 unit records
inline constexpr uint32_t kUnitSideTable = 0x02002180;  // 16 side entries of 28 bytes
inline constexpr uint32_t kUniqueBattleBank = 0x02002340;  // unique items, 28 bytes each
inline constexpr uint32_t kUnitArmyRoster = 0x02000710;  // 32 unit records
inline constexpr uint32_t kUniqueArmyBank = 0x02001410;  // unique items, 28 bytes each
inline constexpr uint32_t kStateModeByte = 0x03000B65;  // u8, 1 while the map cursor is up
inline constexpr uint32_t kStateCursorAuxByte = 0x03000B81;  // u8
inline constexpr uint32_t kStateTaskList = 0x03003CE0;  // 128 tasks of 32 bytes
inline constexpr uint32_t kStateCursorRoutine = 0x080574B5;  // routine word of the cursor task
inline constexpr uint32_t kStateBattleFlag = 0x02001AB0;  // u8
inline constexpr uint32_t kStateMapId = 0x0202A700;  // u16
inline constexpr uint32_t kStateActionBlock = 0x0202A750;  // 0x1C4 bytes
inline constexpr uint32_t kStateBattleTablePointer = 0x0202AC08;  // word: 26 entries of 208 bytes
inline constexpr uint32_t kStateActingEntryPointer = 0x0202AFC0;  // word
inline constexpr uint32_t kStatePrepByte = 0x0202B1EA;  // u8, 0 while preparing
inline constexpr uint32_t kStateCommandByte = 0x0202B1FE;  // u8
inline constexpr uint32_t kStateAiByte = 0x0202B333;  // u8, bit 7
inline constexpr uint32_t kStateActionPointer = 0x0202B9FC;  // word
inline constexpr uint32_t kStateActionRunning = 0x0202BC9F;  // u8
inline constexpr uint32_t kStateBlowPair = 0x0202C144;  // actor word, target word
inline constexpr uint32_t kStatePickPair = 0x0203D07C;  // actor word, target word
inline constexpr uint32_t kTalentTable = 0x08620358;  // cartridge: 127 rows of 64 bytes
inline constexpr uint32_t kClassTable = 0x0861AC90;  // cartridge: 88-byte rows by class

// The sound driver's track-jump routine (Thumb) and the song jump whose
// held note is released there.
inline constexpr uint32_t kTrackJumpRoutine = 0x0815E8B8;
inline constexpr uint32_t kSongTieJump = 0x0823DFF3;

// Game text and the game-data tables (cartridge), the list menu, money and
// the learning gate (EWRAM). A release without a table has 0 there.
inline constexpr uint32_t kNameTable = 0x0861E4C8;        // 489 rows of eight 16-bit codes
inline constexpr uint32_t kNameInsertTable = 0x08621A18;  // rows of eight 16-bit codes
inline constexpr uint32_t kGameTextTable = 0x08737B78;    // "m7" table
inline constexpr uint32_t kGameTextTable2 = 0;            // none
inline constexpr uint32_t kSpecialTextTable = 0x08751A74; // "m7" table
inline constexpr uint32_t kSubTextTable = 0;              // none
inline constexpr uint32_t kNamePlateRecords = 0;          // none
inline constexpr uint32_t kNamePlateTiles = 0;            // none
inline constexpr uint32_t kItemTable = 0x0861C9C8;        // 36-byte rows
inline constexpr uint32_t kStripPalette = 0x08627174;     // 16 colours
inline constexpr uint32_t kStripTiles[12] = {0x086EE145, 0x086EE165, 0x086EE186, 0x086EE1A6,
                                             0x086EE1C7, 0x086EE1E7, 0x086EE208, 0x086EE228,
                                             0x086A89A0, 0x086A89C1, 0x086A89E1, 0x086A8A02};
inline constexpr uint32_t kListMenuPointer = 0x0202A64C;  // word
inline constexpr uint32_t kPartyMoney = 0x02001864;       // u32
inline constexpr uint32_t kLearnGateByte = 0x020019C0;    // u8

// Unit sheets: the item, support and chance rules, the sheet decoding and
// its help text.
inline constexpr uint32_t kFormTable = 0x08625D0C;           // cartridge: 8-byte form entries
inline constexpr uint32_t kMapFlagByte = 0x020018D0;         // u8, the byte before it too
inline constexpr uint32_t kFormFlagIwram = 0x03000BB9;       // u8
inline constexpr uint32_t kActorLinkWord = 0x0202B120;       // word -> word -> unit record
inline constexpr uint32_t kChanceGateByte = 0x02001A9C;      // u8
inline constexpr uint32_t kSpeedTable = 0x085FB354;          // cartridge: u32 per agility + 80
inline constexpr uint32_t kCharacterTable = 0x0861A30A;      // cartridge: 20-byte rows
inline constexpr uint32_t kPortraitTable = 0x086196C4;       // cartridge: 20-byte rows
inline constexpr uint32_t kDefenceFlagByte = 0x02001924;     // u8
inline constexpr uint32_t kSupportSwitchByte = 0x020018AC;   // u8, bit 0
inline constexpr uint32_t kSupportSuppressByte = 0x020028A4; // u8
inline constexpr uint32_t kPortraitVariants = 0x0200190C;    // u8 per character
inline constexpr uint32_t kPortraitModeByte = 0x020019C0;    // u8
inline constexpr uint32_t kPortraitSideByte = 0x020018AE;    // u8, bit 4
inline constexpr uint32_t kStatusScreenPointer = 0x02026C40; // word
inline constexpr uint32_t kStatusScreenShift = 0x54;          // subtracted from every field offset
inline constexpr uint32_t kCommandMenuPointer = 0x0202BC9C;  // word
inline constexpr uint32_t kCommandMenuShift = 0x54;           // subtracted from every field offset
inline constexpr uint32_t kMonthByte = 0x0200186B;           // u8, the day byte follows
inline constexpr uint32_t kMonthLengths = 0x08625CFC;        // cartridge: L[1..15]
inline constexpr int kHyphenCode = 915;
inline constexpr uint32_t kGrowthNameRows = 0x0861FEA8;      // name rows of 16 bytes (0: none)
inline constexpr uint32_t kGrowthSignRows = 0x0861FF98;      // name rows of 16 bytes (0: none)

// The unit page header's cartridge tables, and the unit sheet's EWRAM words:
// the game's highlighted-unit pointer and the raw fields the sheet probe
// prints (blow pair, computer's pick pair, action block words, the result
// list's count, then entry, flags and number of its first result, the
// battle byte).
inline constexpr uint32_t kElementEmblems = 0x08613134;     // u16 first tile per element
inline constexpr uint32_t kSupportPalettes = 0x086AE974;    // 4-bit entries from strip tile 314
inline constexpr uint32_t kLandIcons = 0x086B00F4, kLandIconPalettes = 0x086B00DC;
inline constexpr uint32_t kWaterIcons = 0x086AFE18, kWaterIconPalettes = 0x086AFE0C;
inline constexpr uint32_t kHighlightedUnit = 0x020293F0;    // word
inline constexpr uint32_t kProbeBlowPair = 0x0202C144, kProbePickPair = 0x0203D07C;
inline constexpr uint32_t kProbeActionBlock = 0x0202A750, kProbeTargetCount = 0x0202A770, kProbeFirstTarget = 0x0202A778;
inline constexpr uint32_t kProbeResults = 0x0202A890, kProbeBattleByte = 0x02001AB0;

// The in-game menu's art, the raw cursor and arrow tiles, the shortest
// image that holds them, the font, and the game's option table and the two
// "m7" archives of option texts.
inline constexpr uint32_t kArtWindowTiles = 0x086A8720;
inline constexpr uint32_t kArtOptionTab = 0x086ACC14;
inline constexpr uint32_t kArtRosterIcons = 0x086CDB04;
inline constexpr uint32_t kArtBarIcons = 0x086CAFE4;
inline constexpr uint32_t kArtBusyTiles = 0x086CC048;
inline constexpr uint32_t kArtPalettes = 0x086270F4;         // 256 colours
inline constexpr uint32_t kArtIconPalettes = 0x08627414;     // 256 colours, the cursor's 16 first
inline constexpr uint32_t kArtIconPaletteNumbers = 0x086CAF98;  // 76 bytes
inline constexpr uint32_t kArtIconNumbersEnd = 0;            // copied from any image that passed
inline constexpr uint32_t kArtHandLeft = 0x086C9051;
inline constexpr uint32_t kArtHandRight = 0x086C9071;
inline constexpr uint32_t kArtArrow = 0x086C90B2;
inline constexpr uint32_t kArtMinimumImage = 0x717CDC;
inline constexpr uint32_t kFontGlyphs = 0x08715A5C;          // 64 bytes a 16-bit code
inline constexpr uint32_t kFontWidths = 0;                   // none: widths are measured
inline constexpr uint32_t kOptionTable = 0x086127D8;
inline constexpr uint32_t kOptionNames = 0;                  // none: the m7 archives
inline constexpr uint32_t kOptionHelps = 0;
inline constexpr uint32_t kOptionNamesM7 = 0x08754A4C;
inline constexpr uint32_t kOptionHelpsM7 = 0x087535E4;

// The warp camera's trace: entries of the game's strike, spell and cast
// routines (generated function PCs).
inline constexpr uint32_t kStrikeRoutine = 0x08089AAA;
inline constexpr uint32_t kSpellRoutine = 0x080ADC98;
inline constexpr uint32_t kCastRoutine = 0x080ADC58;

// Page painter: the common page art (four A7 archives laid from tiles 0, 9,
// 250 and 314, two blocks of 16 palettes), the amount badge, the tile
// palette tables, the portraits and the item icons (the font is the menu
// art's, above).
inline constexpr uint32_t kSheetArtArchives[4] = {0x086A8720, 0x086EE12C, 0x086AD4C0, 0x086AE9A8};
inline constexpr uint32_t kSheetPalettes1 = 0x086270F4;     // 16 x 16 BGR555
inline constexpr uint32_t kSheetPalettes2 = 0x08627414;     // 16 x 16 BGR555
inline constexpr uint32_t kAmountBadgeArchive = 0x086FB7E5; // entries 8 and 9
inline constexpr uint32_t kKindIconPalettes = 0x086AD49C;   // 4-bit entries from art tile 250
inline constexpr uint32_t kGaugePalettes = 0x086A86A0;      // 4-bit entries by art tile
inline constexpr uint32_t kPortraits18 = 0x086B161C;        // 18 entries a portrait
inline constexpr uint32_t kPortraits15 = 0x086D5330;        // 15 entries a portrait
inline constexpr uint32_t kPortraitPalettes = 0x08627BB4;   // 32 bytes each
inline constexpr uint32_t kItemIconTable = 0x0872F25C;      // u16 offset, then palette bytes

// The menu's game bridge: the routine that starts the OPTION screen, the one
// that screen polls (answer in r0), the short routine that flips bit 0 of
// the menu-sound byte, the sound driver's SoundMain (all Thumb); the byte it
// flips, the sound-effect routine (r0 = sound), the song start (r0 = song),
// the word pointing to the record holding the option block's second copy
// (+0x1194; the block is kGameOptionBlock) and the word holding SoundInfo's address.
inline constexpr uint32_t kOptionInitRoutine = 0x0801C9D4;
inline constexpr uint32_t kOptionPollRoutine = 0x0801D9A4;
inline constexpr uint32_t kMenuSoundRoutine = 0x080020F0;
inline constexpr uint32_t kSoundMainRoutine = 0x0815E45C;
inline constexpr uint32_t kMenuSoundFlipByte = 0x03002E48;
inline constexpr uint32_t kSoundEffectRoutine = 0x08145F94;
inline constexpr uint32_t kSongNumStartRoutine = 0x0815F10C;
inline constexpr uint32_t kOptionCopyRecordPtr = 0x020293E0;
inline constexpr uint32_t kOptionCopyOffset = 0x1194;
inline constexpr uint32_t kSoundInfoPtr = 0x03007FF0;

// Numbered states, the computer's army and the vs-bot.
// The caption: the first roster record's level byte and name field (EWRAM
// offsets; the map is kMapNumberEwram).
inline constexpr uint32_t kCaptionLevelEwram = 0x1B52;
inline constexpr uint32_t kCaptionNameEwram = 0x1B30;  // eight 16-bit codes
// Army: the versus battle byte (4 while a versus battle runs), the side
// flags bytes ("f7" bit 7 of the first, "f20" bit 4 of the second), the
// roster of 16 unit records and the side table of 16 records of 28 bytes.
inline constexpr uint32_t kArmyBattleByte = 0x020019C0;
inline constexpr uint32_t kArmyFlags7 = 0x020018AC;
inline constexpr uint32_t kArmyFlags20 = 0x020018AE;
inline constexpr uint32_t kArmyRoster = 0x02001B00;
inline constexpr uint32_t kArmySideTable = 0x02002180;
// The menu-state bytes of the state line and the vs-bot.
inline constexpr uint32_t kArmyPrep = 0x0202B1EA;
inline constexpr uint32_t kArmyPhase = 0x0202B1EC;
inline constexpr uint32_t kArmyStack = 0x0202B1ED;  // four bytes
inline constexpr uint32_t kArmySub = 0x0202B1FE;    // two bytes
inline constexpr uint32_t kArmyCur = 0x03000B65;
inline constexpr uint32_t kArmyListColumn = 0x0203854C;
inline constexpr uint32_t kArmyListRow = 0x0203854E;
// The side routine (Thumb) whose answer 1 means "computer", and the turn
// routine (Thumb); the return addresses of the side routine's turn and
// picker call sites.
inline constexpr uint32_t kArmySideRoutine = 0x08143AF8;
inline constexpr uint32_t kArmyForkRoutine = 0x0806D7D4;
inline constexpr uint32_t kArmyTurnSites[2] = {0x0806A844, 0x0806A85C};
inline constexpr uint32_t kArmyPickerSites[3] = {0x08098322, 0x08098434, 0x08098446};
// Vs-bot: the map cursor (u16 each), the deploy list (32 bytes), the Yes/No
// box's cursor and state, the cell table's address word, the link menu's
// word and byte with the word's value on the rules screen.
inline constexpr uint32_t kBotCursorColumn = 0x03000B6C;
inline constexpr uint32_t kBotCursorRow = 0x03000B70;
inline constexpr uint32_t kBotDeployList = 0x02038520;
inline constexpr uint32_t kBotBoxCursor = 0x020380EF;
inline constexpr uint32_t kBotBoxState = 0x020380F0;
inline constexpr uint32_t kBotCellTable = 0x0202A684;
inline constexpr uint32_t kBotLinkMenuWord = 0x0202A570;
inline constexpr uint32_t kBotLinkMenuByte = 0x0202A574;
inline constexpr uint32_t kBotRulesScreen = 0x08249AC4;
inline constexpr uint32_t kBotEf0 = 0x03000A80;

// Unit list and shop page: the list art, the game state the list reads and
// the shop-buy automation's routines.
inline constexpr uint32_t kListArtArchiveA = 0x086A8720;
inline constexpr uint32_t kListArtArchiveB = 0x086ADB54;
inline constexpr uint32_t kListArtArchiveC = 0x086C91B4;
inline constexpr uint32_t kListArtPalettes = 0x086270F4;       // 16 x 16 BGR555
inline constexpr uint32_t kListModeByte = 0x03000B65;          // u8
inline constexpr uint32_t kListTargetX = 0x03000B6C;           // u16
inline constexpr uint32_t kListTargetY = 0x03000B70;           // u16
inline constexpr uint32_t kListHighlightWord = 0x020293F0;     // u32
inline constexpr uint32_t kListCommandByte = 0x0202B1FE;       // u8
inline constexpr uint32_t kListBattleTablePointer = 0x0202AC08;  // word
inline constexpr uint32_t kListActingEntryPointer = 0x0202AFC0;  // word
inline constexpr uint32_t kListBattleRoster = 0x02001B00;      // 16 records
inline constexpr uint32_t kListSideTable = 0x02002180;         // 16 entries of 28 bytes
inline constexpr uint32_t kListArmyRoster = 0x02000710;        // 32 records
inline constexpr uint32_t kShopBuyListMenuPointer = 0x0202A64C;  // word
inline constexpr uint32_t kShopBuyTaskRoutine = 0x0813341C;    // Thumb
inline constexpr uint32_t kShopBuyTailRoutine = 0x08131358;    // Thumb
inline constexpr uint32_t kShopBuyCancelledRoutine = 0x0801AC8C;  // Thumb
inline constexpr uint32_t kShopBuyCancelledCaller = 0x0813470A;
inline constexpr uint32_t kShopBuyTailFirst = 0x0813B2C0;
inline constexpr uint32_t kShopBuyTailSecond = 0x08132FF4;

// The in-game menu's text path (the font's 16-bit codes: line break,
// space, the first of the menu's own symbols), the game's option block in
// EWRAM with its flag byte (options 3 to 7, block byte 3) and the release
// title the Game dialog names. The hand and arrow tiles are kArtHand*
// and kArtArrow above.
inline constexpr uint16_t kMenuLineBreakCode = 0xF100;
inline constexpr uint16_t kMenuSpaceCode = 0xEFFF;
inline constexpr uint16_t kMenuSymbolCodeFirst = 0xE000;
inline constexpr uint32_t kGameOptionBlock = 0x02001A0C;
inline constexpr uint32_t kGameOptionFlagByte = 0x02001A0F;
inline constexpr const char* kReleaseTitle = "Orvanne Merrow: The Ashgrove (Japan)";

// Versus session: the routine the Multi-Player menu calls on its Connecting
// step and where it is called from (the VS call and the Exchange's call),
// and whether a frame's Connecting check starts a VS session.
inline constexpr uint32_t kVsConnectingRoutine = 0x08006048;
inline constexpr uint32_t kVsConnectingVsCall = 0x08150734;
inline constexpr uint32_t kVsConnectingExchangeCall = 0x08152A38;
inline constexpr bool kVsFrameStartCheck = false;

// The sheet page's emblem cells and the comparison's count badge: the status
// icon archive (icon n is entries 2n and 2n + 1) with its palette bytes (the
// high nibble of one byte an entry), and the badge's digit tiles.
inline constexpr uint32_t kStatusIconArchive = 0x086C7C6C;
inline constexpr uint32_t kStatusIconPalettes = 0x086C7C24;
inline constexpr uint32_t kCountBadgeArchive = 0x086AA1B8;

}  // namespace zan::rel_jp
