#pragma once
// The resolved description of one constraint, made from a definition when a
// scene model is built; the constraint manager owns it once added.
#include "physics/constraints/constraints_init.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"

class SceneModel;

namespace ps3_name_collision {
class Body;
}

// A constraint as the manager keeps it: names, the start flag, the two
// bodies (null: the world) and the world-space anchor points in centimetres.
// Starts blank: empty names, zero values, null pointers.
struct ConstraintDesc {
    kvl::idstring type;
    kvl::idstring name;
    bool enabled = false;
    ps3_name_collision::Body* body_a = nullptr;
    ps3_name_collision::Body* body_b = nullptr;
    kvl::Vector3 pivot;
    kvl::Vector3 pivot_a;
    kvl::Vector3 pivot_b;

    // Fills the blank description from a definition placed by the matrix:
    // the names and the start flag copied, the anchor points moved into the
    // world. Without a scene model the value stands in for it.
    void init(const ConstraintsInit::Entry& entry, SceneModel* model, void* value, const kvl::Matrix4& placement);
};
