#pragma once
// The debugger's side of the process: a text output that a debugger would
// show (here standard error, replaceable so tests can read it) and a break
// into an attached debugger.
namespace platform {

using DebuggerOutputSink = void (*)(const char* text);

// Writes the text as it is (nothing added) to the debugger output.
void debugger_output(const char* text);

// Replaces the debugger output; null restores standard error. Returns the
// sink that was installed.
DebuggerOutputSink set_debugger_output_sink(DebuggerOutputSink sink);

// True when a tracer (a debugger) is attached to the process.
bool debugger_attached();

// Breaks into the debugger: by default SIGTRAP when one is attached,
// otherwise the crash fallback.
void debugger_break();

using DebuggerBreakHook = void (*)();
// Replaces what debugger_break does; null restores the default. Returns the
// hook that was installed.
DebuggerBreakHook set_debugger_break_hook(DebuggerBreakHook hook);

// What the default break does without a debugger: the engine's crash path
// once it installs one, until then the process ends with status 255. Null
// restores that default.
using DebuggerBreakFallback = void (*)();
void set_debugger_break_fallback(DebuggerBreakFallback fallback);

} // namespace platform
