#pragma once
// Three float controllers that together make one value (per-axis vectors,
// Euler angles): their common time range and record.
#include "korvelx/controllers/controller.h"

namespace kvl {

// The earliest start (latest end) of the present controllers; 0 when none is.
float earliest_start(FloatController* const (&controllers)[3]);
float latest_end(FloatController* const (&controllers)[3]);

// Three u32 reference ids in order, 0 for none.
void load_three_controllers(Archive& archive, ReferenceMap& references, FloatController** (&slots)[3]);
void save_three_controllers(Archive& archive, CloneMapping& references, FloatController* const (&controllers)[3]);

} // namespace kvl
