// A ZIP archive read from memory, for the downloaded shader pack: the end
// record, the central directory walked entry by entry, each entry's data and
// its unpacking (stored or raw deflate). Every offset is checked against the
// body in 64-bit arithmetic, and unpacking is bounded per entry and per
// archive, so a hostile archive ends in an error text, never in a read
// outside the body or an unbounded allocation. Sizes and flags of the local
// headers, data descriptors, multi-disk fields and ZIP64 records are not
// read.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct ZipLimits {
  uint64_t entry_bytes = uint64_t{256} << 20;  // one entry unpacked
  uint64_t total_bytes = uint64_t{1} << 30;    // all entries unpacked
};

// One central directory entry.
struct ZipEntry {
  std::string name;  // as stored: '/' separators, meant as UTF-8
  uint16_t method = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint32_t local_header_offset = 0;
};

// Error texts (no prefix, no full stop): "the download is not a zip", "the
// zip's directory is damaged", "the zip is damaged", "the zip is cut short",
// "cannot unpack <name>".
class ZipReader {
 public:
  explicit ZipReader(ZipLimits limits = {}) : limits_(limits) {}

  // Finds the end record (behind a comment of up to 65535 bytes). The body
  // must outlive the reader.
  bool open(std::string_view body, std::string* error);
  uint32_t entry_count() const { return entry_count_; }
  // The next directory entry; meant to be called entry_count() times.
  bool next(ZipEntry* entry, std::string* error);
  // The entry's data as stored in the body, after its local header.
  bool data(const ZipEntry& entry, std::string_view* bytes, std::string* error) const;
  // The entry's contents: method 0 is the data itself, method 8 its raw
  // deflate stream decoded into exactly the recorded size. Any other method,
  // a stream that decodes to another length, or an entry past the limits
  // fails. The result stays valid until the next call.
  bool unpack(const ZipEntry& entry, std::string_view data, std::string_view* contents, std::string* error);

 private:
  ZipLimits limits_;
  std::string_view body_;
  uint32_t entry_count_ = 0;
  uint64_t cursor_ = 0;
  uint64_t unpacked_ = 0;
  std::string input_;   // the deflate data with its padding
  std::string buffer_;  // the decoded entry
};

// Whether an entry name may become a path inside the unpack folder: not
// empty, well-formed UTF-8 without NUL, no leading '/', no '\' or ':', and no
// component beginning with '.' (so neither "." nor ".."). Empty components
// are allowed.
bool zip_name_is_safe(std::string_view name);
