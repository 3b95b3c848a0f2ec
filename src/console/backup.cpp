/*
 * Turns guest accesses into changes of the three save memories and moves whole images and save
 * states in and out. A configure call comes first: it sizes, erases and enables a part, and until
 * then reads of that part give ones and writes to it are dropped. SRAM is addressed directly,
 * while flash and EEPROM run small state machines that advance by one write or one bit per call.
 * Guest changes set the shared dirty flag; configuring or loading an image clears it. Saving,
 * loading and checking a state walk the fields through the same visitor functions, so they agree
 * on the layout.
 */
#include "console/backup.h"

#include <algorithm>
#include <cstring>

#include "tools/state_bytes.h"
#include "tools/state_visit.h"

namespace {

constexpr uint64_t kSram32K = 0x8000;
constexpr uint64_t kSram64K = 0x10000;
constexpr uint64_t kFlash64K = 0x10000;
constexpr uint64_t kFlash128K = 0x20000;
// The guest's flash offset has 16 bits, so it reaches one bank of this size; flash_bank selects
// which one.
constexpr uint32_t kFlashBankBytes = 0x10000;
constexpr uint32_t kEepromAnswerBits = 68;  // 4 leading zeros, then 64 data bits
// The longest request: 2 command bits, 14 address bits, 64 data bits, stop.
constexpr uint32_t kEepromLongestRequest = 2 + 14 + 64 + 1;
// The flash command sequence's states: 0 idle up to 7 (bank select next).
constexpr uint32_t kFlashCommandStates = 8;

// A 512-byte part has 64 blocks of 8 bytes, which 6 bits can number. An 8192-byte part has 1024
// blocks, so only the low 10 of its 14 address bits matter.
uint32_t eeprom_address_bits_for(uint64_t size) { return size <= 512 ? 6 : 14; }
// Used as an AND mask on the block number: 512 bytes give 0x3F, 8192 give 0x3FF. A size under 8
// wraps to all ones and masks nothing, which leaves the range tests at each access to decide.
uint32_t eeprom_block_mask_for(uint64_t size) { return static_cast<uint32_t>(size / 8 - 1); }

// Erased bytes read as all ones on every kind of part.
void erase(std::vector<uint8_t>& bytes) { std::fill(bytes.begin(), bytes.end(), 0xFF); }

// The gate of the three image loads. A null pointer passes only with length 0, which leaves the
// part fully erased; an image shorter than the part passes too and its tail stays erased.
bool image_fits(bool enabled, const uint8_t* bytes, uint64_t length, uint64_t size) {
  return enabled && (bytes || length == 0) && length <= size;
}

}  // namespace

// The EEPROM array has no default initializer, so it is filled here; the vectors of the other two
// parts start empty.
BackupMemory::BackupMemory() { std::memset(eeprom, 0xFF, sizeof eeprom); }

// A loaded image starts every part's command protocol afresh.
void BackupMemory::reset_protocols() {
  eeprom_reset_protocol();
  flash_reset_protocol();
}

void BackupMemory::eeprom_reset_protocol() {
  eeprom_request.clear();
  eeprom_read_pending = false;
  eeprom_read_address = 0;
  eeprom_read_position = 0;
}

void BackupMemory::flash_reset_protocol() {
  flash_state = 0;
  flash_id_mode = false;
  flash_bank = 0;
}

// ---- SRAM ----

void BackupMemory::configure_sram(uint64_t size) {
  sram_enabled = true;
  sram_size = (size == kSram32K || size == kSram64K) ? size : kSram32K;
  // Keeps the vector as long as sram_size says, an equality that inconsistency() demands of a
  // saved state.
  sram.assign(sram_size, 0xFF);
  dirty = false;
}

bool BackupMemory::load_sram(const uint8_t* bytes, uint64_t length) {
  // Refused before anything is erased, so a failed load leaves the contents, the protocols and the
  // dirty flag as they were.
  if (!image_fits(sram_enabled, bytes, length, sram.size())) return false;
  erase(sram);
  if (length) std::memcpy(sram.data(), bytes, length);
  reset_protocols();
  dirty = false;
  return true;
}

std::vector<uint8_t> BackupMemory::sram_image() const {
  return sram_enabled ? sram : std::vector<uint8_t>{};
}

// The offset wraps at the configured size: on a 32 KiB part 0x8000 reads byte 0. Without SRAM all
// 32 bits are set, so a caller that wants a byte has to mask the result.
uint32_t BackupMemory::sram_read(uint32_t offset) const {
  if (!sram_enabled || sram.empty()) return 0xFFFFFFFFu;
  return sram[offset % sram.size()];
}

void BackupMemory::sram_write(uint32_t offset, uint8_t value) {
  if (!sram_enabled || sram.empty()) return;
  uint8_t& cell = sram[offset % sram.size()];
  // Writing the value already stored does not mark the memory dirty.
  if (cell != value) {
    cell = value;
    dirty = true;
  }
}

// ---- EEPROM ----

void BackupMemory::configure_eeprom(uint64_t size) {
  eeprom_enabled = true;
  eeprom_size = (size == 0 || size > kEepromCapacity) ? kEepromCapacity : size;
  eeprom_address_bits = eeprom_address_bits_for(eeprom_size);
  eeprom_block_mask = eeprom_block_mask_for(eeprom_size);
  std::memset(eeprom, 0xFF, sizeof eeprom);
  eeprom_reset_protocol();
  dirty = false;
}

bool BackupMemory::load_eeprom(const uint8_t* bytes, uint64_t length) {
  if (!image_fits(eeprom_enabled, bytes, length, eeprom_size)) return false;
  std::memset(eeprom, 0xFF, sizeof eeprom);
  if (length) std::memcpy(eeprom, bytes, length);
  reset_protocols();
  dirty = false;
  return true;
}

std::vector<uint8_t> BackupMemory::eeprom_image() const {
  if (!eeprom_enabled) return {};
  // The array has a fixed 8192 bytes; only the configured size is the image, for example the first
  // 512.
  return std::vector<uint8_t>(eeprom, eeprom + std::min<uint64_t>(eeprom_size, kEepromCapacity));
}

// Drops the gathered bits and any answer in progress, so the next bit written starts a new
// request. The read address may stay, because it is not used until another read request sets it.
void BackupMemory::eeprom_abort() {
  eeprom_request.clear();
  eeprom_read_pending = false;
  eeprom_read_position = 0;
}

// Gathers one bit per call until the request has the length its second bit implies. With 6 address
// bits a read takes 2 + 6 + 1 = 9 bits and a write 2 + 6 + 64 + 1 = 73; with 14 they take 17 and
// 81.
void BackupMemory::eeprom_write_bit(uint32_t value) {
  if (!eeprom_enabled) return;
  // Only a loaded save state can hold a request this long without it having
  // completed.
  if (eeprom_request.size() > eeprom_address_bits + 67) {
    // The limit is the length of a full write. The bit arriving now is dropped along with the
    // stored ones.
    eeprom_abort();
    return;
  }
  eeprom_request.push_back(static_cast<uint8_t>(value & 1));
  const size_t n = eeprom_request.size();
  if (n < 2) return;
  // A first bit of 1 makes a request: 1,1 reads and 1,0 writes. The pair is judged together, so a
  // leading 0 also costs the bit after it.
  if (!eeprom_request[0]) {  // 0,0 and 0,1 are no request
    eeprom_abort();
    return;
  }
  const bool read = eeprom_request[1] != 0;
  const size_t complete = read ? 2 + eeprom_address_bits + 1 : 2 + eeprom_address_bits + 64 + 1;
  if (n == complete) eeprom_finish_request();
}

// Decodes a complete request: two command bits, the address with its highest bit first and, for a
// write, 64 data bits. The stop bit counts toward the length but its value is not looked at.
void BackupMemory::eeprom_finish_request() {
  const bool read = eeprom_request[1] != 0;
  uint32_t block = 0;
  for (uint32_t i = 0; i < eeprom_address_bits; ++i) block = (block << 1) | (eeprom_request[2 + i] != 0);
  // On an 8192-byte part the mask drops the upper 4 of 14 address bits, so block 0x401 becomes
  // block 1, at byte address 8.
  block &= eeprom_block_mask;
  const uint64_t address = uint64_t{block} * 8;
  if (read) {
    eeprom_read_pending = true;
    eeprom_read_position = 0;
    eeprom_read_address = static_cast<uint32_t>(address);
    // Only the request is cleared. eeprom_abort() would also cancel the answer just set up for
    // eeprom_read_bit().
    eeprom_request.clear();
    return;
  }
  const uint8_t* data_bits = eeprom_request.data() + 2 + eeprom_address_bits;
  for (uint32_t i = 0; i < 8; ++i) {
    uint8_t byte = 0;
    // The first bit received becomes bit 7 of the byte, the same order in which eeprom_read_bit()
    // sends it back.
    for (uint32_t b = 0; b < 8; ++b) byte = static_cast<uint8_t>((byte << 1) | (data_bits[8 * i + b] != 0));
    const uint64_t at = address + i;
    if (at < eeprom_size && at < kEepromCapacity && eeprom[at] != byte) {
      eeprom[at] = byte;
      dirty = true;
    }
  }
  eeprom_abort();
}

// Each call hands out one bit of the pending answer and moves on, so a read has a side effect.
// Positions 0 to 3 give zeros and the rest the block's bytes, highest bit first. Position 12 gives
// (12 - 4) / 8 = 1, the second byte, and its bit 7.
uint32_t BackupMemory::eeprom_read_bit() {
  // Ready: a write completes at its stop bit, so the guest's poll succeeds at once.
  if (!eeprom_enabled || !eeprom_read_pending) return 1;
  const uint32_t p = eeprom_read_position;
  uint32_t bit = 0;
  if (p >= 4) {
    const uint64_t at = uint64_t{eeprom_read_address} + (p - 4) / 8;
    if (at < eeprom_size && at < kEepromCapacity) bit = (eeprom[at] >> (7 - ((p - 4) & 7))) & 1;
  }
  // After the last bit the answer is over, and further reads return the ready value 1 until
  // another read request completes.
  if (p + 1 >= kEepromAnswerBits) {
    eeprom_read_pending = false;
    eeprom_read_position = 0;
  } else {
    eeprom_read_position = p + 1;
  }
  return bit;
}

// ---- Flash ----

void BackupMemory::configure_flash(uint64_t size) {
  flash_enabled = true;
  if (size == kFlash64K) {
    flash_size = kFlash64K;
    flash_banks = 1;
    flash_device_id = kFlashDevice64K;
  } else {
    flash_size = kFlash128K;
    flash_banks = 2;
    flash_device_id = kFlashDevice128K;
  }
  flash_maker_id = kFlashMakerId;
  flash_reset_protocol();
  flash.assign(flash_size, 0xFF);
  dirty = false;
}

bool BackupMemory::load_flash(const uint8_t* bytes, uint64_t length) {
  if (!image_fits(flash_enabled, bytes, length, flash.size())) return false;
  erase(flash);
  if (length) std::memcpy(flash.data(), bytes, length);
  reset_protocols();
  dirty = false;
  return true;
}

std::vector<uint8_t> BackupMemory::flash_image() const {
  return flash_enabled ? flash : std::vector<uint8_t>{};
}

// In ID mode offsets 0 and 1 give the maker and device IDs and the array is hidden. Otherwise bank
// and offset form the index: bank 1 with offset 0x10 reads byte 0x10010.
uint32_t BackupMemory::flash_read(uint16_t offset) const {
  if (!flash_enabled) return 0xFFFFFFFFu;
  if (flash_id_mode) {
    if (offset == 0) return flash_maker_id;
    if (offset == 1) return flash_device_id;
    return 0xFFFFFFFFu;
  }
  const uint64_t index = uint64_t{flash_bank} * kFlashBankBytes + offset;
  return index < flash.size() ? flash[index] : 0xFFFFFFFFu;
}

// Advances the command state by one write. Commands other than 0xF0 open with 0xAA at 0x5555 and
// 0x55 at 0x2AAA, and the third write selects the command. Erasing needs the opening pair again
// (states 3 and 4) before state 5 takes the kind of erase. State 6 takes the byte to program and
// state 7 the bank. In states 0 to 5 a write that does not fit returns to 0.
void BackupMemory::flash_write(uint16_t offset, uint8_t value) {
  if (!flash_enabled) return;
  const auto program = [&] {
    const uint64_t index = uint64_t{flash_bank} * kFlashBankBytes + offset;
    // Stored as written: the part is modelled without the AND of real cells.
    if (index < flash.size() && flash[index] != value) {
      flash[index] = value;
      dirty = true;
    }
  };
  // Handled ahead of the switch because 0xF0 ends ID mode and breaks off a sequence in progress,
  // including a bank selection in state 7. In state 6 it is data and must be stored.
  if (value == 0xF0) {
    if (flash_state == 6) {
      program();
    } else {
      flash_id_mode = false;
    }
    flash_state = 0;
    return;
  }
  switch (flash_state) {
    case 0:
      flash_state = (value == 0xAA && offset == 0x5555) ? 1 : 0;
      break;
    case 1:
      flash_state = (value == 0x55 && offset == 0x2AAA) ? 2 : 0;
      break;
    case 2:
      // Going idle first means a wrong offset or an unknown command ends the sequence. ID mode is
      // a separate flag, so entering it also leaves the state at 0 and further commands can
      // follow.
      flash_state = 0;
      if (offset != 0x5555) break;
      if (value == 0x80) flash_state = 3;
      else if (value == 0x90) flash_id_mode = true;
      else if (value == 0xA0) flash_state = 6;
      else if (value == 0xB0) flash_state = 7;
      break;
    case 3:
      flash_state = (value == 0xAA && offset == 0x5555) ? 4 : 0;
      break;
    case 4:
      flash_state = (value == 0x55 && offset == 0x2AAA) ? 5 : 0;
      break;
    case 5:
      if (value == 0x10 && offset == 0x5555) {
        // Clears both banks of a 128 KiB part, whichever is selected.
        erase(flash);
        dirty = true;
      } else if (value == 0x30) {
        // The write's own offset picks the 4 KiB sector in the current bank: offset 0x3ABC in bank
        // 1 clears 0x13000 to 0x13FFF.
        const uint64_t start = uint64_t{flash_bank} * kFlashBankBytes + (offset & 0xF000u);
        for (uint64_t i = start; i < start + 0x1000 && i < flash.size(); ++i) flash[i] = 0xFF;
        dirty = true;
      }
      flash_state = 0;
      break;
    case 6:
      program();
      flash_state = 0;
      break;
    case 7:
      // A part with one bank stays at bank 0, which keeps flash_bank below flash_banks as a state
      // load requires.
      flash_bank = flash_banks == 2 ? static_cast<uint8_t>(value & 1) : 0;
      flash_state = 0;
      break;
    default:  // only from a state loaded without its check: wait for 0xF0
      break;
  }
}

// ---- "SAV0" ----

namespace {

// The three parts in payload order. The flash IDs are saved but a load
// derives them from the size.
template <class Self, class Visitor>
void visit_eeprom(Self& m, Visitor& v) {
  // The order of these calls is the order of the payload, so moving or inserting one changes the
  // format. The shared dirty flag sits in this part, which every payload holds.
  v.flag(m.eeprom_enabled);
  v.flag(m.dirty);
  v.field(m.eeprom_size);
  v.field(m.eeprom_address_bits);
  v.field(m.eeprom_block_mask);
  v.block(m.eeprom, sizeof m.eeprom);
  v.bytes(m.eeprom_request, kEepromLongestRequest, "EEPROM request bits");
  v.flag(m.eeprom_read_pending);
  v.field(m.eeprom_read_address, BackupMemory::kEepromCapacity, "EEPROM read address");
  v.field(m.eeprom_read_position, kEepromAnswerBits, "EEPROM read position");
}

template <class Self, class Visitor>
void visit_flash(Self& m, Visitor& v) {
  v.flag(m.flash_enabled);
  v.field(m.flash_size);
  v.field(m.flash_banks);
  v.field(m.flash_maker_id);
  v.field(m.flash_device_id);
  v.field(m.flash_state, kFlashCommandStates, "flash command state");
  v.flag(m.flash_id_mode);
  // No limit is given here because it depends on the bank count; inconsistency() compares the two.
  v.field(m.flash_bank);
  v.bytes(m.flash, kFlash128K, "flash byte count");
}

template <class Self, class Visitor>
void visit_sram(Self& m, Visitor& v) {
  v.flag(m.sram_enabled);
  v.field(m.sram_size);
  v.bytes(m.sram, kSram64K, "SRAM byte count");
}

// The parts the payload holds: 1 (EEPROM), 2 (and flash) or 3 (and SRAM).
template <class Self, class Visitor>
int visit_state(Self& m, Visitor& v) {
  // The returned count tells the caller how many parts of a loaded record were filled; the others
  // still hold a new record's defaults.
  visit_eeprom(m, v);
  if (!v.more()) return 1;
  visit_flash(m, v);
  if (!v.more()) return 2;
  visit_sram(m, v);
  return 3;
}

// Why the first `parts` parts of a loaded record cannot be a part's state;
// empty when they can.
std::string inconsistency(const BackupMemory& m, int parts) {
  const auto number = [](uint64_t v) { return std::to_string(v); };
  if (m.eeprom_size >= 1 && m.eeprom_size <= BackupMemory::kEepromCapacity) {
    // Both values follow from the size, so they are recomputed with the helpers that
    // configure_eeprom() uses and compared.
    if (m.eeprom_address_bits != eeprom_address_bits_for(m.eeprom_size) ||
        m.eeprom_block_mask != eeprom_block_mask_for(m.eeprom_size))
      return "EEPROM address bits or block mask do not match its size " + number(m.eeprom_size);
  } else if (m.eeprom_size != 0) {
    return "EEPROM size " + number(m.eeprom_size) + " out of range (at most 8192)";
  } else if (m.eeprom_enabled || m.eeprom_address_bits != 0 || m.eeprom_block_mask != 0) {
    return "EEPROM without a size is enabled or addressed";  // only a never-configured EEPROM has size 0
  }
  if (parts < 2) return {};
  if (m.flash_size == kFlash64K || m.flash_size == kFlash128K) {
    if (m.flash_banks != m.flash_size / kFlashBankBytes)
      return "flash bank count " + number(m.flash_banks) + " does not match its size";
    // The bank count has just been matched to a valid size, so it is 1 or 2 here and the
    // subtraction in the message cannot wrap.
    if (m.flash_bank >= m.flash_banks)
      return "flash bank " + number(m.flash_bank) + " out of range (at most " + number(m.flash_banks - 1) + ")";
  } else if (m.flash_size != 0) {
    return "flash size " + number(m.flash_size) + " is not a flash part's";
  } else if (m.flash_enabled || m.flash_banks != 1 || m.flash_bank != 0) {
    return "flash without a size is enabled or banked";
  }
  if (m.flash.size() != m.flash_size) return "flash byte count " + number(m.flash.size()) + " differs from its size";
  if (parts < 3) return {};
  if (m.sram_size != kSram32K && m.sram_size != kSram64K && (m.sram_size != 0 || m.sram_enabled))
    return "SRAM size " + number(m.sram_size) + " is not an SRAM part's";
  if (m.sram.size() != m.sram_size) return "SRAM byte count " + number(m.sram.size()) + " differs from its size";
  return {};
}

}  // namespace

void BackupMemory::save_state(std::vector<uint8_t>& out) const {
  StateSaver v{out};
  visit_state(*this, v);
}

void BackupMemory::load_state(ByteReader& in) {
  // Everything is read into a scratch record and taken over only when the
  // whole payload is consistent, so a damaged state never leaves the live
  // memory half replaced or with sizes its vectors do not match.
  BackupMemory next;
  StateLoader v{in};
  const int parts = visit_state(next, v);
  if (!in.ok || !inconsistency(next, parts).empty()) {
    // The function returns nothing, so the reader's ok flag is how the caller learns of the
    // refusal.
    in.ok = false;
    return;
  }

  eeprom_enabled = next.eeprom_enabled;
  dirty = next.dirty;
  eeprom_size = next.eeprom_size;
  eeprom_address_bits = next.eeprom_address_bits;
  eeprom_block_mask = next.eeprom_block_mask;
  std::memcpy(eeprom, next.eeprom, sizeof eeprom);
  eeprom_request = std::move(next.eeprom_request);
  eeprom_read_pending = next.eeprom_read_pending;
  eeprom_read_address = next.eeprom_read_address;
  eeprom_read_position = next.eeprom_read_position;
  // The oldest layout ends here: the flash and SRAM keep what they hold.
  if (parts < 2) return;

  flash_enabled = next.flash_enabled;
  flash_size = next.flash_size;
  flash_banks = next.flash_banks;
  flash_maker_id = kFlashMakerId;
  // A flash that was never configured has size 0 and takes the 128 KiB ID, the same as the
  // member's default.
  if (next.flash_size == kFlash64K) flash_device_id = kFlashDevice64K;
  else flash_device_id = kFlashDevice128K;
  flash_state = next.flash_state;
  flash_id_mode = next.flash_id_mode;
  flash_bank = next.flash_bank;
  flash = std::move(next.flash);
  // The middle layout ends here: the SRAM keeps what it holds.
  if (parts < 3) return;

  sram_enabled = next.sram_enabled;
  sram_size = next.sram_size;
  sram = std::move(next.sram);
}

// Works in two passes over the same bytes. The first checks the layout; only if it succeeds does
// the second load a scratch record and compare the fields with each other. The live memory is not
// changed.
bool BackupMemory::check_state(const uint8_t* data, size_t size, std::string* error) const {
  StateChecker v(data, size, "SAV0");
  visit_state(*this, v);
  if (!v.finish(error, true, true)) return false;
  BackupMemory next;
  ByteReader in(data, data + size);
  StateLoader loader{in};
  // The inner call fills next before inconsistency() runs, and its result says how many parts to
  // judge.
  const std::string why = inconsistency(next, visit_state(next, loader));
  if (why.empty()) return true;
  if (error) *error = "snapshot: SAV0 " + why;
  return false;
}
