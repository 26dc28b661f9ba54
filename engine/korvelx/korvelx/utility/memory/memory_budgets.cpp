#include "korvelx/utility/memory/memory_budgets.h"

#include "korvelx/utility/engine_config.h"
#include "korvelx/utility/memory/memory_status.h"

#include "korvelx/utility/memory/default_heap.h"

#include <atomic>

namespace kvl {

namespace {
MemoryBudgets budgets;
std::atomic<bool> budgets_loaded{false};
} // namespace

void MemoryBudgets::load() {
    EngineConfig::get_string("memory_pretend"); // reads the configuration once
    MemoryBudgets record;
    record.physical_memory = static_cast<int32_t>(system_memory_status().total_physical >> 20);
    const int pretend = EngineConfig::get_int("memory_pretend", record.physical_memory);
    if (pretend != 0)
        record.physical_memory = pretend;
    record.lua_limit = EngineConfig::get_int("memory_lua_limit", 0);
    record.physics_limit = EngineConfig::get_int("memory_physics_limit", 0);
    record.sound_cache_limit = EngineConfig::get_int("memory_sound_cache_limit", 10);
    record.video_limit = EngineConfig::get_int("memory_bink_limit", 0);
    record.default_heap_limit = EngineConfig::get_int(
        "memory_default_heap_limit", static_cast<int>(DefaultHeap::RESERVATION_LIMIT >> 20));
    record.loaded = true;
    // The default heap exists long before the configuration can be read; its
    // reservation is capped, and the key may lower what it commits.
    if (record.default_heap_limit > 0)
        default_heap().limit_to(static_cast<size_t>(record.default_heap_limit) << 20);
    budgets = record;
    budgets_loaded.store(true);
}

const MemoryBudgets& MemoryBudgets::get() { return budgets; }

bool MemoryBudgets::is_loaded() { return budgets_loaded.load(); }

void MemoryBudgets::reset_for_tests() {
    budgets_loaded.store(false);
    budgets = MemoryBudgets();
}

} // namespace kvl
