#pragma once
// The crash handler turns a crash into a crash report: it logs the
// exception, builds the report text (exception, call stack, thread and system
// information) and hands it, and the exception, to the registered crash
// callbacks (crash_callbacks.h). Fatal signals, C++ exceptions that nothing
// catches and the bodies of guarded calls all lead here.
#include "korvelx/utility/crash/crash_callbacks.h"
#include "korvelx/utility/singleton.h"

#include <cstdint>
#include <exception>
#include <ostream>
#include <string>

namespace kvl {

class CrashHandler : public Singleton<CrashHandler, EmptySingeltonTagStruct> {
public:
    // One instance is made during static initialisation; it installs the
    // fatal-signal handlers, the handler of uncaught C++ exceptions and the
    // crash path of a debugger break, and registers the system information.
    CrashHandler();
    virtual ~CrashHandler();

    // The filter verdict: 0 continues the search for a handler (a debugger is
    // attached, or a crash is already being handled), 1 means the crash has
    // been reported and the process is to end.
    static int top_level_filter(ExceptionPointers* pointers);

    // The filter for a C++ exception that escaped a guarded frame.
    static int filter_exception(std::exception_ptr exception);

    // Writes "[CrashHandler] " and the formatted text (at most 5119
    // characters) to "ERR", then a line break and a flush.
    static void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Flushes "INF", "WRN" and "ERR", then waits that many seconds for the
    // console server to send them.
    static void flush_channels(float seconds);

    // The call stack from the signal context (or from here without one), or
    // the walker's error text, or "Cannot fetch callstack\n".
    static std::string call_stack_text(int frames_to_skip, int frame_limit, const void* signal_context);

    // "System information:", then the system-information text.
    static void add_system_information(std::ostream& out);

    // One line per system-information entry in key order: tab, key, " : ",
    // value, "\n"; an entry with an empty value gives tab, key, "\n".
    static std::string system_information_text();

    // The name of an exception code; "unknown exception" for codes not known.
    static const char* exception_name(uint32_t code);
};

} // namespace kvl
