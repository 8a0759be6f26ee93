#include "TarnelSetup/setup_process_sub_thread.h"

namespace setup {

SetupProcessSubThread::SetupProcessSubThread(const std::string& name, int identifier)
    : SetupThreadImpl(name, identifier) {}

SetupProcessSubThread::~SetupProcessSubThread() { Stop(); }

void SetupProcessSubThread::Init() {
  // A failure is not fatal: the thread runs without an apartment.
  com_.reset(new base::ScopedComInitializer(COINIT_APARTMENTTHREADED));
}

void SetupProcessSubThread::AfterLoop() {
  // On the thread that initialised it.
  com_.reset();
}

}  // namespace setup
