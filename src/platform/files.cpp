#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace platform {

namespace {
WriteStage fail(WriteStage stage, std::string* message) {
  if (message) *message = std::strerror(errno);
  return stage;
}
}  // namespace

WriteStage write_file_durably(const std::string& path, const std::string& temp, const void* data, size_t size,
                              std::string* system_message) {
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(WriteStage::Open, system_message);
  const auto* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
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
  if (::fsync(fd) != 0) {
    const WriteStage stage = fail(WriteStage::Write, system_message);
    ::close(fd);
    ::unlink(temp.c_str());
    return stage;
  }
  if (::close(fd) != 0) {
    const WriteStage stage = fail(WriteStage::Write, system_message);
    ::unlink(temp.c_str());
    return stage;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const WriteStage stage = fail(WriteStage::Rename, system_message);
    ::unlink(temp.c_str());
    return stage;
  }
  // The rename itself is only durable once the folder is on disk.
  const size_t slash = path.find_last_of('/');
  sync_folder(slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash)));
  return WriteStage::Done;
}

bool sync_file(const std::string& path, std::string* system_message) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    fail(WriteStage::Open, system_message);
    return false;
  }
  if (::fsync(fd) != 0) {
    fail(WriteStage::Write, system_message);
    ::close(fd);
    return false;
  }
  if (::close(fd) != 0) {
    fail(WriteStage::Write, system_message);
    return false;
  }
  return true;
}

void sync_folder(const std::string& folder) {
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

}  // namespace platform
