#ifndef BASE_SINGLETON_H_
#define BASE_SINGLETON_H_

#include <windows.h>

#include <stdint.h>

#include <atomic>

#include "base/at_exit.h"

namespace base {

// The one instance of |Type| in the process: created on first use by
// whichever thread asks first, destroyed by the AtExitManager, and created
// anew when asked for after that. |Type| keeps its constructor and
// destructor private and names Singleton<Type> its friend.
template <typename Type>
class Singleton {
 public:
  static Type* Get() {
    for (;;) {
      uintptr_t value = instance_.load(std::memory_order_acquire);
      if (value != kNotCreated && value != kBeingCreated) return reinterpret_cast<Type*>(value);
      if (value == kNotCreated) {
        uintptr_t expected = kNotCreated;
        if (instance_.compare_exchange_strong(expected, kBeingCreated, std::memory_order_acq_rel)) {
          Type* instance = new Type();
          instance_.store(reinterpret_cast<uintptr_t>(instance), std::memory_order_release);
          AtExitManager::RegisterCallback(&Singleton::Destroy, nullptr);
          return instance;
        }
      }
      // Another thread is creating it; a constructor does not wait for
      // anything that waits for us, so this ends.
      Sleep(0);
    }
  }

 private:
  static const uintptr_t kNotCreated = 0;
  static const uintptr_t kBeingCreated = 1;

  static void Destroy(void* /*unused*/) {
    uintptr_t value = instance_.exchange(kNotCreated, std::memory_order_acq_rel);
    if (value != kNotCreated && value != kBeingCreated) delete reinterpret_cast<Type*>(value);
  }

  // kNotCreated, kBeingCreated, or the instance's address.
  static std::atomic<uintptr_t> instance_;
};

template <typename Type>
std::atomic<uintptr_t> Singleton<Type>::instance_{Singleton<Type>::kNotCreated};

}  // namespace base

#endif  // BASE_SINGLETON_H_
