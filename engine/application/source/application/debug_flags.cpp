#include "debug_flags.h"

#include "korvelx/utility/error.h"

#include <atomic>

namespace {
std::atomic<uint64_t> lists_made{0};
}

DebugFlags::DebugFlags() : _serial(++lists_made), _lock(4000) { _flags.reserve(reserved); }

bool* DebugFlags::flag(kvl::idstring name) {
    platform::ScopedLock hold(_lock);
    for (auto& entry : _flags)
        if (entry.first == name) return &entry.second;
    if (!(_flags.size() < reserved - 5))
        kvl::throw_check_failure("engine/application/source/application", 6486,
                                 "_flags.size() < _flags.capacity() - 5", "");
    _flags.emplace_back(name, false);
    return &_flags.back().second;
}

void DebugFlags::for_each(const std::function<void(kvl::idstring, bool&)>& visit) {
    platform::ScopedLock hold(_lock);
    for (auto& entry : _flags) visit(entry.first, entry.second);
}

size_t DebugFlags::size() {
    platform::ScopedLock hold(_lock);
    return _flags.size();
}
