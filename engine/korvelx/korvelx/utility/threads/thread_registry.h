#pragma once
// The four thread roles that code checks to know on which thread it runs. Each role
// is registered by its own thread; reads take no lock.
#include <cstdint>

namespace kvl {

enum ThreadRole : int32_t {
    MAIN_THREAD = 0,
    RENDER_THREAD = 1,
    LOADING_THREAD = 2,
    FILESTREAMER_THREAD = 3,
};

class ThreadRegistry {
public:
    static bool in_thread(ThreadRole role);
    static bool in_thread_or_unregistered(ThreadRole role);
    // True when the role is registered to the thread with this id (the
    // crash handler asks for the failing thread, which is not the caller).
    static bool is_thread(ThreadRole role, uint32_t thread_id);
    // Records the calling thread for the role.
    static void register_thread(ThreadRole role);
    static void unregister_thread(ThreadRole role);
};

} // namespace kvl
