// Durable file replacement, moving files and folders, flushing them to the
// disk, reading a file that must be a regular one, and the lock that keeps
// one run per folder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// Where a durable write stopped.
enum class WriteStage { Done, Open, Write, Rename };

// The one way the program writes a file: data goes to temp, a name of its
// own that is created afresh (never opened through a link someone planted
// there, never shared with an earlier file), with mode 0600; then it is
// synced to the disk and renamed over path with one rename, and the folder
// is synced. Whatever was left at temp (a file, a link, a named pipe, a
// socket, an empty folder) is removed first without being followed. Only
// the last part of each name is never followed: a folder the player
// replaced with a link still works. A link at path itself is replaced, not
// written through. Never removes path first: on any failure path keeps its
// old contents and temp is removed. *system_message (when given) is the
// system's text for the failure.
WriteStage write_file_durably(const std::string& path, const std::string& temp, const void* data, size_t size,
                              std::string* system_message);

// Removes whatever has the name (a file, a link, a named pipe, a socket, an
// empty folder) without following a link; true when nothing has it now.
bool remove_entry(const std::string& path, std::string* system_message);

// Moves the file or folder `from` to `to` with one rename, replacing `to`
// when it is a file or an empty folder; false (with the system's text) when
// the system refuses, e.g. a folder in the way that is not empty.
bool move_path(const std::string& from, const std::string& to, std::string* system_message);

// Flushes a folder's entries (renames into it) to the disk; best effort.
void sync_folder(const std::string& folder);

// Makes path and every missing folder above it, each mode 0700 whatever the
// umask. Only what this call made gets that mode: a folder that already
// stands (the player's own, or a link to one on another disk) is used as it
// is. False with *reason (when given) the system's text when a part cannot
// be made or is not a folder.
bool make_private_folders(const std::string& path, std::string* reason = nullptr);
// Makes the folder (its parent must exist) readable only by the user when it
// is missing; true when it is then a real folder of the user's, not a
// symbolic link.
bool make_private_folder(const std::string& folder);
// Opens a file for binary writing, created (mode 0600) or emptied, refusing a
// symbolic link as its last component; null on failure.
std::FILE* create_file_no_follow(const std::string& path);

// The reason RegularFile gives for a named pipe, a device or a folder.
inline constexpr const char* kNotRegularFile = "not a regular file";

// The largest file of one kind a reader takes: no file of that kind can be
// larger (its format's own limits say how large one gets), so anything
// larger is refused before any of it is read. `kind` names it in the reason.
struct SizeBound {
  const char* kind;  // "memo file", "instrument bank", ...
  uint64_t largest;  // bytes
};
// The reason for a file past its bound: "larger than any <kind> (<size>
// bytes, at most <largest>)".
std::string larger_than_any(const SizeBound& bound, uint64_t size);
// Whether `reason` is one of RegularFile's refusals of something that is
// there (no regular file, or one past its bound) rather than the system's
// reason that nothing could be opened.
bool is_refusal(const std::string& reason);

// A file opened for reading that is known to be a regular file. Opening
// never blocks (a named pipe or a device given as a file would), and
// anything that is not a regular file is refused like an unreadable one.
class RegularFile {
 public:
  RegularFile() = default;
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  // False with *reason (when given) the system's text ("Permission
  // denied") or kNotRegularFile.
  bool open(const std::string& path, std::string* reason);
  // The same, and a file larger than bound.largest is refused too, with
  // larger_than_any's reason.
  bool open(const std::string& path, const SizeBound& bound, std::string* reason);
  uint64_t size() const { return size_; }
  // The permission bits (0777 part of the mode) when it was opened.
  uint32_t permissions() const { return permissions_; }
  // The whole file from its start; false with *reason on a read error or a
  // file that got shorter than its size.
  bool read_all(std::vector<uint8_t>* bytes, std::string* reason);
  // The file's first `size` bytes; false when it is shorter or a read fails.
  bool read_start(void* data, size_t size);
  // Up to `size` bytes from `offset`: how many came, 0 at the end, -1 on a
  // read error.
  long read_at(uint64_t offset, void* data, size_t size);

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
  uint32_t permissions_ = 0;
};

// The whole of a regular file, read as RegularFile does; false with
// *reason (when given) its reason.
bool read_regular_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* reason);
// The same for a file no larger than bound.largest.
bool read_regular_file(const std::string& path, const SizeBound& bound, std::vector<uint8_t>* bytes,
                       std::string* reason);
// The same, as text.
bool read_regular_text(const std::string& path, const SizeBound& bound, std::string* text, std::string* reason);

// Takes an exclusive lock on the file `path` (created 0600 when missing) for
// the rest of the process and writes this process's id into it. The lock
// goes with the process: it ends when the process does, and a program that
// replaces the process (a restart, a hand-over) starts without it.
enum class RunLock { Taken, HeldElsewhere, Unavailable };
// HeldElsewhere: *holder (when given) is the id the holder wrote, 0 when
// unreadable. Unavailable: the file cannot be opened or locked at all (a
// read-only folder, a file system without locks).
RunLock lock_for_run(const std::string& path, int* holder);

}  // namespace platform
