#include "korvelx/utility/console_threads.h"

#include "korvelx/utility/threadmanager.h"

namespace kvl {

bool thread_manager_exists() { return ThreadManager::instance() != nullptr; }

} // namespace kvl
