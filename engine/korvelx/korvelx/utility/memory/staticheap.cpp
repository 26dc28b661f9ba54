#include "korvelx/utility/memory/staticheap.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/text/text_format.h"
#include "platform/memory/virtual_memory.h"

#include <cstdlib>
#include <string>

namespace kvl {

namespace {

constexpr const char* STATIC_HEAP_SOURCE = "utility/staticheap";
constexpr size_t STATIC_HEAP_MB = 1024 * 1024;
constexpr size_t STATIC_HEAP_SURVEY_REPORT_SIZE = 100 * STATIC_HEAP_MB;

std::string static_heap_byte_size_text(size_t bytes) {
    return format_byte_size(static_cast<int64_t>(bytes), 1, 1000000000);
}

void note_static_heap_free_region(uintptr_t, size_t size, void* user) {
    if (size > STATIC_HEAP_SURVEY_REPORT_SIZE)
        log_inf << "[DefaultHeap] Free block " << static_heap_byte_size_text(size) << std::endl;
    size_t& largest = *static_cast<size_t*>(user);
    if (size > largest)
        largest = size;
}

} // namespace

template <int Debug>
StaticHeap<Debug>::StaticHeap(const char* heap_name, size_t heap_size, size_t default_alignment,
                              platform::CriticalSection* lock) {
    if (heap_name == nullptr)
        throw_check_failure(STATIC_HEAP_SOURCE, 28, "heap_name != NULL", "invalid name");
    if (heap_size == 0)
        throw_check_failure(STATIC_HEAP_SOURCE, 29, "heap_size > 0", "invalid size");
    if (default_alignment == 0)
        throw_check_failure(STATIC_HEAP_SOURCE, 30, "default_alignment > 0", "invalid alignment");

    size_t largest_free = 0;
    platform::survey_free_address_space(&note_static_heap_free_region, &largest_free);
    largest_free -= largest_free % STATIC_HEAP_MB;
    heap_size -= heap_size % STATIC_HEAP_MB;
    if (largest_free < heap_size)
        throw_check_failure(STATIC_HEAP_SOURCE, 59, "heap_size <= largest_free",
                            "Cannot allocate " + static_heap_byte_size_text(heap_size) + " for " + heap_name +
                                " largest block available is " + static_heap_byte_size_text(largest_free));
    // Under 1 STATIC_HEAP_MB rounds to nothing, which the process heap cannot give.
    _heap_address = heap_size == 0 ? nullptr : std::malloc(heap_size);
    if (_heap_address == nullptr)
        throw_check_failure(STATIC_HEAP_SOURCE, 64, "_heap_address != NULL", "system memory allocation returned NULL");
    this->_lock = lock;
    this->_default_alignment = default_alignment;
    this->initialize(heap_name, _heap_address, heap_size);
}

template <int Debug>
StaticHeap<Debug>::~StaticHeap() {
    this->finish();
    std::free(_heap_address);
    _heap_address = nullptr;
}

template class StaticHeap<0>;
template class StaticHeap<1>;

} // namespace kvl
