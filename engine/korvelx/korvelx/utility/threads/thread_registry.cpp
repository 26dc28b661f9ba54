#include "korvelx/utility/threads/thread_registry.h"

#include "platform/threads/thread.h"

#include <atomic>

namespace kvl {

namespace {

constexpr int kRoleCount = 4;

struct Role {
    std::atomic<bool> registered{false};
    std::atomic<uint32_t> id{0};
};

Role g_roles[kRoleCount];

Role* role_of(ThreadRole role) {
    return role >= 0 && role < kRoleCount ? &g_roles[role] : nullptr;
}

} // namespace

bool ThreadRegistry::in_thread(ThreadRole role) {
    Role* r = role_of(role);
    return r && r->registered.load(std::memory_order_acquire) &&
           r->id.load(std::memory_order_relaxed) == platform::current_thread_id();
}

bool ThreadRegistry::in_thread_or_unregistered(ThreadRole role) {
    Role* r = role_of(role);
    return !r || !r->registered.load(std::memory_order_acquire) ||
           r->id.load(std::memory_order_relaxed) == platform::current_thread_id();
}

bool ThreadRegistry::is_thread(ThreadRole role, uint32_t thread_id) {
    Role* r = role_of(role);
    return r && r->registered.load(std::memory_order_acquire) && r->id.load(std::memory_order_relaxed) == thread_id;
}

void ThreadRegistry::register_thread(ThreadRole role) {
    if (Role* r = role_of(role)) {
        // The id is published before the flag, so a reader that sees the flag sees the id.
        r->id.store(platform::current_thread_id(), std::memory_order_relaxed);
        r->registered.store(true, std::memory_order_release);
    }
}

void ThreadRegistry::unregister_thread(ThreadRole role) {
    if (Role* r = role_of(role))
        r->registered.store(false, std::memory_order_release);
}

} // namespace kvl
