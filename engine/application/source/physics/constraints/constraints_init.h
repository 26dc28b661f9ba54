#pragma once
// The constraint definitions of one object file, and their creation: each
// definition becomes a description that the constraint manager takes, and
// the ids it gives back are reported by name.
#include "korvelx/collections/idstring.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>
#include <utility>
#include <vector>

class SceneModel;
struct ConstraintDesc;

// The scene model keeps these to find its constraints by name.
using ConstraintIds = std::vector<std::pair<kvl::idstring, int32_t>>;

class ConstraintsInitInterface {
public:
    virtual ~ConstraintsInitInterface() = default;
    // No scene model: the value goes to the body lookup, placed at the identity.
    virtual void create_at(void* value, ConstraintIds& ids) = 0;
    virtual void create_for_model(SceneModel* model, const kvl::Matrix4& matrix, ConstraintIds& ids) = 0;
};

class ConstraintsInit : public ConstraintsInitInterface {
public:
    // One constraint as read from the object file; positions in centimetres.
    struct Entry {
        kvl::idstring type;
        kvl::idstring name;
        bool enabled = true;
        kvl::Vector3 pivot;
        kvl::Vector3 pivot_a;
        kvl::Vector3 pivot_b;
    };

    void create_at(void* value, ConstraintIds& ids) override;
    void create_for_model(SceneModel* model, const kvl::Matrix4& matrix, ConstraintIds& ids) override;

    // File order.
    std::vector<Entry> _definitions;

private:
    void create(SceneModel* model, void* value, const kvl::Matrix4& matrix, ConstraintIds& ids);
};
