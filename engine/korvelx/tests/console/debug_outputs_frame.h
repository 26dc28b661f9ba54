#pragma once
// One frame of the debug outputs as the engine runs it: the texts written
// since the last frame are collected, then the streams are cleared.
#include "korvelx/utility/console/debug_outputs.h"

namespace kvl_test {

inline void frame(kvl::DebugOutputs& outputs) {
    outputs.collect();
    outputs.clear();
}

} // namespace kvl_test
