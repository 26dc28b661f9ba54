#include "korvelx/script/host_threads.h"

#include <atomic>
#include <thread>

namespace kvl::script_host {

namespace {

constexpr int kRoleCount = 4;

struct Role {
    std::atomic<bool> registered{false};
    std::atomic<ThreadId> id{0};
};

Role g_roles[kRoleCount];
std::atomic<ThreadId> g_next_id{1};

Role* role_of(ThreadRole role) { return role >= 0 && role < kRoleCount ? &g_roles[role] : nullptr; }

} // namespace

ThreadId current_thread_id() {
    thread_local const ThreadId id = g_next_id.fetch_add(1, std::memory_order_relaxed);
    return id;
}

bool ThreadRegistry::in_thread(ThreadRole role) { return is_thread_of(role, current_thread_id()); }

bool ThreadRegistry::in_thread_or_unregistered(ThreadRole role) {
    return !is_registered(role) || in_thread(role);
}

bool ThreadRegistry::is_registered(ThreadRole role) {
    Role* r = role_of(role);
    return r && r->registered.load(std::memory_order_acquire);
}

bool ThreadRegistry::is_thread_of(ThreadRole role, ThreadId id) {
    Role* r = role_of(role);
    return r && r->registered.load(std::memory_order_acquire) && r->id.load(std::memory_order_relaxed) == id;
}

void ThreadRegistry::register_thread(ThreadRole role) {
    if (Role* r = role_of(role)) {
        // The id is published before the flag, so a reader that sees the flag sees the id.
        r->id.store(current_thread_id(), std::memory_order_relaxed);
        r->registered.store(true, std::memory_order_release);
    }
}

void ThreadRegistry::unregister_thread(ThreadRole role) {
    if (Role* r = role_of(role))
        r->registered.store(false, std::memory_order_release);
}

struct HostThread::Impl {
    std::thread thread;
};

HostThread::~HostThread() { join(); }

bool HostThread::start(const std::string&, Routine routine, void* argument) {
    if (_impl)
        return false;
    try {
        _impl = new Impl{std::thread(routine, argument)};
    } catch (const std::exception&) {
        _impl = nullptr;
        return false;
    }
    return true;
}

void HostThread::join() {
    if (!_impl)
        return;
    if (_impl->thread.joinable())
        _impl->thread.join();
    delete _impl;
    _impl = nullptr;
}

uint32_t processor_core_count() {
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1u : count;
}

} // namespace kvl::script_host
