#pragma once
// Named debug flags that engine code asks the application for. A caller looks
// a flag up once and keeps the address of its boolean, so the list reserves
// its room up front and never grows past it: addresses stay valid for the
// application's life. Scripts switch flags through the table "Global".
#include "korvelx/collections/idstring.h"
#include "platform/threads/critical_section.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class DebugFlags {
public:
    static constexpr size_t reserved = 200;

    DebugFlags();

    // The flag's boolean, appended as false when new. Any thread.
    bool* flag(kvl::idstring name);

    // Calls visit(name, value) for each flag in list order under the lock, so
    // that flags appended by other threads meanwhile wait.
    void for_each(const std::function<void(kvl::idstring, bool&)>& visit);

    size_t size();

    // Different for every list made in this process, so that a caller keeping
    // a flag's address can tell a later application's list from the one it
    // looked in.
    uint64_t serial() const { return _serial; }

private:
    uint64_t _serial;
    std::vector<std::pair<kvl::idstring, bool>> _flags;
    platform::CriticalSection _lock;
};
