#include "platform/process/process_exit.h"

#include <unistd.h>

namespace platform {

void end_process_now(int status) { _exit(status); }

} // namespace platform
