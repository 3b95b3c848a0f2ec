/*
 * Reads a zip held in memory without copying the archive. Opening finds the end record and sets a
 * cursor to the central directory; each later step decodes one directory entry and moves the
 * cursor on. The entry then leads to its stored bytes through the local header, and those bytes go
 * to the unpacking step. The running total of unpacked bytes lasts until the next open, so the
 * archive limit covers the entries together.
 */
#include "host/zip_reader.h"

#include <stb/stb_image.h>

#include <climits>

#include "host/utf8_text.h"

namespace {

// Numbers in a zip are little-endian, so the end record's value stands in the body as the bytes 50
// 4b 05 06.
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kDirectorySignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
// Sizes of the fixed parts only; names, extra fields and comments follow them.
constexpr uint64_t kEndSize = 22;
constexpr uint64_t kDirectorySize = 46;
constexpr uint64_t kLocalSize = 30;
constexpr uint64_t kLongestComment = 65535;
constexpr size_t kInputPadding = 8;

// No bounds check here: the caller must know that at + 1 is inside the body. The cast to uint8_t
// keeps a byte such as 0xff from being sign-extended into the upper bits.
uint16_t read16(std::string_view body, uint64_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(body[at]) | (static_cast<uint8_t>(body[at + 1]) << 8));
}
uint32_t read32(std::string_view body, uint64_t at) {
  return static_cast<uint32_t>(read16(body, at)) | (static_cast<uint32_t>(read16(body, at + 2)) << 16);
}

bool fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

bool ZipReader::open(std::string_view body, std::string* error) {
  body_ = body;
  entry_count_ = 0;
  cursor_ = 0;
  unpacked_ = 0;
  const uint64_t size = body.size();
  if (size < kEndSize) return fail(error, "the download is not a zip");
  const uint64_t highest = size - kEndSize;
  const uint64_t lowest = highest > kLongestComment ? highest - kLongestComment : 0;
  // Goes backwards, so the match nearest the end wins. The test decrements after comparing, so
  // both ends are visited: a 100-byte body is searched from 78 down to 0 without the unsigned
  // counter wrapping inside the loop.
  for (uint64_t at = highest + 1; at-- > lowest;) {
    if (read32(body, at) != kEndSignature) continue;
    entry_count_ = read16(body, at + 10);
    // Taken as recorded; next() checks it against the body before reading there.
    cursor_ = read32(body, at + 16);
    return true;
  }
  return fail(error, "the download is not a zip");
}

bool ZipReader::next(ZipEntry* entry, std::string* error) {
  const uint64_t size = body_.size();
  const uint64_t at = cursor_;
  // size - at is evaluated only once at <= size is known, so it cannot wrap.
  if (at > size || size - at < kDirectorySize || read32(body_, at) != kDirectorySignature)
    return fail(error, "the zip's directory is damaged");
  const uint64_t name_length = read16(body_, at + 28);
  const uint64_t extra_length = read16(body_, at + 30);
  const uint64_t comment_length = read16(body_, at + 32);
  // Only the name is read, so only the name must fit. Lengths that carry the cursor past the end
  // are caught by the following call.
  if (size - at - kDirectorySize < name_length) return fail(error, "the zip's directory is damaged");
  entry->method = read16(body_, at + 10);
  entry->compressed_size = read32(body_, at + 20);
  entry->uncompressed_size = read32(body_, at + 24);
  entry->local_header_offset = read32(body_, at + 42);
  entry->name.assign(body_.substr(at + kDirectorySize, name_length));
  cursor_ = at + kDirectorySize + name_length + extra_length + comment_length;
  return true;
}

bool ZipReader::data(const ZipEntry& entry, std::string_view* bytes, std::string* error) const {
  const uint64_t size = body_.size();
  const uint64_t at = entry.local_header_offset;
  if (at > size || size - at < kLocalSize || read32(body_, at) != kLocalSignature)
    return fail(error, "the zip is damaged");
  // The local header's own name and extra lengths count here, as they may differ from the
  // directory's.
  const uint64_t start = at + kLocalSize + read16(body_, at + 26) + read16(body_, at + 28);
  if (start > size || size - start < entry.compressed_size) return fail(error, "the zip is cut short");
  *bytes = body_.substr(start, entry.compressed_size);
  return true;
}

bool ZipReader::unpack(const ZipEntry& entry, std::string_view data, std::string_view* contents, std::string* error) {
  const std::string failure = "cannot unpack " + entry.name;
  const uint64_t length = entry.method == 0 ? data.size() : entry.uncompressed_size;
  if (entry.method != 0 && entry.method != 8) return fail(error, failure);
  // unpacked_ grows only after this check, so the subtraction cannot go below zero. With the
  // default limits and 900 MiB already unpacked, a 200 MiB entry fails because 124 MiB are left.
  if (length > limits_.entry_bytes || length > limits_.total_bytes - unpacked_) return fail(error, failure);
  if (entry.method == 0) {
    *contents = data;
  } else {
    // stb takes int lengths; the limits keep real entries far below them.
    if (length > INT_MAX || data.size() > INT_MAX - kInputPadding) return fail(error, failure);
    // stb's decoder (2.27) refuses a stream whose last code ends within the
    // final 16 bits of its input, as raw deflate does; in PNG the checksum
    // after it is what keeps it going. Zero bytes after the data do the same.
    input_.assign(data.begin(), data.end());
    input_.append(kInputPadding, '\0');
    // Exactly the recorded size: the decoder fails on a stream that would
    // write more, so a small entry cannot expand past its record.
    buffer_.resize(length);
    const int decoded = stbi_zlib_decode_noheader_buffer(buffer_.data(), static_cast<int>(length), input_.data(),
                                                         static_cast<int>(input_.size()));
    // A negative result is a decoding error; a shorter one means the record and the stream
    // disagree.
    if (decoded < 0 || static_cast<uint64_t>(decoded) != length) return fail(error, failure);
    *contents = std::string_view(buffer_.data(), length);
  }
  unpacked_ += length;
  return true;
}

bool zip_name_is_safe(std::string_view name) {
  if (name.empty() || name[0] == '/') return false;
  // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
  if (name.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return false;
  if (!text_is_utf8(name)) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    // Looks at the first character of each component: "a/../b" fails at its second one, while the
    // empty component in "a//b" has end == start and passes.
    if (end > start && name[start] == '.') return false;
    start = end + 1;
  }
  return true;
}
