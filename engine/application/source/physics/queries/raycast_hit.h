#pragma once
// The answer of a ray cast, copied by value.
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>

class NxShape;
class Unit;
namespace ps3_name_collision {
class Body;
}

struct RaycastHit {
    bool hit = false;
    ps3_name_collision::Body* body = nullptr;
    Unit* unit = nullptr;
    // Distance over the length of the segment cast.
    float fraction = 0.0f;
    // From the segment's start to position, centimetres.
    float distance = 0.0f;
    kvl::Vector3 from;
    kvl::Vector3 to;
    // Where the ray stopped: for sweeps and bundles, the sphere's centre.
    kvl::Vector3 position;
    kvl::Vector3 hit_position;
    kvl::Vector3 normal;
    NxShape* shape = nullptr;
    // The polyline segment, -1 for others.
    int32_t segment = -1;
};
