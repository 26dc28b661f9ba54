#include "shell/shell_services.h"

#include "korvelx/utility/singleton.h"
#include "korvelx/utility/timers/timer_manager.h"

namespace shell {

void return_to_media_center() {}

void delete_timer_manager() {
    // TimerManager::instance() would make one: ask the singleton's pointer.
    delete kvl::Singleton<kvl::TimerManager>::instance();
}

} // namespace shell
