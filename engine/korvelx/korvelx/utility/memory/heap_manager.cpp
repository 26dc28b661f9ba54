#include "korvelx/utility/memory/heap_manager.h"

#include "korvelx/utility/memory/dynamicheap.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/memory/memory_budgets.h"
#include "korvelx/utility/memory/staticheap.h"
#include "platform/threads/critical_section.h"

#include <cstdlib>
#include <memory>

namespace kvl {

namespace {

HeapManager* manager = nullptr;

platform::CriticalSection& manager_lock() {
    static platform::CriticalSection lock(4000);
    return lock;
}

template <int Debug>
HeapBase* build_heap(const std::string& name, bool dynamic, size_t size, size_t alignment,
                     platform::CriticalSection* lock) {
    if (dynamic)
        return new DynamicHeap<Debug>(name.c_str(), size, alignment, lock);
    return new StaticHeap<Debug>(name.c_str(), size, alignment, lock);
}

platform::CriticalSection& physics_heap_lock() {
    static platform::CriticalSection lock(4000);
    return lock;
}

void create_budgeted_heap(const char* name, int32_t limit_mb, size_t alignment, platform::CriticalSection* lock) {
    if (limit_mb == 0)
        return;
    const size_t size = static_cast<size_t>(std::abs(static_cast<int64_t>(limit_mb))) << 20;
    HeapManager::instance().create_heap(name, limit_mb < 0, false, size, alignment, lock);
}

} // namespace

HeapManager::~HeapManager() {
    platform::ScopedLock lock(_lock);
    for (auto& [name, heap] : _heaps)
        delete heap;
    _heaps.clear();
}

HeapManager& HeapManager::instance() {
    platform::ScopedLock lock(manager_lock());
    if (manager == nullptr)
        manager = new HeapManager();
    return *manager;
}

void HeapManager::destroy() {
    platform::ScopedLock lock(manager_lock());
    delete manager;
    manager = nullptr;
}

void HeapManager::create_heap(const std::string& name, bool dynamic, bool debug, size_t size,
                              size_t default_alignment, platform::CriticalSection* lock) {
    platform::ScopedLock held(_lock);
    if (heap_exists(name))
        throw_check_failure("utility/heap_manager", 21, "!heap_exists(name)", "heap already managed");
    std::unique_ptr<HeapBase> heap(debug ? build_heap<1>(name, dynamic, size, default_alignment, lock)
                                         : build_heap<0>(name, dynamic, size, default_alignment, lock));
    _heaps.emplace(name, heap.get());
    heap.release();
}

bool HeapManager::heap_exists(const std::string& name) const {
    platform::ScopedLock lock(_lock);
    return _heaps.count(name) != 0;
}

HeapBase* HeapManager::get_heap(const std::string& name) const {
    platform::ScopedLock lock(_lock);
    auto it = _heaps.find(name);
    return it == _heaps.end() ? nullptr : it->second;
}

void create_budgeted_heaps() {
    const MemoryBudgets& budgets = MemoryBudgets::get();
    create_budgeted_heap("LuaHeap", budgets.lua_limit, 8, nullptr);
    create_budgeted_heap("PhysicsHeap", budgets.physics_limit, 8, &physics_heap_lock());
    create_budgeted_heap("BinkHeap", budgets.video_limit, 16, nullptr);
}

} // namespace kvl
