#include "korvelx/script/lua_memory.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/memory_error_stack.h"
#include "korvelx/utility/engine_config.h"
#include "korvelx/utility/memory/heap_manager.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/text/text_format.h"
#include "korvelx/utility/threads/thread_registry.h"
#include "platform/threads/critical_section.h"

#include "lua.h"

#include <atomic>
#include <cstring>
#include <new>

namespace kvl {

namespace {

constexpr uint64_t PROACTIVE_GROWTH = 2097152;

// The allocator's figures. Usage moves by compare-exchange, so that a
// request served by the default heap takes no lock beyond the heap's own;
// the lock guards "LuaHeap" (made without a lock of its own) and the limit's
// changes. Growth is counted on the main thread only.
struct LuaHeapAccounting {
    platform::CriticalSection lock{4000};
    std::atomic<uint64_t> usage{0};
    std::atomic<uint64_t> growth{0};
    std::atomic<uint32_t> limit{lua_memory::INITIAL_LIMIT};
    // Set by the allocator and the out-of-memory handler on any thread.
    std::atomic<bool> full_collection{false};
    std::atomic<bool> proactive{false};
};

// Lua's blocks are C-style: reallocated and freed.
void* heap_reallocate(HeapBase* heap, void* block, size_t size) {
    return heap->allocate(ALLOCATION_REALLOC, block, size, 1, 0, 0, 0);
}

// The two heap flavours keep their counters and handler slot outside the interface.
template <class Visit>
void with_heap_flavour(HeapBase* heap, Visit visit) {
    if (auto* release = dynamic_cast<Heap<0>*>(heap))
        visit(*release);
    else if (auto* debug = dynamic_cast<Heap<1>*>(heap))
        visit(*debug);
}

uint64_t heap_bytes_in_use(HeapBase* heap) {
    uint64_t bytes = 0;
    with_heap_flavour(heap, [&](auto& flavour) { bytes = flavour.statistics().live_bytes; });
    return bytes;
}

LuaHeapAccounting& accounting() {
    static LuaHeapAccounting figures;
    return figures;
}

// A log line of the allocators, which let no exception out: a line that
// cannot be built is dropped.
void write_line(std::ostream& channel, const char* head, uint64_t bytes, const char* tail) noexcept {
    try {
        channel << head << format_byte_size(static_cast<int64_t>(bytes), 0, 1LL << 30) << tail << std::endl;
    } catch (...) {
    }
}

// A new block from the default heap holding the old block's first bytes.
void* move_to_new_block(void* block, size_t old_size, size_t new_size) {
    void* fresh = ::operator new(new_size, std::nothrow);
    if (!fresh)
        return nullptr;
    if (block)
        std::memcpy(fresh, block, old_size < new_size ? old_size : new_size);
    ::operator delete(block);
    return fresh;
}

void request_proactive_collection(LuaHeapAccounting& figures, size_t old_size, size_t new_size) {
    const uint64_t growth = figures.growth.load(std::memory_order_relaxed) + (new_size - old_size);
    figures.growth.store(growth, std::memory_order_relaxed);
    LuaInterpreter* current = LuaInterpreter::current();
    if (!current)
        return;
    const int64_t threshold = lua_memory::proactive_threshold(figures.limit.load(std::memory_order_relaxed));
    if (threshold > 0 && figures.usage.load(std::memory_order_relaxed) > static_cast<uint64_t>(threshold) &&
        growth > PROACTIVE_GROWTH) {
        // Only sets the state's pending counter, which is safe inside an allocation.
        lua_gc(current->state(), LUA_GCREQUESTFULL, 0);
        figures.growth.store(0, std::memory_order_relaxed);
    }
}

// What the accounting decided for one request; the lines are written outside
// the lock.
struct Admission {
    bool admitted = false;
    bool near_limit = false;
    uint32_t limit = 0;
};

// Steps 1, 3 and 4 of a request that changes the size; an admitted request
// has its new usage stored. With "LuaHeap" it runs under the lock.
Admission admit(LuaHeapAccounting& figures, size_t old_size, size_t new_size) {
    Admission admission;
    if (figures.proactive.load(std::memory_order_relaxed) && new_size > old_size &&
        ThreadRegistry::in_thread(MAIN_THREAD))
        request_proactive_collection(figures, old_size, new_size);
    admission.limit = figures.limit.load(std::memory_order_relaxed);
    uint64_t usage = figures.usage.load(std::memory_order_relaxed);
    uint64_t new_usage = 0;
    do {
        new_usage = usage + new_size - old_size;
        if (new_size > old_size && new_usage > admission.limit)
            break;
    } while (!figures.usage.compare_exchange_weak(usage, new_usage, std::memory_order_relaxed));
    if (new_usage > lua_memory::near_limit_threshold(admission.limit)) {
        admission.near_limit = true;
        figures.full_collection.store(true, std::memory_order_relaxed);
    }
    admission.admitted = !(new_size > old_size && new_usage > admission.limit);
    return admission;
}

void report(const Admission& admission) {
    if (admission.near_limit)
        write_line(log_err, "Close to lua memory limit: ", admission.limit, " - forcing garbage collection");
    if (!admission.admitted)
        write_line(log_err, "Above lua memory limit: ", admission.limit, "");
}

// A request the heap could not serve changed nothing: its usage is taken back.
void restore_usage(LuaHeapAccounting& figures, size_t old_size, size_t new_size) {
    figures.usage.fetch_add(old_size - new_size, std::memory_order_relaxed);
}

// The request carried out on "LuaHeap", which the accounting lock guards.
void* on_lua_heap(HeapBase* heap, void* block, size_t new_size) noexcept {
    // Lua cannot unwind through its allocator: a heap that throws fails the request.
    try {
        if (new_size == 0) {
            heap->deallocate(RELEASE_FREE, block);
            return nullptr;
        }
        return heap_reallocate(heap, block, new_size);
    } catch (...) {
        return nullptr;
    }
}

} // namespace

// The user data is the heap "LuaHeap" as its interpreter found it when the
// state was made (lua_heap_user_data), or null for the default heap. Keeping
// it per state means no look-up per request, and a state's blocks stay in the
// heap they came from even when heaps are made later.
void* lua_heap_alloc(void* user_data, void* block, size_t old_size, size_t new_size) {
    auto* heap = static_cast<HeapBase*>(user_data);
    LuaHeapAccounting& figures = accounting();
    if (new_size == old_size)
        return block; // nothing to count: the proactive step counts growth only

    Admission admission;
    void* result = nullptr;
    if (heap != nullptr) {
        {
            platform::ScopedLock lock(figures.lock);
            admission = admit(figures, old_size, new_size);
            if (admission.admitted) {
                result = on_lua_heap(heap, block, new_size);
                if (!result && new_size != 0)
                    restore_usage(figures, old_size, new_size);
            }
        }
        report(admission);
        if (!result && new_size != 0)
            note_script_memory_failure();
        return result;
    }

    // The default heap has a lock of its own, and usage moves by
    // compare-exchange: the request takes no other lock.
    admission = admit(figures, old_size, new_size);
    report(admission);
    if (!admission.admitted) {
        note_script_memory_failure();
        return nullptr;
    }
    if (new_size == 0) {
        ::operator delete(block);
        return nullptr;
    }
    result = move_to_new_block(block, old_size, new_size);
    if (!result) {
        restore_usage(figures, old_size, new_size);
        note_script_memory_failure();
    }
    return result;
}

// It keeps no figures, so it needs no lock of its own: the default heap
// serialises each new and delete, and a state's blocks are used by one
// thread at a time.
void* lua_plain_alloc(void*, void* block, size_t old_size, size_t new_size) {
    if (new_size == old_size)
        return block;
    if (new_size == 0) {
        ::operator delete(block);
        return nullptr;
    }
    void* result = move_to_new_block(block, old_size, new_size);
    if (!result)
        note_script_memory_failure();
    return result;
}

bool lua_out_of_memory(HeapBase* heap, size_t requested_bytes, void*) {
    write_line(log_wrn, "[Lua] Lua out of memory, running lua garbage collector. Requested: ", requested_bytes, "");
    const uint64_t in_use = heap ? heap_bytes_in_use(heap) : lua_memory::usage();
    write_line(log_wrn, "[Lua] Current memory usage: ", in_use, "");
    // Collecting here would run inside the allocation that failed; the next
    // update collects everything and this request fails as a script error.
    lua_memory::request_full_collection();
    return false;
}

// Under the heap manager's lock, so heaps made or deleted meanwhile on other
// threads do not race with it.
HeapBase* find_lua_heap() {
    static const std::string name = "LuaHeap";
    return HeapManager::instance().get_heap(name);
}

void* lua_heap_user_data() { return find_lua_heap(); }

// Set under the allocator lock, which guards "LuaHeap"'s use.
void install_lua_out_of_memory_handler(lua_State* state) {
    if (HeapBase* heap = find_lua_heap()) {
        platform::ScopedLock lock(accounting().lock);
        with_heap_flavour(heap, [&](auto& flavour) { flavour.set_out_of_memory_callback(lua_out_of_memory, state); });
    }
}

namespace lua_memory {

uint32_t limit() { return accounting().limit.load(std::memory_order_relaxed); }

void set_limit(uint32_t bytes) {
    LuaHeapAccounting& figures = accounting();
    platform::ScopedLock lock(figures.lock);
    figures.limit.store(bytes, std::memory_order_relaxed);
}

void apply_limit_setting() {
    std::string text;
    if (!EngineConfig::find_string("memory_lua_limit", text))
        return;
    const int64_t megabytes = EngineConfig::get_int("memory_lua_limit", 0);
    if (megabytes <= 0)
        return;
    // The limit is 32 bits wide; a larger setting means "as much as it holds".
    const uint64_t bytes = static_cast<uint64_t>(megabytes) * 1048576u;
    set_limit(bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes));
}

uint64_t usage() { return accounting().usage.load(std::memory_order_relaxed); }

bool full_collection_requested() { return accounting().full_collection.load(std::memory_order_relaxed); }
void request_full_collection() { accounting().full_collection.store(true, std::memory_order_relaxed); }
void clear_full_collection_request() { accounting().full_collection.store(false, std::memory_order_relaxed); }

bool proactive() { return accounting().proactive.load(std::memory_order_relaxed); }
void set_proactive(bool on) { accounting().proactive.store(on, std::memory_order_relaxed); }

int64_t proactive_threshold(uint32_t limit) { return static_cast<int64_t>(limit / 100u) * 80 - 6291456; }

uint32_t near_limit_threshold(uint32_t limit) { return limit - NEAR_LIMIT_MARGIN; }

} // namespace lua_memory
} // namespace kvl
