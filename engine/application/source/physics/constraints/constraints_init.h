#pragma once
// The constraint definitions of one object file, and their creation: each
// definition becomes a description that the constraint manager takes, and
// the ids it gives back are reported by name.
#include "korvelx/collections/idstring.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

class SceneModel;
struct ConstraintDesc;

namespace kvl {
class Node;
class PersistentObject;
} // namespace kvl

// The scene model keeps these to find its constraints by name.
using ConstraintIds = std::vector<std::pair<kvl::idstring, int32_t>>;
// The objects of the model being loaded, by name: vector attributes read
// their rows.
using ConstraintObjects = std::unordered_map<kvl::idstring, kvl::PersistentObject*>;

class ConstraintsInitInterface {
public:
    virtual ~ConstraintsInitInterface() = default;
    // No scene model: the value goes to the body lookup, placed at the identity.
    virtual void create_at(void* value, ConstraintIds& ids) = 0;
    virtual void create_for_model(SceneModel* model, const kvl::Matrix4& matrix, ConstraintIds& ids) = 0;
};

class ConstraintsInit : public ConstraintsInitInterface {
public:
    // One constraint as read from the object file; positions in centimetres,
    // angles in degrees. Starts blank: empty names, zero numbers.
    struct Entry {
        kvl::idstring type;
        kvl::idstring name;
        bool enabled = true;
        kvl::idstring body_a, target_a, body_b, target_b;
        kvl::Vector3 pivot;
        kvl::Vector3 pivot_a;
        kvl::Vector3 pivot_b;
        kvl::Vector3 axis, twist_axis, plane_axis;
        float twist_min = 0, twist_max = 0, plane_min = 0, plane_max = 0, cone = 0;
        float friction = 0, min_limit = 0, max_limit = 0, min_restitution = 0, max_restitution = 0;
        float min_angle = 0, max_angle = 0, spring_constant = 0, max_force = 0, target_angle = 0;
        float damping = 0, target_position = 0, target_velocity = 0;
        bool free_spin = false;
        float breaking_threshold = 0;
        bool internal_collision = false;
        float projection = 0;

        // The element's tag is the type; its attributes, then each child
        // element's, override the defaults.
        void read(const kvl::Node& element, const ConstraintObjects* objects);
        // The file's defaults of every number and direction.
        void set_defaults();
    };

    void create_at(void* value, ConstraintIds& ids) override;
    void create_for_model(SceneModel* model, const kvl::Matrix4& matrix, ConstraintIds& ids) override;

    // One entry per child element of a constraints node.
    void read(const kvl::Node& node, const ConstraintObjects* objects);

    // File order.
    std::vector<Entry> _definitions;

private:
    void create(SceneModel* model, void* value, const kvl::Matrix4& matrix, ConstraintIds& ids);
};
