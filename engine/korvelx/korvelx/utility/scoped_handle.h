#pragma once
// Owns one operating-system handle and closes it when it goes out of scope.
#include "platform/files/handle.h"

namespace kvl {

class ScopedHandle {
public:
    explicit ScopedHandle(platform::Handle handle = platform::INVALID_HANDLE) : _handle(handle) {}
    ~ScopedHandle() { platform::close_handle(_handle); }
    ScopedHandle(ScopedHandle&& other) noexcept : _handle(other._handle) { other._handle = platform::INVALID_HANDLE; }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ScopedHandle& operator=(ScopedHandle&&) = delete;

    platform::Handle get() const { return _handle; }

private:
    platform::Handle _handle;
};

} // namespace kvl
