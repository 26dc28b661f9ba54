#pragma once
// Where heap messages go. heap_printf writes to the information (kind 0),
// warning (1) or error (2) channel once the start-up has declared the log
// channels ready, and to the debugger output before that; heap_debug_printf
// always writes to the debugger output. heap_debug_break stands for the
// debugger break that follows a failed heap check.
#include <cstddef>
#include <mutex>
#include <string>

namespace kvl {

enum HeapMessageKind : int { HEAP_MESSAGE_INFO = 0, HEAP_MESSAGE_WARNING = 1, HEAP_MESSAGE_ERROR = 2 };

void heap_printf(int kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
void heap_debug_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void heap_debug_break();

// The log-ready flag: set once by the start-up after the application has
// initialised.
void set_heap_log_ready(bool ready);
bool heap_log_ready();

// Test seam: while one exists, heap messages are collected here instead of
// written, and debugger breaks are counted instead of raised.
class HeapOutputCapture;
void append_heap_output(int kind, const char* text);

class HeapOutputCapture {
public:
    HeapOutputCapture();
    ~HeapOutputCapture();
    HeapOutputCapture(const HeapOutputCapture&) = delete;
    HeapOutputCapture& operator=(const HeapOutputCapture&) = delete;

    std::string text() const;
    size_t breaks() const;
    void clear();

private:
    friend void append_heap_output(int kind, const char* text);
    friend void heap_debug_break();
    mutable std::mutex _mutex;
    std::string _text;
    size_t _breaks = 0;
};

} // namespace kvl
