#pragma once
// An operating-system handle as the engine holds it: a file descriptor.

namespace platform {

using Handle = int;
inline constexpr Handle INVALID_HANDLE = -1;

// Closes the handle; the invalid handle is ignored. False when the system refuses.
bool close_handle(Handle handle);

} // namespace platform
