#include "korvelx/utility/console/console_threads.h"

#include "korvelx/utility/threads/threadmanager.h"

namespace kvl {

bool thread_manager_exists() { return ThreadManager::instance() != nullptr; }

} // namespace kvl
