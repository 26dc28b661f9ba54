#pragma once
// Collects what the heaps write to the debugger output and counts debugger
// breaks instead of taking them, for as long as it lives.
#include "platform/crash/debugger.h"

#include <cstddef>
#include <mutex>
#include <string>

namespace kvl::test {

class HeapOutputCapture {
public:
    HeapOutputCapture() {
        std::lock_guard<std::mutex> lock(mutex());
        active() = this;
        _old_sink = platform::set_debugger_output_sink(&sink);
        _old_hook = platform::set_debugger_break_hook(&hook);
    }
    ~HeapOutputCapture() {
        platform::set_debugger_output_sink(_old_sink);
        platform::set_debugger_break_hook(_old_hook);
        std::lock_guard<std::mutex> lock(mutex());
        active() = nullptr;
    }
    HeapOutputCapture(const HeapOutputCapture&) = delete;
    HeapOutputCapture& operator=(const HeapOutputCapture&) = delete;

    std::string text() const {
        std::lock_guard<std::mutex> lock(mutex());
        return _text;
    }
    size_t breaks() const {
        std::lock_guard<std::mutex> lock(mutex());
        return _breaks;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex());
        _text.clear();
        _breaks = 0;
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static HeapOutputCapture*& active() {
        static HeapOutputCapture* capture = nullptr;
        return capture;
    }
    static void sink(const char* text) {
        std::lock_guard<std::mutex> lock(mutex());
        if (active())
            active()->_text += text;
    }
    static void hook() {
        std::lock_guard<std::mutex> lock(mutex());
        if (active())
            ++active()->_breaks;
    }

    platform::DebuggerOutputSink _old_sink = nullptr;
    platform::DebuggerBreakHook _old_hook = nullptr;
    std::string _text;
    size_t _breaks = 0;
};

} // namespace kvl::test
