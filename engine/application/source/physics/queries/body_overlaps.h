#pragma once
// What overlaps a body's own box, sphere and capsule shapes: the bodies,
// the phantom bodies or the units, each once, within a slot mask.
#include "world/slot_mask.h"

#include "korvelx/collections/collector.h"

class NxActor;
class Unit;
namespace ps3_name_collision {
class Body;
}

// Each actor whose shapes overlap one of the body's shapes (the body's own
// actor too); other shape kinds log and are skipped. Ends the query.
void find_overlapping_actors(ps3_name_collision::Body& body, kvl::Collector<NxActor*>& collector);

void overlapping_bodies(ps3_name_collision::Body& body, const SlotMask& mask,
                        kvl::Collector<ps3_name_collision::Body*>& collector);
void overlapping_phantoms(ps3_name_collision::Body& body, const SlotMask& mask,
                          kvl::Collector<ps3_name_collision::Body*>& collector);
void overlapping_units(ps3_name_collision::Body& body, const SlotMask& mask, kvl::Collector<Unit*>& collector);
