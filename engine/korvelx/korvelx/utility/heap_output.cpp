#include "korvelx/utility/heap_output.h"

#include "platform/debug_break.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace kvl {

namespace {

std::atomic<bool> log_ready{false};
std::atomic<HeapOutputCapture*> active_capture{nullptr};

// Kind -1 is the debugger output.
void write_text(int kind, const char* text) {
    // Both the log channels and the debugger output end on stderr until the
    // log channels exist.
    (void)kind;
    std::fputs(text, stderr);
}

} // namespace

void append_heap_output(int kind, const char* text) {
    if (HeapOutputCapture* capture = active_capture.load()) {
        std::lock_guard<std::mutex> lock(capture->_mutex);
        capture->_text += text;
        return;
    }
    write_text(kind, text);
}

void heap_printf(int kind, const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (kind != HEAP_MESSAGE_WARNING && kind != HEAP_MESSAGE_ERROR)
        kind = HEAP_MESSAGE_INFO;
    append_heap_output(log_ready.load() ? kind : -1, buffer);
}

void heap_debug_printf(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    append_heap_output(-1, buffer);
}

void heap_debug_break() {
    if (HeapOutputCapture* capture = active_capture.load()) {
        std::lock_guard<std::mutex> lock(capture->_mutex);
        ++capture->_breaks;
        return;
    }
    platform::debug_break();
}

void set_heap_log_ready(bool ready) { log_ready.store(ready); }
bool heap_log_ready() { return log_ready.load(); }

HeapOutputCapture::HeapOutputCapture() { active_capture.store(this); }
HeapOutputCapture::~HeapOutputCapture() { active_capture.store(nullptr); }

std::string HeapOutputCapture::text() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _text;
}

size_t HeapOutputCapture::breaks() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _breaks;
}

void HeapOutputCapture::clear() {
    std::lock_guard<std::mutex> lock(_mutex);
    _text.clear();
    _breaks = 0;
}

} // namespace kvl
