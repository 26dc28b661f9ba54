#pragma once
// The records that flow through a decal projection: mesh triangles in, and
// triangles with a texture coordinate per corner out.
#include "korvelx/utility/maths/vector3.h"

namespace decal_producer {

// Three corners in the source object's space (world space without one).
struct Triangle {
    kvl::Vector3 p[3];
};
static_assert(sizeof(Triangle) == 36);

} // namespace decal_producer

struct DecalTexturedVertex {
    kvl::Vector3 position;
    // u, v and the pivot's z.
    kvl::Vector3 uvw;
};

struct DecalTexturedTriangle {
    DecalTexturedVertex v[3];
};
static_assert(sizeof(DecalTexturedTriangle) == 72);
