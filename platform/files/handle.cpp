#include "platform/files/handle.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

bool close_handle(Handle handle) {
    if (handle == INVALID_HANDLE)
        return true;
    // Linux releases the descriptor even when close reports EINTR, so no retry.
    return ::close(handle) == 0 || errno == EINTR;
}

} // namespace platform
