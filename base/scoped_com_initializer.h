#ifndef BASE_SCOPED_COM_INITIALIZER_H_
#define BASE_SCOPED_COM_INITIALIZER_H_

#include <windows.h>

#include <objbase.h>

namespace base {

// Makes the calling thread a COM apartment for the owner's lifetime; only a
// successful initialisation is balanced with CoUninitialize. Destroy it on
// the thread that made it.
class ScopedComInitializer {
 public:
  explicit ScopedComInitializer(DWORD model = COINIT_APARTMENTTHREADED)
      : result_(CoInitializeEx(nullptr, model)) {}
  ~ScopedComInitializer() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }

  bool Succeeded() const { return SUCCEEDED(result_); }
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;

  ScopedComInitializer(const ScopedComInitializer&) = delete;
  ScopedComInitializer& operator=(const ScopedComInitializer&) = delete;
};

}  // namespace base

#endif  // BASE_SCOPED_COM_INITIALIZER_H_
