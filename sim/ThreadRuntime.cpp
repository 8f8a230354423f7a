// Windows: how this library lives with the thread runtime (winpthreads) when the proxy loads and
// unloads it once per connection.
//
// libstdc++ and the unwinder of the mingw-w64 posix toolchain run on winpthreads, which takes a
// TLS index (and a record for every thread that calls into it) the first time it is used and
// never gives them back, not even when its module is unloaded. A copy linked into this library
// would go with every unload, and a process that loads the library about a thousand times would
// run out of TLS indexes. So the library imports the runtime from libwinpthread-1.dll (it sits
// next to the programs that load the library) and pins that module on the first load: later
// loads find it in place, and what it took it took once per process. This library itself is
// still loaded and unloaded with every device.
//
// The runtime then outlives the library, so the library must leave nothing in it that points
// back into its code. The one such thing is the destructor of a thread-specific key: the
// emulated thread-local storage behind the C++ exception globals (and libstdc++'s thread-exit
// list) create keys with destructors in this library, which the runtime would call when a thread
// that had used them ends after the unload. The library is linked with
// --wrap=pthread_key_create, keeps the keys it creates, and when it is unloaded runs their
// destructors for the unloading thread (the one that used the library, in the proxy) and deletes
// them. It also gives back libstdc++'s emergency exception pool, which a statically linked
// libstdc++ allocates on every load and would otherwise keep.
#ifdef _WIN32

#include <windows.h>

#include <pthread.h>

namespace {

// Keys created by this copy of the library, with their destructors (it makes two at most).
constexpr int kMaxKeys = 8;
pthread_key_t g_keys[kMaxKeys];
void (*g_destructors[kMaxKeys])(void*);
LONG g_keyCount = 0;

}  // namespace

// Releases libstdc++'s emergency exception pool (defined in libstdc++, declared in no header).
namespace __gnu_cxx {
void __freeres();
}

extern "C" int __real_pthread_key_create(pthread_key_t* key, void (*destructor)(void*));

extern "C" int __wrap_pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
  const int result = __real_pthread_key_create(key, destructor);
  if (result != 0) return result;
  const LONG slot = InterlockedIncrement(&g_keyCount) - 1;
  if (slot >= kMaxKeys) {
    // More keys than this library ever makes: refuse rather than leave one behind.
    pthread_key_delete(*key);
    InterlockedDecrement(&g_keyCount);
    return EAGAIN;
  }
  g_keys[slot] = *key;
  g_destructors[slot] = destructor;
  return 0;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    HMODULE runtime = nullptr;
    // A library that cannot pin its runtime refuses to load rather than leak on every unload.
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, L"libwinpthread-1.dll", &runtime);
  }
  // Unloaded (not the process ending, when reserved is set and nothing runs any more).
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    const LONG count = g_keyCount < kMaxKeys ? g_keyCount : kMaxKeys;
    for (LONG i = 0; i < count; ++i) {
      void* value = pthread_getspecific(g_keys[i]);
      if (value != nullptr && g_destructors[i] != nullptr) {
        pthread_setspecific(g_keys[i], nullptr);
        g_destructors[i](value);
      }
      pthread_key_delete(g_keys[i]);
    }
    g_keyCount = 0;
    __gnu_cxx::__freeres();
  }
  return TRUE;
}

#endif
