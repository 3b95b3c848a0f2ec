/*
 * Starts pthreads that run a std::function, either joined or detached. The two paths differ in who
 * owns the function: the joined thread borrows the caller's object, while the detached one gets a
 * heap copy that it deletes itself. Pthread calls return their error code, which is carried in rc
 * and turned into the message.
 */
#include "platform/thread.h"

#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <utility>

namespace platform {

namespace {
void* thread_main(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}

// A detached thread owns its function.
void* detached_main(void* arg) {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(arg));
  (*fn)();
  return nullptr;
}
}  // namespace

bool run_with_stack(size_t stack_bytes, const std::function<void()>& fn, std::string* error) {
  const long page_size = sysconf(_SC_PAGESIZE);
  const size_t page = page_size > 0 ? static_cast<size_t>(page_size) : 4096;
  // Rounds up to whole pages: with 4096-byte pages, 5000 gives 9095 / 4096 = 2 pages, 8192 bytes.
  size_t size = (stack_bytes + page - 1) / page * page;
  if (size < static_cast<size_t>(PTHREAD_STACK_MIN)) size = static_cast<size_t>(PTHREAD_STACK_MIN);

  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) rc = pthread_attr_setstacksize(&attr, size);
  pthread_t thread;
  // Passing the caller's fn by address works because the join below keeps this call from returning
  // before the thread ends.
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, const_cast<std::function<void()>*>(&fn));
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    if (error) *error = std::string("thread: could not start a thread with a ") + std::to_string(size) +
                        "-byte stack: " + std::strerror(rc);
    return false;
  }
  pthread_join(thread, nullptr);
  return true;
}

bool start_detached(std::function<void()> fn, std::string* error) {
  auto* owned = new std::function<void()>(std::move(fn));
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) {
    rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    if (rc == 0) rc = pthread_create(&thread, &attr, detached_main, owned);
    pthread_attr_destroy(&attr);
  }
  if (rc != 0) {
    // No thread took ownership, so the function is freed here.
    delete owned;
    if (error) *error = std::string("thread: could not start a thread: ") + std::strerror(rc);
    return false;
  }
  return true;
}

}  // namespace platform
