#include "core/KXMemory.h"

#include <dlfcn.h>
#include <malloc.h>

void KXReleaseFreeMemory() {
  // The thread-caching allocator, when the program links it, has a call of its own; looked up by
  // name so that the framework builds and runs with either allocator.
  using TRelease = void (*)();
  static const auto Release = reinterpret_cast<TRelease>(dlsym(RTLD_DEFAULT, "MallocExtension_ReleaseFreeMemory"));
  if (Release) Release();
  malloc_trim(0);
}
