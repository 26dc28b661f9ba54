#pragma once
// Where heap messages go. heap_printf writes to the information (kind 0),
// warning (1) or error (2) log channel once the start-up has declared the
// channels ready, and to the debugger output before that.
#include <cinttypes>
#include <cstdint>

// Addresses in heap messages: "0x" and sixteen upper-case hex digits, the
// same on every C library.
#define KVL_HEAP_ADDRESS "0x%016" PRIXPTR

namespace kvl {

inline uintptr_t heap_address(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

enum HeapMessageKind : int { HEAP_MESSAGE_INFO = 0, HEAP_MESSAGE_WARNING = 1, HEAP_MESSAGE_ERROR = 2 };

void heap_printf(int kind, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The log-ready flag: set once by the start-up after the application has
// initialised.
void set_heap_log_ready(bool ready);
bool heap_log_ready();

} // namespace kvl

namespace kvl {

// A failed heap check: "Heap(<line>): <function>() - ", "assertion failed:
// <expression> - <message>" and "\n" on the error channel, then a debugger
// break. The caller goes on afterwards.
void heap_assertion(unsigned line, const char* function, const char* expression, const char* message);

// The debugger break that follows a failed heap check.
void heap_debug_break();

} // namespace kvl
