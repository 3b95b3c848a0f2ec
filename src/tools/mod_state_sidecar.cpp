/*
 * Writes and reads the files that hold one save slot's mod payload. Both directions fold the slot
 * key, refuse a drive-relative folder and build the file names from the folded key. The writer
 * assembles the whole image in memory, moves the current file to the backup name and hands the
 * image to the durable writer. The reader validates the current file and, when that is missing or
 * damaged, puts the backup through the same checks. No state is kept between calls.
 */
#include "tools/mod_state_sidecar.h"

#include <cstring>
#include <system_error>

#include "console/crc32.h"
#include "platform/files.h"
#include "tools/state_bytes.h"

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[8] = {'G', 'B', 'A', 'M', 'O', 'D', 'S', '1'};
// The CRC field follows the 8-byte signature and three 4-byte fields: 8 + 3 * 4 = 20.
constexpr size_t kCrcOffset = 20;
constexpr uint64_t kMaxFileBytes = kSidecarHeaderBytes + kSidecarMaxIdentity + uint64_t{kSidecarMaxPayload};

bool fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

// A folded key holds no dot, colon or separator, so the result stays directly inside the folder.
fs::path slot_file(const fs::path& dir, const std::string& key, const char* suffix) { return dir / (key + suffix); }

// The CRC of the file image with its CRC field taken as zero.
uint32_t image_crc(std::vector<uint8_t> image) {
  // The image is a copy, so clearing the field leaves the caller's stored CRC in place. It must
  // hold at least the 24 header bytes.
  std::memset(image.data() + kCrcOffset, 0, 4);
  return crc32(image.data(), image.size());
}

}  // namespace

// Writes *out only once the whole key has passed. Since case is folded, "Slot-A" and "slot-a" name
// the same files, even where the file system tells case apart.
bool normalize_slot_key(std::string_view key, std::string* out, std::string* error) {
  if (!out || key.empty() || key.size() > kSidecarMaxSlotKey) return fail(error, "mod state: invalid slot key");
  std::string folded;
  folded.reserve(key.size());
  for (const char c : key) {
    if (c >= 'A' && c <= 'Z') {
      folded.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
      folded.push_back(c);
    } else {
      return fail(error, "mod state: slot key contains unsafe characters");
    }
  }
  const char first = folded[0];
  if (!((first >= 'a' && first <= 'z') || (first >= '0' && first <= '9')))
    return fail(error, "mod state: slot key must start alphanumeric");
  *out = std::move(folded);
  return true;
}

// Windows resolves "C:saves" against that drive's current folder, so the callers refuse it;
// "C:/saves" gives false here and is accepted.
bool path_is_drive_relative(const fs::path& path) {
  const std::string text = path.string();
  if (text.size() < 2) return false;
  const char letter = text[0];
  if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')) || text[1] != ':') return false;
  return text.size() == 2 || (text[2] != '/' && text[2] != '\\');
}

SidecarStatus read_sidecar_file(const fs::path& file, std::string_view identity, std::vector<uint8_t>* payload) {
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  if (ec || !fs::exists(status)) return SidecarStatus::Absent;
  // Opened without blocking and read only when it is a regular file no
  // larger than a sidecar can be: what stands there may have changed since
  // the look above (a named pipe, a device).
  platform::RegularFile in;
  std::vector<uint8_t> image;
  // The minimum size is tested before anything is parsed, since the signature test and the four
  // header fields below take the first 24 bytes for granted.
  if (!in.open(file.string(), {"mod-state sidecar", kMaxFileBytes}, nullptr) || in.size() < kSidecarHeaderBytes ||
      !in.read_all(&image, nullptr))
    return SidecarStatus::Invalid;

  ByteReader r(image.data() + 8, image.data() + image.size());
  const uint32_t version = r.u32();
  const uint32_t identity_length = r.u32();
  const uint32_t payload_length = r.u32();
  const uint32_t stored_crc = r.u32();
  // The sum is taken in 64 bits and must match exactly: with a 10-byte identity and a 100-byte
  // payload the file is 134 bytes, no more and no less.
  if (std::memcmp(image.data(), kMagic, sizeof kMagic) != 0 || version != 1 ||
      identity_length > kSidecarMaxIdentity || payload_length > kSidecarMaxPayload ||
      image.size() != kSidecarHeaderBytes + uint64_t{identity_length} + payload_length)
    return SidecarStatus::Invalid;
  // Tested before the identity, so a mismatch is reported only for an intact file; a damaged
  // identity counts as Invalid and lets the caller try the backup.
  if (image_crc(image) != stored_crc) return SidecarStatus::Invalid;
  const uint8_t* stored_identity = image.data() + kSidecarHeaderBytes;
  if (identity_length != identity.size() ||
      (!identity.empty() && std::memcmp(stored_identity, identity.data(), identity.size()) != 0))
    return SidecarStatus::IdentityMismatch;
  if (payload) payload->assign(image.begin() + kSidecarHeaderBytes + identity_length, image.end());
  return SidecarStatus::Ok;
}

bool mod_state_write_sidecar(const fs::path& dir, std::string_view slot_key, std::string_view identity,
                             const std::vector<uint8_t>& payload, std::string* error) {
  std::string key;
  if (!normalize_slot_key(slot_key, &key, error)) return false;
  if (path_is_drive_relative(dir)) return fail(error, "mod state: drive-relative sidecar directory rejected");
  if (identity.size() > kSidecarMaxIdentity || payload.size() > kSidecarMaxPayload)
    return fail(error, "mod state: sidecar identity or payload too large");
  if (!platform::make_private_folders(dir.string())) return fail(error, "mod state: cannot create sidecar directory");

  std::vector<uint8_t> image;
  image.reserve(kSidecarHeaderBytes + identity.size() + payload.size());
  put_block(image, kMagic, sizeof kMagic);
  put_u32(image, 1);
  put_u32(image, static_cast<uint32_t>(identity.size()));
  put_u32(image, static_cast<uint32_t>(payload.size()));
  // Zero holds the CRC's place until the whole image has been summed, the same state image_crc
  // restores when reading.
  put_u32(image, 0);
  put_block(image, identity.data(), identity.size());
  put_block(image, payload.data(), payload.size());
  const uint32_t crc = crc32(image.data(), image.size());
  for (int i = 0; i < 4; ++i) image[kCrcOffset + i] = static_cast<uint8_t>(crc >> (8 * i));

  const fs::path temp = slot_file(dir, key, ".tmp");
  const fs::path current = slot_file(dir, key, ".mods");
  const fs::path backup = slot_file(dir, key, ".bak");
  // The current file becomes the backup first: if the new one then fails
  // or is cut short, the reader still finds these very contents in ".bak".
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(current, ec);
  if (!ec && fs::exists(status)) {
    // The old backup goes first to clear the name; its error is overwritten by the rename's, which
    // alone decides. A failed rename stops here, before the new image is written.
    fs::remove(backup, ec);
    fs::rename(current, backup, ec);
    if (ec) return fail(error, "mod state: cannot make sidecar backup");
  }
  std::string reason;
  switch (platform::write_file_durably(current.string(), temp.string(), image.data(), image.size(), &reason)) {
    case platform::WriteStage::Done: return true;
    case platform::WriteStage::Open:
    case platform::WriteStage::Write: return fail(error, "mod state: temporary sidecar write failed: " + reason);
    case platform::WriteStage::Rename:
      return fail(error, "mod state: atomic sidecar replacement failed (backup retained): " + reason);
  }
  return false;
}

bool mod_state_read_sidecar(const fs::path& dir, std::string_view slot_key, std::string_view identity,
                            std::vector<uint8_t>* out, std::string* error) {
  if (!out) return fail(error, "mod state: null payload output");
  std::string key;
  if (!normalize_slot_key(slot_key, &key, error)) return false;
  if (path_is_drive_relative(dir)) return fail(error, "mod state: drive-relative sidecar directory rejected");
  // An intact file with another identity ends the read at once; only a missing or invalid one
  // leads on to the backup.
  switch (read_sidecar_file(slot_file(dir, key, ".mods"), identity, out)) {
    case SidecarStatus::Ok: return true;
    case SidecarStatus::IdentityMismatch: return fail(error, "mod state: sidecar identity mismatch");
    case SidecarStatus::Absent:
    case SidecarStatus::Invalid: break;
  }
  switch (read_sidecar_file(slot_file(dir, key, ".bak"), identity, out)) {
    case SidecarStatus::Ok: return true;
    case SidecarStatus::IdentityMismatch: return fail(error, "mod state: backup identity mismatch");
    case SidecarStatus::Absent:
    case SidecarStatus::Invalid: break;
  }
  return fail(error, "mod state: no valid sidecar slot");
}
