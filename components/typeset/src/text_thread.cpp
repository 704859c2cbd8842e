#include "text_thread.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "core/try.hpp"
#include "typeset/libraries.hpp"

namespace typeset::detail {

namespace {

// The stack of the text libraries' thread, and of the helper threads Pango starts while it works:
// an eighth of the system's default, which is what a process near its data or address-space limit
// most often has no room for. Text setting takes a small part of it.
constexpr std::size_t kStack = std::size_t{1} << 20;

struct TextThread {
  std::mutex calls;  // one caller at a time
  std::mutex lock;
  std::condition_variable posted;
  const std::function<void()>* job = nullptr;
  std::exception_ptr thrown;
  int said[2] = {-1, -1};  // the thread's word to its caller: a byte when a job ends or it stops
  bool started = false;
  std::size_t stack_before = 0;  // the process's default stack for new threads
};

std::atomic<bool> stopped{false};
thread_local bool on_it = false;
struct sigaction earlier_abort {}, earlier_trap {};

// Never destroyed: a thread stopped for good keeps whatever it held.
TextThread& text_thread() {
  static TextThread* const t = new TextThread;
  return *t;
}

constexpr char kDone = 'd', kStopped = 'x';

// An abort or a trap: on the text libraries' thread, that thread stops there, and its caller is
// told; on any other, what it would have been without this handler.
extern "C" void ended(int sig, siginfo_t* info, void* context) {
  if (on_it) {
    stopped.store(true, std::memory_order_release);
    const char word = kStopped;
    (void)!::write(text_thread().said[1], &word, 1);
    for (;;) ::pause();
  }
  const struct sigaction& earlier = sig == SIGABRT ? earlier_abort : earlier_trap;
  if (earlier.sa_flags & SA_SIGINFO) {
    if (earlier.sa_sigaction) earlier.sa_sigaction(sig, info, context);
    return;
  }
  if (earlier.sa_handler == SIG_IGN) return;
  if (earlier.sa_handler != SIG_DFL) {
    earlier.sa_handler(sig);
    return;
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// The thread's name, as a process's threads are listed.
constexpr const char* kName = "text libraries";

void* serve(void*) {
  on_it = true;
  pthread_setname_np(pthread_self(), kName);
  sigset_t ends;
  sigemptyset(&ends);
  sigaddset(&ends, SIGABRT);
  sigaddset(&ends, SIGTRAP);
  pthread_sigmask(SIG_UNBLOCK, &ends, nullptr);
  TextThread& t = text_thread();
  for (;;) {
    const std::function<void()>* job = nullptr;
    {
      std::unique_lock<std::mutex> hold(t.lock);
      t.posted.wait(hold, [&] { return t.job != nullptr; });
      job = t.job;
    }
    std::exception_ptr thrown;
    try {
      (*job)();
    } catch (...) {
      thrown = std::current_exception();
    }
    {
      const std::lock_guard<std::mutex> hold(t.lock);
      t.job = nullptr;
      t.thrown = thrown;
    }
    const char word = kDone;
    (void)!::write(t.said[1], &word, 1);
  }
  return nullptr;
}

TypesetError unavailable(std::string why) { return TypesetError::unavailable(std::move(why)); }

TypesetError stopped_error() {
  return unavailable("the text libraries stopped (memory or a thread ran out under them); no text is set in this "
                     "process any more");
}

// Starts the thread, its word to its callers and the handlers that stop it; false where it cannot
// start (a later call tries again).
bool start(TextThread& t) {
  if (t.said[0] < 0 && ::pipe2(t.said, O_CLOEXEC) != 0) return false;
  static const bool handled = [] {
    struct sigaction on {};
    on.sa_sigaction = &ended;
    on.sa_flags = SA_SIGINFO;
    sigemptyset(&on.sa_mask);
    return ::sigaction(SIGABRT, &on, &earlier_abort) == 0 && ::sigaction(SIGTRAP, &on, &earlier_trap) == 0;
  }();
  if (!handled) return false;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, kStack);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t id;
  const bool made = pthread_create(&id, &attr, &serve, nullptr) == 0;
  pthread_attr_destroy(&attr);
  return t.started = made;
}

// Whether the process runs under a data-size or address-space limit, where a thread's stack of the
// system's default may find no room.
bool under_memory_limit() {
  for (const int which : {RLIMIT_DATA, RLIMIT_AS}) {
    rlimit cap{};
    if (::getrlimit(which, &cap) == 0 && cap.rlim_cur != RLIM_INFINITY) return true;
  }
  return false;
}

// The process's default stack for threads made without one, as it was and as Pango's helper
// threads take it while a job runs: small only under a memory limit (a thread any other part of
// the process starts meanwhile takes it too).
void small_stacks(TextThread& t, bool small) {
  pthread_attr_t attr;
  if (small) {
    if (!under_memory_limit() || pthread_getattr_default_np(&attr) != 0) return;
    if (pthread_attr_getstacksize(&attr, &t.stack_before) != 0 || t.stack_before <= kStack) t.stack_before = 0;
    if (t.stack_before) pthread_attr_setstacksize(&attr, kStack), pthread_setattr_default_np(&attr);
    pthread_attr_destroy(&attr);
    return;
  }
  if (!t.stack_before || pthread_getattr_default_np(&attr) != 0) return;
  pthread_attr_setstacksize(&attr, t.stack_before);
  pthread_setattr_default_np(&attr);
  pthread_attr_destroy(&attr);
  t.stack_before = 0;
}

}  // namespace

bool text_libraries_stopped() noexcept { return stopped.load(std::memory_order_acquire); }

TypesetResult<void> on_text_thread(const std::function<void()>& job) {
  if (on_it) {
    job();
    return {};
  }
  if (text_libraries_stopped()) return core::unexpected(stopped_error());
  TextThread& t = text_thread();
  const std::lock_guard<std::mutex> one(t.calls);
  if (text_libraries_stopped()) return core::unexpected(stopped_error());
  if (!t.started && !start(t)) return core::unexpected(unavailable("the text libraries' thread cannot be started"));
  small_stacks(t, true);
  {
    const std::lock_guard<std::mutex> hold(t.lock);
    t.job = &job;
  }
  t.posted.notify_one();
  char word = 0;
  while (::read(t.said[0], &word, 1) < 0 && errno == EINTR) {
  }
  small_stacks(t, false);
  if (word != kDone) return core::unexpected(stopped_error());
  std::exception_ptr thrown;
  {
    const std::lock_guard<std::mutex> hold(t.lock);
    thrown = std::exchange(t.thrown, nullptr);
  }
  if (thrown) std::rethrow_exception(thrown);
  return {};
}

TypesetResult<void> load_libraries(bool setting) {
  static std::atomic<bool> fonts_loaded{false}, setting_loaded{false};
  std::atomic<bool>& loaded = setting ? setting_loaded : fonts_loaded;
  if (loaded.load(std::memory_order_acquire)) return {};
  // The font library and what it needs; then, for setting text, the libraries that shape, lay out
  // and draw it, each after those it needs. A library loaded already is only looked up.
  const auto load = [](const TextLibraryCalls& library) -> TypesetResult<void> {
    void* handle = ::dlopen(library.name, RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
      const char* why = ::dlerror();
      return core::unexpected(unavailable(std::string(library.name) + " cannot be loaded: " + (why ? why : "no reason given")));
    }
    for (const char* f : library.functions)
      if (!::dlsym(handle, f)) return core::unexpected(unavailable(std::string(library.name) + " has no function " + f));
    return {};
  };
  for (const TextLibraryCalls& library : text_library_calls())
    if (setting || !library.setting) PELMORA_TRY(load(library));
  loaded.store(true, std::memory_order_release);
  if (setting) fonts_loaded.store(true, std::memory_order_release);
  return {};
}

}  // namespace typeset::detail
