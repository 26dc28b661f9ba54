#include "korvelx/utility/memory/dynamicheap.h"

#include "korvelx/utility/console/debug_output.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/memory/heap_output.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/memory/memory_budgets.h"
#include "korvelx/utility/memory/alignment.h"
#include "platform/memory/virtual_memory.h"

#include <atomic>
#include <string>

namespace kvl {

namespace {

constexpr const char* SOURCE = "utility/dynamicheap";

template <int Debug>
std::atomic<bool> limit_reported{false};

} // namespace

template <int Debug>
DynamicHeap<Debug>::DynamicHeap(const char* heap_name, size_t heap_size_max, size_t default_alignment,
                                platform::CriticalSection* lock) {
    if (heap_name == nullptr)
        throw_check_failure(SOURCE, 49, "heap_name != NULL", "invalid name");
    if (heap_size_max == 0)
        throw_check_failure(SOURCE, 50, "heap_size_max > 0", "invalid size");
    if (default_alignment == 0)
        throw_check_failure(SOURCE, 51, "default_alignment > 0", "invalid alignment");
    const size_t page = platform::page_size();
    if (page > BLOCK_SIZE)
        throw_check_failure(SOURCE, 65, "system_info.dwPageSize <= BLOCK_SIZE", "unexpected page size");
    if (BLOCK_SIZE % page != 0)
        throw_check_failure(SOURCE, 66, "(BLOCK_SIZE % system_info.dwPageSize) == 0", "unexpected page size");

    _heap_size_max = heap_size_max;
    _reserved_size = round_up(heap_size_max, BLOCK_SIZE);
    _reserved_base = static_cast<char*>(platform::reserve_address_space(_reserved_size));
    if (_reserved_base == nullptr)
        throw_check_failure(SOURCE, 85, "sys_addr != NULL",
                            "failed to allocate virtual memory space for size: " + std::to_string(heap_size_max));
    _break = _reserved_base;
    _block_size = BLOCK_SIZE;
    // A heap without its first block would be unusable: give the
    // reservation back and fail instead.
    if (morecore(static_cast<ptrdiff_t>(BLOCK_SIZE)) == Heap<Debug>::growth_failure()) {
        platform::release_address_space(_reserved_base, _reserved_size);
        _reserved_base = nullptr;
        throw_check_failure(SOURCE, 90, "_committed_blocks == 1",
                            "failed to commit the first block of size: " + std::to_string(BLOCK_SIZE));
    }
    this->_lock = lock;
    this->_default_alignment = default_alignment;
    this->initialize(heap_name, _reserved_base, BLOCK_SIZE);
}

template <int Debug>
DynamicHeap<Debug>::~DynamicHeap() {
    this->finish();
    if (_reserved_base == nullptr)
        return;
    const size_t committed = _committed_blocks * _block_size;
    bool ok = committed == 0 || platform::decommit_memory(_reserved_base, committed);
    ok = platform::release_address_space(_reserved_base, _reserved_size) && ok;
    _reserved_base = nullptr;
    if (!ok) {
        // A destructor cannot throw; report the failed check instead.
        const std::string text = check_failure_text(SOURCE, 113, "ret == TRUE", "failed to free virtual address");
        heap_printf(HEAP_MESSAGE_ERROR, "%s\n", text.c_str());
        heap_debug_break();
    }
}

template <int Debug>
char* DynamicHeap<Debug>::morecore(ptrdiff_t increment) {
    if (increment == 0)
        return _break;
    const size_t used = static_cast<size_t>(_break - _reserved_base);
    if (increment < 0 && static_cast<size_t>(-increment) > used)
        return Heap<Debug>::growth_failure();
    const size_t new_used = used + static_cast<size_t>(increment);
    const size_t needed = round_up(new_used, _block_size);
    const bool budgets_loaded = MemoryBudgets::is_loaded();
    const size_t limit = budgets_loaded ? _heap_size_max : _reserved_size;
    if (needed > limit || new_used > _reserved_size) {
        if (budgets_loaded) {
            if (!limit_reported<Debug>.exchange(true))
                log_err << "[DynamicHeap] heap " << this->_name << " memory limit " << _heap_size_max << " exceeded"
                        << std::endl;
            debug_printf("[DynamicHeap] heap %s memory limit exceeded\n", this->_name);
        } else {
            debug_printf("[DynamicHeap] failed to allocate virtual memory\n");
        }
        return Heap<Debug>::growth_failure();
    }
    const size_t committed = _committed_blocks * _block_size;
    if (needed > committed) {
        if (!platform::commit_memory(_reserved_base + committed, needed - committed)) {
            debug_printf("[DynamicHeap] failed to allocate virtual memory\n");
            return Heap<Debug>::growth_failure();
        }
    } else if (needed < committed) {
        if (!platform::decommit_memory(_reserved_base + needed, committed - needed)) {
            debug_printf("[DynamicHeap] failed to free virtual memory\n");
            heap_debug_break();
            return Heap<Debug>::growth_failure();
        }
    }
    _committed_blocks = needed / _block_size;
    this->_size = needed;
    char* old_break = _break;
    _break = _reserved_base + new_used;
    return old_break;
}

template class DynamicHeap<0>;
template class DynamicHeap<1>;

} // namespace kvl
