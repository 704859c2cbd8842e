// Loaded into a program with LD_PRELOAD, for the tests of a process whose text libraries cannot
// start the helper threads they ask for (as where the process has no room left for a thread's
// stack): every thread the text libraries' own thread (named "text libraries") starts fails to
// start; every other thread starts as usual.
#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <cstring>

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
  char name[16] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) == 0 && std::strcmp(name, "text libraries") == 0) return EAGAIN;
  return real(thread, attr, start, arg);
}
