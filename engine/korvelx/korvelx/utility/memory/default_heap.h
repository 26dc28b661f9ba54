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
// Keeps what is written for the debugger while the heap is set up (see
// log_default_heap_set_up); restore puts the previous output back.
class DefaultHeapSetUpOutput {
public:
    DefaultHeapSetUpOutput();
    ~DefaultHeapSetUpOutput();
    DefaultHeapSetUpOutput(const DefaultHeapSetUpOutput&) = delete;
    DefaultHeapSetUpOutput& operator=(const DefaultHeapSetUpOutput&) = delete;
    void restore();

private:
    void (*_previous)(const char*) = nullptr;
};
} // namespace detail

class DefaultHeap final : private detail::DefaultHeapLock,
                          private detail::DefaultHeapSetUpOutput,
                          public DynamicHeap<0> {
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

// Writes what the default heap's set-up wrote for the debugger (its survey
// of the address space, "[DefaultHeap] Free block ...", and its creation) to
// the information channel, once, building the heap first when nothing has
// yet. The start-up calls it as soon as the log has somewhere to go; until
// then those lines are kept, never written to standard error.
void log_default_heap_set_up();

} // namespace kvl
