/*
 * Wraps one Win32 event in a ScopedHandle: the constructor creates it and stops the process if
 * that fails, and the other methods pass the handle to the matching Win32 call.
 */
#include "base/waitable_event.h"

#include "base/logging.h"

namespace base {

WaitableEvent::WaitableEvent(bool manual_reset, bool initially_signaled)
    : handle_(CreateEventW(NULL, manual_reset ? TRUE : FALSE, initially_signaled ? TRUE : FALSE,
                           NULL)) {
  CHECK(handle_.IsValid());
}

WaitableEvent::~WaitableEvent() = default;

void WaitableEvent::Signal() { SetEvent(handle_.get()); }

void WaitableEvent::Reset() { ResetEvent(handle_.get()); }

void WaitableEvent::Wait() {
  DWORD result = WaitForSingleObject(handle_.get(), INFINITE);
  DCHECK_EQ(result, static_cast<DWORD>(WAIT_OBJECT_0));
  (void)result;
}

bool WaitableEvent::TimedWait(DWORD timeout_ms) {
  // A timeout and a failed wait both give false.
  return WaitForSingleObject(handle_.get(), timeout_ms) == WAIT_OBJECT_0;
}

}  // namespace base
