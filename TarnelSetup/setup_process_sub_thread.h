#ifndef TARNELSETUP_SETUP_PROCESS_SUB_THREAD_H_
#define TARNELSETUP_SETUP_PROCESS_SUB_THREAD_H_

#include <memory>
#include <string>

#include "TarnelSetup/setup_thread_impl.h"
#include "base/scoped_com_initializer.h"

namespace setup {

// The File and Dispatch threads: setup threads that are single-threaded COM
// apartments for as long as their loop runs.
class SetupProcessSubThread : public SetupThreadImpl {
 public:
  SetupProcessSubThread(const std::string& name, int identifier);
  // Stops the thread while Init/AfterLoop below still exist.
  ~SetupProcessSubThread() override;

 protected:
  // A single-threaded apartment on the new thread, before the starter goes on.
  void Init() override;
  // CoUninitialize once the loop has ended.
  void AfterLoop() override;

 private:
  std::unique_ptr<base::ScopedComInitializer> com_;
};

}  // namespace setup

#endif  // TARNELSETUP_SETUP_PROCESS_SUB_THREAD_H_
