#include "physics/constraints/constraints_init.h"

#include "physics/constraints/constraintmanager.h"

#include <memory>

// Bodies and frames are resolved against the model once scene models hold
// them; until then both sides join the world.
void ConstraintDesc::init(const ConstraintsInit::Entry& entry, SceneModel*, void*, const kvl::Matrix4& placement) {
    type = entry.type;
    name = entry.name;
    enabled = entry.enabled;
    pivot = placement.transform_point(entry.pivot);
    pivot_a = placement.transform_point(entry.pivot_a);
    pivot_b = placement.transform_point(entry.pivot_b);
}

void ConstraintsInit::create_at(void* value, ConstraintIds& ids) {
    create(nullptr, value, kvl::Matrix4::identity(), ids);
}

void ConstraintsInit::create_for_model(SceneModel* model, const kvl::Matrix4& matrix, ConstraintIds& ids) {
    create(model, nullptr, matrix, ids);
}

void ConstraintsInit::create(SceneModel* model, void* value, const kvl::Matrix4& matrix, ConstraintIds& ids) {
    ConstraintManager* manager = ConstraintManager::instance();
    for (const Entry& entry : _definitions) {
        auto description = std::make_unique<ConstraintDesc>();
        description->init(entry, model, value, matrix);
        const kvl::idstring name = description->name;
        const bool enabled = description->enabled;
        const int32_t id = manager ? manager->add(std::move(description), enabled) : -1;
        if (id != -1)
            ids.emplace_back(name, id);
    }
}
