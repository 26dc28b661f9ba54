#pragma once
// The frame's hand-over of the main state to the background collector around
// the render-state freeze, which runs no Lua.
#include <functional>

namespace kvl {

class BackgroundGarbageCollector;
class LuaInterpreter;

// Lends the interpreter's state to the collector, runs freeze, then takes the
// state back once the collector has stopped (also when freeze throws; an error
// of the collector itself is rethrown after that). While
// freeze runs, no interpreter is current, the interpreter is inactive and
// references released through it are queued.
void collect_during_freeze(LuaInterpreter& interpreter, BackgroundGarbageCollector& collector,
                           const std::function<void()>& freeze);

} // namespace kvl
