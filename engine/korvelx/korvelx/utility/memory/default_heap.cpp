#include "korvelx/utility/memory/default_heap.h"

#include "korvelx/utility/console/debug_output.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "platform/crash/debugger.h"
#include "platform/memory/virtual_memory.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kvl {

namespace {

constexpr size_t MB = DefaultHeap::MB;
constexpr size_t KEEP_FREE = 256 * MB;

// The heap is built at the process's first allocation, before the log has
// anywhere to go, and writing to the log would allocate from the heap being
// built. What its set-up writes for the debugger (the survey, the heap's
// creation) waits here, in storage that needs no construction, until the
// start-up hands it to the log: a person at a terminal should not read it.
struct DefaultHeapSetUpLines {
    char text[4096];
    size_t used;
    bool logged;
};
DefaultHeapSetUpLines default_heap_set_up_lines;

// A text that does not fit is left out whole.
void keep_default_heap_output(const char* text) {
    DefaultHeapSetUpLines& lines = default_heap_set_up_lines;
    const size_t length = std::strlen(text);
    if (lines.used + length >= sizeof lines.text)
        return;
    std::memcpy(lines.text + lines.used, text, length + 1);
    lines.used += length;
}

struct Survey {
    size_t largest = 0;
    size_t second = 0;
};

void note_free_region(uintptr_t, size_t size, void* user) {
    if (size > 100 * MB)
        debug_printf("[DefaultHeap] Free block %i MB\n", static_cast<int>(size / MB));
    auto* survey = static_cast<Survey*>(user);
    if (size > survey->largest) {
        survey->second = survey->largest;
        survey->largest = size;
    } else if (size > survey->second) {
        survey->second = size;
    }
}

size_t survey_default_heap_size() {
    Survey survey;
    const uintptr_t end = platform::survey_free_address_space(&note_free_region, &survey);
    debug_printf("[DefaultHeap] End walk at %p\n", reinterpret_cast<void*>(end));
    const size_t size = DefaultHeap::size_for(survey.largest, survey.second, DefaultHeap::RESERVATION_LIMIT);
    debug_printf("[DefaultHeap] Default heap size = %i MB\n", static_cast<int>(size / MB));
    return size;
}

} // namespace

size_t DefaultHeap::size_for(size_t largest_free, size_t second_free, size_t limit) {
    const size_t largest = largest_free - largest_free % MB;
    size_t size;
    if (second_free >= KEEP_FREE)
        size = largest;
    else if (largest > KEEP_FREE)
        size = std::max(largest - KEEP_FREE, second_free);
    else
        size = std::max(largest / 2, second_free); // too little to keep 256 MB aside
    size -= size % MB;
    return std::clamp(size, MB, limit);
}

namespace detail {

DefaultHeapSetUpOutput::DefaultHeapSetUpOutput() : _previous(platform::set_debugger_output_sink(&keep_default_heap_output)) {}

DefaultHeapSetUpOutput::~DefaultHeapSetUpOutput() { restore(); }

void DefaultHeapSetUpOutput::restore() {
    if (_previous)
        platform::set_debugger_output_sink(_previous);
    _previous = nullptr;
}

} // namespace detail

DefaultHeap::DefaultHeap() : DynamicHeap<0>("DefaultHeap", survey_default_heap_size(), 16, &_critical_section) {
    enable_thread_cache(_reserved_base, _reserved_base + _reserved_size);
    restore();
}

DefaultHeap::~DefaultHeap() = default;

void DefaultHeap::limit_to(size_t bytes) {
    platform::ScopedLock lock(_critical_section);
    _heap_size_max = std::min(std::max(bytes, MB), _reserved_size);
}

void log_default_heap_set_up() {
    default_heap();
    DefaultHeapSetUpLines& lines = default_heap_set_up_lines;
    if (lines.logged)
        return;
    lines.logged = true;
    const char* line = lines.text;
    const char* const end = lines.text + lines.used;
    while (line < end) {
        const char* const cut = static_cast<const char*>(std::memchr(line, '\n', size_t(end - line)));
        const char* const next = cut ? cut + 1 : end;
        // A line break hands the line on by itself; a piece without one needs the flush.
        log_inf.write(line, next - line);
        if (!cut)
            log_inf.flush();
        line = next;
    }
}

DefaultHeap& default_heap() {
    // Built in place and never destroyed: static destructors and worker
    // threads may free into it after main returns.
    alignas(DefaultHeap) static unsigned char storage[sizeof(DefaultHeap)];
    static DefaultHeap* const heap = new (storage) DefaultHeap();
    return *heap;
}

} // namespace kvl
