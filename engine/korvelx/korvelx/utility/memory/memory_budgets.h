#pragma once
// The memory budgets from the engine configuration, loaded once early in the
// start-up. For the three heap budgets the sign tells the kind of heap: 0 no
// heap, positive a static heap of that many MB, negative a dynamic heap with
// that many MB at most.
#include <cstdint>

namespace kvl {

struct MemoryBudgets {
    int32_t physical_memory = 0;    // MB; "memory_pretend" replaces it when non-zero
    int32_t lua_limit = 0;          // "memory_lua_limit"
    int32_t physics_limit = 0;      // "memory_physics_limit"
    int32_t sound_cache_limit = 0;  // "memory_sound_cache_limit", 10 by default
    int32_t video_limit = 0;        // "memory_bink_limit"
    int32_t default_heap_limit = 0; // "memory_default_heap_limit", MB the default heap may commit
    bool loaded = false;

    // Reads the record from the engine configuration and sets loaded, which
    // lets dynamic heaps apply their maximum as a limit.
    static void load();
    static const MemoryBudgets& get();
    // Whether load has run; any thread may ask.
    static bool is_loaded();

    // For tests only: forget the loaded record.
    static void reset_for_tests();
};

} // namespace kvl
