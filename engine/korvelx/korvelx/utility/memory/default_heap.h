#pragma once
// The program-wide heap: a release dynamic heap behind operator new and
// every allocation that names no heap. It is sized at its first use from the
// free address space, capped to what this machine can hold, and never
// destroyed, so static destructors and late threads may still free into it.
#include "korvelx/utility/memory/dynamicheap.h"
#include "platform/threads/critical_section.h"

namespace kvl {

namespace detail {
// Constructed before the heap that uses it.
struct DefaultHeapLock {
    platform::CriticalSection _critical_section{4000};
};
} // namespace detail

class DefaultHeap final : private detail::DefaultHeapLock, public DynamicHeap<0> {
public:
    static constexpr size_t MB = 1024 * 1024;
    // The most address space the default heap reserves.
    static constexpr size_t RESERVATION_LIMIT = size_t(16) * 1024 * MB;

    DefaultHeap();
    ~DefaultHeap() override;

    // The sizing rule: the largest free region (whole MB) when the second is
    // 256 MB or more, else the larger of the largest less 256 MB and the
    // second; never below 1 MB and never above the limit.
    static size_t size_for(size_t largest_free, size_t second_free, size_t limit);

    // Lowers the most the heap may commit once the budgets are loaded.
    void limit_to(size_t bytes);
};

} // namespace kvl
