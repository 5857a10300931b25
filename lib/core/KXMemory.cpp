#include "core/KXMemory.h"

#include <dlfcn.h>
#include <malloc.h>

#include <cstddef>

namespace {

// Looked up by name so that the framework builds and runs with whichever allocator the program
// links (jemalloc, a thread-caching one, the C library's).
template <class F>
F AllocatorCall(const char* AName) {
  return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, AName));
}

}  // namespace

void KXReleaseFreeMemory() {
  using TControl = int (*)(const char*, void*, size_t*, void*, size_t);
  using TRelease = void (*)();
  static const auto Control = AllocatorCall<TControl>("mallctl");
  static const auto Release = AllocatorCall<TRelease>("MallocExtension_ReleaseFreeMemory");
  if (Control) {
    Control("thread.tcache.flush", nullptr, nullptr, nullptr, 0);
    Control("arena.4096.purge", nullptr, nullptr, nullptr, 0);   // 4096: every arena
  }
  if (Release) Release();
  malloc_trim(0);
}
