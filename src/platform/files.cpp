/*
 * File access that either finishes or tells why it did not. Durable writes go to a temporary file
 * that is flushed, closed and renamed over the target, after which the folder is flushed too.
 * Reads go through a descriptor that is checked to be a regular file and optionally bounded in
 * size before its contents are loaded. Folder creation and the single-instance lock complete the
 * set. Reasons come mostly from errno, so they are captured before any cleanup call can change it.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {
// Must run directly after the failing call, before close or unlink can overwrite errno.
WriteStage fail(WriteStage stage, std::string* message) {
  if (message) *message = std::strerror(errno);
  return stage;
}

// Writes, flushes and closes fd (an open temp), then renames temp over path.
WriteStage finish_durably(int fd, const std::string& path, const std::string& temp, const void* data, size_t size,
                          std::string* system_message) {
  const auto* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    // write may take only part of the data, so the loop goes on from done.
    const ssize_t n = ::write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const WriteStage stage = fail(WriteStage::Write, system_message);
      ::close(fd);
      ::unlink(temp.c_str());
      return stage;
    }
    done += static_cast<size_t>(n);
  }
  // The contents must be on disk before the rename; otherwise a power loss could leave the new
  // name on an incomplete file.
  if (::fsync(fd) != 0) {
    const WriteStage stage = fail(WriteStage::Write, system_message);
    ::close(fd);
    ::unlink(temp.c_str());
    return stage;
  }
  // A failed close can still report a write error. The descriptor is not closed a second time, as
  // its number may already belong to another file.
  if (::close(fd) != 0) {
    const WriteStage stage = fail(WriteStage::Write, system_message);
    ::unlink(temp.c_str());
    return stage;
  }
  // rename replaces the target in one step, so a reader sees the old file or the new one whole.
  // This needs temp and path on the same file system.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const WriteStage stage = fail(WriteStage::Rename, system_message);
    ::unlink(temp.c_str());
    return stage;
  }
  // The rename itself is only durable once the folder is on disk.
  const size_t slash = path.find_last_of('/');
  // "saves/a.sav" flushes "saves", "/a.sav" flushes "/", and a bare "a.sav" flushes the current
  // folder.
  sync_folder(slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash)));
  return WriteStage::Done;
}

}  // namespace

WriteStage write_file_durably(const std::string& path, const std::string& temp, const void* data, size_t size,
                              std::string* system_message) {
  // A temporary left by a write that did not finish, or planted there: gone
  // before the name is taken, so the exclusive create below finds it free.
  if (!remove_entry(temp, system_message)) return WriteStage::Open;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(WriteStage::Open, system_message);
  return finish_durably(fd, path, temp, data, size, system_message);
}

bool remove_entry(const std::string& path, std::string* system_message) {
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link is removed and its target left alone.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    fail(WriteStage::Open, system_message);
    return false;
  }
  // rmdir removes only an empty folder; one with contents is reported as a failure. An entry that
  // vanished since the lstat counts as removed.
  const int removed = S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
  if (removed == 0 || errno == ENOENT) return true;
  fail(WriteStage::Open, system_message);
  return false;
}

bool move_path(const std::string& from, const std::string& to, std::string* system_message) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  if (system_message) *system_message = std::strerror(errno);
  return false;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool RegularFile::open(const std::string& path, std::string* reason) {
  if (fd_ >= 0) ::close(fd_);
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    if (reason) *reason = std::strerror(errno);
    return false;
  }
  struct stat st {};
  // Checked on the descriptor rather than the path, so the file examined is the one read later,
  // even if the path is replaced meanwhile.
  const bool stated = ::fstat(fd_, &st) == 0;
  if (!stated || !S_ISREG(st.st_mode)) {
    if (reason) *reason = stated ? kNotRegularFile : std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  size_ = static_cast<uint64_t>(st.st_size);
  permissions_ = static_cast<uint32_t>(st.st_mode & 0777);
  return true;
}

bool RegularFile::open(const std::string& path, const SizeBound& bound, std::string* reason) {
  if (!open(path, reason)) return false;
  // The bound is inclusive: a file of exactly bound.largest bytes is accepted.
  if (size_ <= bound.largest) return true;
  if (reason) *reason = larger_than_any(bound, size_);
  ::close(fd_);
  fd_ = -1;
  return false;
}

std::string larger_than_any(const SizeBound& bound, uint64_t size) {
  return std::string("larger than any ") + bound.kind + " (" + std::to_string(size) + " bytes, at most " +
         std::to_string(bound.largest) + ")";
}

bool is_refusal(const std::string& reason) {
  // The prefix must match the text built by larger_than_any; changing one without the other makes
  // size refusals look like system errors.
  return reason == kNotRegularFile || reason.starts_with("larger than any ");
}

bool RegularFile::read_all(std::vector<uint8_t>* bytes, std::string* reason) {
  // Sized from the length seen at open, so bytes appended later are not read.
  bytes->assign(static_cast<size_t>(size_), 0);
  size_t done = 0;
  while (done < bytes->size()) {
    // pread takes its offset explicitly and leaves the file position alone, so reads do not
    // disturb one another.
    const ssize_t n = ::pread(fd_, bytes->data() + done, bytes->size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Zero means the end came before the recorded size; errno is not set then, hence the
      // separate text.
      if (reason) *reason = n < 0 ? std::strerror(errno) : "the file got shorter while it was read";
      bytes->clear();
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool RegularFile::read_start(void* data, size_t size) {
  // A file shorter than the request fails at once, without a partial read.
  if (fd_ < 0 || size > size_) return false;
  size_t done = 0;
  auto* out = static_cast<uint8_t*>(data);
  while (done < size) {
    const ssize_t n = ::pread(fd_, out + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

long RegularFile::read_at(uint64_t offset, void* data, size_t size) {
  if (fd_ < 0) return -1;
  for (;;) {
    const ssize_t n = ::pread(fd_, data, size, static_cast<off_t>(offset));
    // May return fewer bytes than asked, 0 at the end of the file, or -1 with errno set; only an
    // interrupted call is repeated.
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}

bool read_regular_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* reason) {
  RegularFile file;
  return file.open(path, reason) && file.read_all(bytes, reason);
}

bool read_regular_file(const std::string& path, const SizeBound& bound, std::vector<uint8_t>* bytes,
                       std::string* reason) {
  RegularFile file;
  return file.open(path, bound, reason) && file.read_all(bytes, reason);
}

bool read_regular_text(const std::string& path, const SizeBound& bound, std::string* text, std::string* reason) {
  std::vector<uint8_t> bytes;
  // On failure *text is left untouched.
  if (!read_regular_file(path, bound, &bytes, reason)) return false;
  text->assign(bytes.begin(), bytes.end());
  return true;
}

void sync_folder(const std::string& folder) {
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Best effort: the caller is not told when the folder cannot be opened or flushed.
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

bool make_private_folders(const std::string& path, std::string* reason) {
  const auto fail = [reason](int error) {
    if (reason) *reason = std::strerror(error);
    return false;
  };
  if (path.empty()) return fail(ENOENT);
  // From the outermost part in; "a//b" and a trailing "/" name no part.
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    // For "a//b/" the loop handles "a", skips the second slash, handles "a//b" and stops there
    // because the last slash ends the path. The search starts at 1, so a leading "/" is not taken
    // as a part.
    if (end != std::string::npos && path[end - 1] == '/') continue;
    const std::string part = path.substr(0, end);
    struct stat st {};
    if (::stat(part.c_str(), &st) == 0) {
      // An existing folder is accepted with the permissions it has; only folders made here get
      // 0700.
      if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
    } else if (errno != ENOENT) {
      return fail(errno);
    } else if (::mkdir(part.c_str(), 0700) != 0) {
      // Made by someone else meanwhile: fine when it is a folder.
      const int error = errno;
      // The mkdir error was saved first, since the stat may replace errno.
      if (error != EEXIST || ::stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(error);
    } else {
      // The umask may have taken bits away; set exactly 0700 on the folder
      // just made, through its own descriptor, never through a link.
      const int fd = ::open(part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return fail(errno);
      const bool set = ::fchmod(fd, 0700) == 0;
      const int error = errno;
      ::close(fd);
      if (!set) return fail(error);
    }
    if (end == std::string::npos || end + 1 == path.size()) return true;
  }
}

bool make_private_folder(const std::string& folder) {
  // An existing entry is not yet a failure; the check below decides whether it will do.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return false;
  // Because of the lstat a symbolic link to a folder does not pass, and the folder must belong to
  // the effective user.
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

std::FILE* create_file_no_follow(const std::string& path) {
  // An existing file is emptied and keeps its mode; 0600 applies only to a new one.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  // After a successful fdopen the stream owns the descriptor and fclose closes it; only on failure
  // is it closed here.
  if (!file) ::close(fd);
  return file;
}

RunLock lock_for_run(const std::string& path, int* holder) {
  if (holder) *holder = 0;
  // Close-on-exec: a program that replaces this one must not inherit the
  // lock and then find its own folder taken.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return RunLock::Unavailable;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved at once because the pread below may change errno. EWOULDBLOCK means another open of
    // the file holds the lock; other errors say nothing about a holder.
    const bool busy = errno == EWOULDBLOCK;
    if (busy && holder) {
      char text[24] = {};
      // One byte less than the buffer, so the text stays terminated for atoi. *holder remains 0 if
      // no id has been written yet.
      const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
      if (n > 0) *holder = std::atoi(text);
    }
    ::close(fd);
    return busy ? RunLock::HeldElsewhere : RunLock::Unavailable;
  }
  char text[24];
  const int length = std::snprintf(text, sizeof text, "%d\n", static_cast<int>(::getpid()));
  // Emptied only now that the lock is held; truncating at open would wipe the running holder's id.
  if (::ftruncate(fd, 0) == 0 && length > 0) {
    const ssize_t written = ::pwrite(fd, text, static_cast<size_t>(length), 0);
    (void)written;  // the id is only for the message of a second start
  }
  // fd stays open: the lock lasts as long as the process.
  return RunLock::Taken;
}

}  // namespace platform
