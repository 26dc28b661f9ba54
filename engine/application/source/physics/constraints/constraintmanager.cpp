#include "physics/constraints/constraintmanager.h"

#include "physics/scene.h"
#include "world/world.h"

#include "korvelx/utility/error.h"

int32_t IdPool::allocate() {
    if (_free_head < static_cast<int32_t>(_words.size())) {
        const int32_t index = _free_head;
        _free_head = -_words[static_cast<size_t>(index)];
        _words[static_cast<size_t>(index)] = 1;
        return index;
    }
    _words.push_back(1);
    ++_free_head;
    return static_cast<int32_t>(_words.size()) - 1;
}

int32_t IdPool::release(int32_t index) {
    int32_t& word = _words.at(static_cast<size_t>(index));
    const int32_t left = --word;
    if (left == 0) {
        word = -_free_head;
        _free_head = index;
    }
    return left;
}

ConstraintManager::ConstraintManager(World* world) : _world(world) {
    register_instance(this);
    if (world && world->physics_scene())
        _scene = world->physics_scene()->scene();
}

ConstraintManager::~ConstraintManager() { clear(); }

void ConstraintManager::check_id(int32_t id, int line) const {
    if (!(id >= 0 && static_cast<size_t>(id) < _constraints.size()))
        kvl::throw_check_failure("engine/application/source/physics/constraintmanager", line,
                                 "id>=0 && id<_constraints.capacity()", std::string());
}

int32_t ConstraintManager::take_id() {
    const int32_t id = _ids.allocate();
    if (static_cast<size_t>(id) == _constraints.size())
        _constraints.emplace_back();
    return id;
}

int32_t ConstraintManager::add(std::unique_ptr<ConstraintDesc> description, bool enabled) {
    if (!description || description->type.is_null() || description->type.empty())
        return -1;
    const int32_t id = take_id();
    Slot& slot = _constraints[static_cast<size_t>(id)];
    slot.joint = nullptr;
    slot.enabled = enabled;
    // No joint yet: joints come with the descriptions' joint descriptors.
    slot.description = std::move(description);
    return id;
}

bool ConstraintManager::is_enabled(int32_t id) const {
    check_id(id, __LINE__);
    return _constraints[static_cast<size_t>(id)].enabled;
}

kvl::idstring ConstraintManager::constraint_type(int32_t id) const {
    check_id(id, __LINE__);
    const Slot& slot = _constraints[static_cast<size_t>(id)];
    return slot.description ? slot.description->type : kvl::idstring();
}

const ConstraintDesc* ConstraintManager::description(int32_t id) const {
    check_id(id, __LINE__);
    return _constraints[static_cast<size_t>(id)].description.get();
}

void ConstraintManager::clear() {
    _constraints.clear();
    _ids.clear();
}
