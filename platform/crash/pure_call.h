#pragma once
// The hook the C++ run time calls on a call of a pure virtual function. Without a
// handler the call terminates the process as the run time would.
namespace platform {

using PureCallHandler = void (*)();

// Installs a handler (null restores the default) and returns the previous one.
PureCallHandler set_pure_call_handler(PureCallHandler handler);

} // namespace platform
