// ROM patch engine for the IPS, IPS32, UPS and BPS formats: builds the patched
// image from the patch bytes and a source image, or says in one line why it
// cannot. Reads no files and knows nothing of code (see tools/code_mods.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// No target built by IPS32, UPS or BPS may be larger than this.
constexpr uint64_t kPatchOutputLimit = 0x2000000;  // 32 MiB
// No patch file is larger: every byte of the largest target written by a
// record of its own in the widest form the formats have (IPS32: a 4-byte
// offset, a 2-byte size and the byte), with the IPS32 signature and end
// marker. A larger file is refused before any of it is read.
constexpr uint64_t kPatchLargestFile = 5 + 7 * kPatchOutputLimit + 4;

// True when `target` holds the complete patched image. `format` (when given) is
// set to "IPS", "IPS32", "UPS" or "BPS" as soon as the signature is known, so a
// damaged patch still names its format. `error` (when given) receives the
// reason of a failure and is left alone on success. After a failure `target`
// holds a partial result. IPS and IPS32 accept `source` and `target` as the
// same vector and then patch it in place.
bool apply_patch(const std::vector<uint8_t>& patch, const std::vector<uint8_t>& source,
                 std::vector<uint8_t>& target, std::string* format, std::string* error);

// The BPS body and the UPS/BPS footer check that `apply_patch` uses.
bool apply_bps(const std::vector<uint8_t>& patch, const std::vector<uint8_t>& source,
               std::vector<uint8_t>& target, std::string* error);
// `name` is "UPS" or "BPS"; it prefixes the error text.
bool patch_footer_check(const char* name, const std::vector<uint8_t>& patch,
                        const std::vector<uint8_t>& source, const std::vector<uint8_t>& target,
                        std::string* error);
