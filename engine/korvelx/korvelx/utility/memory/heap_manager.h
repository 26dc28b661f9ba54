#pragma once
// The named heaps besides the default heap ("LuaHeap", "PhysicsHeap",
// "BinkHeap"), owned by name. Heaps are created at start-up and deleted with
// the manager at the teardown, but threads may look heaps up meanwhile: the
// map is read and changed under the manager's lock, and making or deleting
// the manager under a lock of its own.
#include "korvelx/utility/memory/heap.h"
#include "platform/threads/critical_section.h"

#include <map>
#include <string>

namespace kvl {

class HeapManager {
public:
    HeapManager() = default;
    // Deletes every managed heap, in the map's order.
    ~HeapManager();
    HeapManager(const HeapManager&) = delete;
    HeapManager& operator=(const HeapManager&) = delete;

    // The program's manager, created on first use; destroy() deletes it and
    // a later instance() creates a new, empty one.
    static HeapManager& instance();
    static void destroy();

    // Builds a dynamic (maximum = size) or static heap of the flavour chosen
    // by debug and manages it under the name. An existing name throws
    // ErrorWithCStack "heap already managed"; heap constructor errors pass.
    void create_heap(const std::string& name, bool dynamic, bool debug, size_t size, size_t default_alignment,
                     platform::CriticalSection* lock);
    bool heap_exists(const std::string& name) const;
    // The heap, or null when none has the name.
    HeapBase* get_heap(const std::string& name) const;

private:
    mutable platform::CriticalSection _lock{4000};
    std::map<std::string, HeapBase*> _heaps;
};

// Creates the named heaps from the loaded memory budgets, as the
// application's constructor does: "LuaHeap", "PhysicsHeap" (with a lock of
// its own) and "BinkHeap" for the budgets that are not zero.
void create_budgeted_heaps();

} // namespace kvl
