#include "korvelx/utility/crash/crash_handler.h"

#include "korvelx/utility/console/console_server.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/crash/stack_walker.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "platform/threads/critical_section.h"
#include "platform/crash/debugger.h"
#include "platform/crash/signals.h"
#include "platform/crash/stack_walk.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <sstream>
#include <thread>
#include <vector>

namespace kvl {

namespace {

constexpr unsigned handler_lock_spin_count = 4000;
constexpr std::size_t log_buffer_size = 5120;
constexpr std::size_t console_block_limit = 5119;
constexpr int call_stack_frame_limit = 32;
// The frames that the run-time's throw machinery adds on top of a C++
// exception's stack.
constexpr int cpp_exception_frames = 2;
constexpr const char* separator = "\n-------------------------------\n\n";

struct ExceptionName {
    uint32_t code;
    const char* name;
};

constexpr ExceptionName exception_names[] = {
    {0xC0000005, "access violation"},
    {0x80000002, "data misalignment"},
    {0x80000003, "breakpoint"},
    {0x80000004, "single step"},
    {0xC000008C, "out of array bounds"},
    {0xC000008D, "denormal floating point operation"},
    {0xC000008E, "divide by zero (float)"},
    {0xC000008F, "inexact floating point operation"},
    {0xC0000090, "invalid operation"},
    {0xC0000091, "floating point overflow"},
    {0xC0000092, "floating point stack overflow/underflow"},
    {0xC0000093, "floating point underflow"},
    {0xC0000094, "divide by zero (integer)"},
    {0xC0000095, "integer overflow"},
    {0xC0000096, "privileged instruction"},
    {0xC0000006, "page load error"},
    {0xC000001D, "illegal instruction"},
    {0xC0000025, "noncontinuable exception"},
    {0xC00000FD, "stack overflow"},
    {0xC0000026, "invalid disposition"},
    {0xC00002B4, "multiple floating point faults"},
    {0xC00002B5, "multiple floating point traps"},
    {0x80000001, "guard page"},
    {0xC0000008, "invalid handle"},
    {0xE06D7363, "C++ exception"},
};

// Created on first use and never destroyed: a crash may come at any time.
platform::CriticalSection& crash_lock() {
    static platform::CriticalSection* const lock = new platform::CriticalSection(handler_lock_spin_count);
    return *lock;
}

platform::CriticalSection& call_stack_lock() {
    static platform::CriticalSection* const lock = new platform::CriticalSection(handler_lock_spin_count);
    return *lock;
}

bool g_crash_in_progress = false;

void report_internal_exception(const char* step) {
    log_wrn << "Crash handler had an internal exception: " << step << "\n" << std::endl;
}

// Runs one step of the crash handler so that neither an exception nor a
// fatal signal inside it stops the rest: either is reported under the
// step's name.
template <class Step>
bool run_step(const char* name, Step&& step) {
    struct Call {
        Step* step;
        bool threw = false;
        static void run(void* argument) {
            auto* call = static_cast<Call*>(argument);
            try {
                (*call->step)();
            } catch (...) {
                call->threw = true;
            }
        }
    };
    Call call{&step};
    const bool completed = platform::call_with_signal_guard(&Call::run, &call);
    if (completed && !call.threw)
        return true;
    try {
        report_internal_exception(name);
    } catch (...) {
    }
    return false;
}

template <class List, class... Arguments>
void run_callbacks(List list, Arguments&&... arguments) {
    for (auto callback : crash_callbacks::callbacks(list))
        run_step(List::name, [&] { callback(arguments...); });
}

void guarded_flush(float seconds) {
    run_step("end_channels", [seconds] { CrashHandler::flush_channels(seconds); });
}

template <class... Arguments>
void guarded_log(const char* format, Arguments... arguments) {
    run_step("crashhandler_printf", [&] { CrashHandler::log(format, arguments...); });
}

// The thread manager's id of the calling thread; 0 while there is none.
uint32_t current_engine_thread_id() { return ThreadManager::instance() ? ThreadManager::get_cur_id() : 0; }

struct ExceptionInformation {
    std::string text;
    // 64 bits: a request of 4 GiB or more must still take the out-of-memory path.
    uint64_t requested_bytes = 0;
    // Where an engine error was raised; empty for other exceptions.
    std::vector<std::uintptr_t> raise_stack;
};

ExceptionInformation describe(const std::exception_ptr& exception) {
    ExceptionInformation information;
    if (!exception)
        return information;
    try {
        std::rethrow_exception(exception);
    } catch (const OOMException& e) {
        information.text = e.what();
        information.requested_bytes = e.requested_bytes();
    } catch (const ErrorWithCStack& e) {
        information.text = e.what();
        information.raise_stack.assign(e.raise_stack(), e.raise_stack() + e.raise_stack_size());
    } catch (const std::exception& e) {
        information.text = e.what();
    } catch (...) {
    }
    return information;
}

void on_terminate() {
    const std::exception_ptr exception = std::current_exception();
    if (exception) {
        if (CrashHandler::filter_exception(exception) == 1)
            exit_application(-1);
    } else {
        platform::ExceptionPointers pointers;
        pointers.code = platform::exception_code::fatal_app_exit;
        if (CrashHandler::top_level_filter(&pointers) == 1)
            exit_application(-1);
    }
    // Not handled here: end as the run-time would, so a debugger sees it.
    std::abort();
}

// A break without a debugger ends in a crash report, as an unhandled
// breakpoint would.
void on_debugger_break_without_debugger() {
    platform::raise_breakpoint();
    exit_application(-1);
}

// The one crash handler; never destroyed, as a crash may come during exit.
CrashHandler* const g_crash_handler = new CrashHandler;

} // namespace

CrashHandler::CrashHandler() {
    register_instance(this);
    // The debug information reader is set up now rather than in the crash.
    platform::symbols_available();
    platform::install_crash_signal_handlers(&CrashHandler::top_level_filter);
    std::set_terminate(&on_terminate);
    platform::set_debugger_break_fallback(&on_debugger_break_without_debugger);
    register_global(&CrashHandler::add_system_information, crash_callbacks::information);
}

CrashHandler::~CrashHandler() = default;

const char* CrashHandler::exception_name(uint32_t code) {
    for (const ExceptionName& entry : exception_names)
        if (entry.code == code)
            return entry.name;
    return "unknown exception";
}

void CrashHandler::log(const char* format, ...) {
    char buffer[log_buffer_size];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    log_err << "[CrashHandler] " << buffer << std::endl;
    // Someone who started the game from a terminal sees why it ended.
    const std::string line = std::string("[CrashHandler] ") + buffer + "\n";
    platform::debugger_output(line.c_str());
}

void CrashHandler::flush_channels(float seconds) {
    log_inf.flush();
    log_wrn.flush();
    log_err.flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0f)));
}

namespace {

// One walk for the report: of a stack taken earlier when pcs is given,
// otherwise of the current one.
struct CrashStackWalk {
    int frames_to_skip;
    int frame_limit;
    const void* signal_context;
    const std::vector<std::uintptr_t>* pcs;
    std::string* text;
    static void run(void* argument) {
        auto* walk = static_cast<CrashStackWalk*>(argument);
        try {
            StackWalker walker(StackWalker::RetrieveSymbol | StackWalker::RetrieveLine |
                                   StackWalker::RetrieveModuleInfo | StackWalker::RetrieveFileVersion |
                                   StackWalker::SymBuildPath,
                               nullptr);
            const bool walked =
                walk->pcs ? walker.show_callstack(walk->pcs->data(), walk->pcs->size(), walk->frames_to_skip,
                                                  walk->frame_limit)
                          : walker.show_callstack(walk->frames_to_skip, walk->frame_limit, walk->signal_context);
            *walk->text = walked ? walker.callstack_text() : walker.error_text();
        } catch (...) {
            *walk->text = "Cannot fetch callstack\n";
        }
    }
};

// Not inlined: call_stack_text counts its frame among those it leaves out.
__attribute__((noinline)) std::string walk_for_report(CrashStackWalk walk) {
    platform::ScopedLock guard(call_stack_lock());
    static std::string* const shared_text = new std::string;
    *shared_text = "Cannot fetch callstack\n";
    walk.text = shared_text;
    // A walk that faults on a damaged stack leaves the text as it is.
    platform::call_with_signal_guard(&CrashStackWalk::run, &walk);
    return *shared_text;
}

// The stack where an engine error was raised, which no handler that caught
// and raised it again has changed.
std::string raise_stack_text(const std::vector<std::uintptr_t>& pcs, int frame_limit) {
    return walk_for_report(CrashStackWalk{0, frame_limit, nullptr, &pcs, nullptr});
}

} // namespace

std::string CrashHandler::call_stack_text(int frames_to_skip, int frame_limit, const void* signal_context) {
    // Without a context the walk starts in the walker; its frames, the
    // guard's and the shared walk's are left out, so that frame 0 is this
    // function.
    const int own_frames = signal_context ? 0 : 4;
    return walk_for_report(
        CrashStackWalk{frames_to_skip + own_frames, frame_limit + own_frames, signal_context, nullptr, nullptr});
}

void CrashHandler::add_system_information(std::ostream& out) {
    out << "System information:" << "\n" << std::flush;
    out << system_information_text() << "\n" << std::flush;
}

int CrashHandler::filter_exception(std::exception_ptr exception) {
    platform::ExceptionPointers pointers;
    pointers.code = platform::exception_code::cpp_exception;
    pointers.exception = std::move(exception);
    return top_level_filter(&pointers);
}

int CrashHandler::top_level_filter(ExceptionPointers* pointers) {
    if (platform::debugger_attached())
        return 0;
    // Entered and never left: a second thread that crashes waits here until
    // the process ends.
    crash_lock().enter();
    if (g_crash_in_progress)
        return 0;
    g_crash_in_progress = true;
    crash_callbacks::freeze();

    const uint32_t code = pointers->code;
    const char* name = exception_name(code);
    guarded_log("An exception has occured: %s (0x%08x)", name, code);
    guarded_flush(1.0f);
    run_callbacks(crash_callbacks::lock);

    ExceptionInformation information;
    if (code == platform::exception_code::cpp_exception)
        run_step("crashhandler_printf", [&] { information = describe(pointers->exception); });
    if (!information.text.empty())
        guarded_log("Exception information: %s\n", information.text.c_str());

    if (information.requested_bytes != 0) {
        // Unsigned and 64-bit: a request above 2 GB is not a negative number of bytes.
        guarded_log("Requested bytes: %llu\n", static_cast<unsigned long long>(information.requested_bytes));
        run_callbacks(crash_callbacks::log, "Out of memory");
        run_callbacks(crash_callbacks::processing, pointers);
        run_callbacks(crash_callbacks::termination);
        guarded_flush(2.0f);
        return 1;
    }

    std::ostringstream report;
    report << "Crash in application: " << name << "\n";
    if (!information.text.empty())
        report << information.text << "\n";
    report << separator;
    report << "Callstack:\n\n";
    const int frames_to_skip = code == platform::exception_code::cpp_exception ? cpp_exception_frames : 0;
    report << (information.raise_stack.empty()
                   ? call_stack_text(frames_to_skip, call_stack_frame_limit, pointers->context)
                   : raise_stack_text(information.raise_stack, call_stack_frame_limit))
           << "\n";
    const uint32_t thread_id = current_engine_thread_id();
    if (!crash_callbacks::callbacks(crash_callbacks::thread_information).empty()) {
        report << separator;
        run_callbacks(crash_callbacks::thread_information, thread_id, report);
    }
    if (!crash_callbacks::callbacks(crash_callbacks::information).empty()) {
        report << separator;
        run_callbacks(crash_callbacks::information, report);
    }
    const std::string text = report.str();

    run_step("crashhandler_printf_singleblock", [&] { ConsoleServer::output_error(text.substr(0, console_block_limit)); });
    // The whole report on the debugger output as well, which is standard error.
    run_step("crashhandler_printf_singleblock", [&] { platform::debugger_output(text.c_str()); });

    guarded_flush(1.0f);
    run_callbacks(crash_callbacks::log, text.c_str());
    run_callbacks(crash_callbacks::processing, pointers);
    run_callbacks(crash_callbacks::termination);
    guarded_flush(2.0f);
    return 1;
}

} // namespace kvl
