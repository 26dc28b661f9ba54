#pragma once
// A headless game has no window to close: SIGINT and SIGTERM stand for the
// close button. The handlers only raise a flag that the frame reads.

namespace platform {

// Installs the SIGINT and SIGTERM handlers (once; later calls do nothing).
void install_close_request_handlers();
bool close_requested();
// Tests raise and clear the request directly.
void request_close();
void clear_close_request();

} // namespace platform
