#include "korvelx/utility/console_threads.h"

namespace kvl {

// Stand-in until the thread manager joins the engine: main creates it before
// the console server, so from the server's point of view it exists.
bool thread_manager_exists() { return true; }

} // namespace kvl
