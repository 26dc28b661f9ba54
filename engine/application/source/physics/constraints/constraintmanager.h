#pragma once
// The world's constraints: one slot per constraint id holding its
// description, whether it is enabled and the joint that realises it. Ids are
// reference-counted words handed out by an IdPool, reused last freed, first
// taken. The manager is the process's one while it lives; the world makes it
// after its physics scene.
#include "physics/constraints/constraint_desc.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/utility/singleton.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class NxJoint;
class NxScene;
class World;
struct lua_State;

namespace ps3_name_collision {
class Body;
}

// The joint of a description: null when it has no joint descriptor, a body
// has no actor, or no body is dynamic. A fixed body joins as the world, at
// the place where it stands. A descriptor the scene cannot take throws
// "Invalid desc " and the name.
NxJoint* create_joint(ConstraintDesc& description, NxScene& scene);

// One word per slot: the reference count of a slot in use, or the negated
// index of the next free slot. While no slot is free the head equals the
// number of words.
class IdPool {
public:
    // A slot whose count is 1: the head of the free list, or a new last one.
    int32_t allocate();
    // The count left after one release; at 0 the slot heads the free list.
    // A word not in use fails the manager's id check.
    int32_t release(int32_t index);

    int32_t free_head() const { return _free_head; }
    size_t size() const { return _words.size(); }
    std::vector<int32_t>& words() { return _words; }
    const std::vector<int32_t>& words() const { return _words; }
    void clear() {
        _words.clear();
        _free_head = 0;
    }

private:
    std::vector<int32_t> _words;
    int32_t _free_head = 0;
};

class ConstraintManager : public kvl::Singleton<ConstraintManager, kvl::EmptySingeltonTagStruct> {
public:
    // The world may be null (no physics scene then).
    explicit ConstraintManager(World* world);
    // Clears the table; the instance pointer goes only when it is this one.
    virtual ~ConstraintManager();
    ConstraintManager(const ConstraintManager&) = delete;
    ConstraintManager& operator=(const ConstraintManager&) = delete;

    // Takes the description and answers its id, or -1 when it is not taken
    // (a description without a type names no constraint). An enabled one
    // gets its joint at once when its bodies allow.
    int32_t add(std::unique_ptr<ConstraintDesc> description, bool enabled);
    // The joint and the description go; the id is given back.
    void remove(int32_t id);
    void enable(int32_t id);
    void disable(int32_t id);
    // After the bodies changed: the joint made or released as the flag and
    // the bodies' actors say. A constraint one of whose bodies was deleted
    // is broken: it gets no joint again, and an enable or an update says so
    // once on "WRN".
    void update(int32_t id);
    // A joint made again, for a rebuilt fixed body.
    void recreate(int32_t id);
    // One setting of a powered or motor hinge, a wheel or a slide, from the
    // number at the stack index (not a number: 0); a live joint follows.
    // Other kinds and settings store nothing.
    void configure(int32_t id, kvl::idstring parameter, lua_State* L, int index);
    // An id outside the table or freed fails "id>=0 && id<_constraints.capacity()".
    bool has_joint(int32_t id) const;
    bool is_enabled(int32_t id) const;
    kvl::idstring constraint_type(int32_t id) const;
    const ConstraintDesc* description(int32_t id) const;
    // Unchecked: callers pass ids from their own lists. A deleted body reads null.
    std::pair<ps3_name_collision::Body*, ps3_name_collision::Body*> bodies(int32_t id) const;
    NxJoint* joint(int32_t id) const;

    // Every joint and description goes; both tables empty.
    void clear();

    IdPool& id_pool() { return _ids; }
    size_t num_slots() const { return _constraints.size(); }
    // The id names a constraint: inside the table and not freed.
    bool in_use(int32_t id) const;
    World* world() const { return _world; }
    NxScene* scene() const { return _scene; }

private:
    struct Slot {
        NxJoint* joint = nullptr;
        bool enabled = false;
        bool broken_reported = false;
        std::unique_ptr<ConstraintDesc> description;
    };
    void check_id(int32_t id, int line) const;
    // The live joint of a hinge or wheel takes the description's drive.
    void configure_joint(int32_t id);
    void add_joint(int32_t id);
    void remove_joint(int32_t id);
    // The one line of a constraint that lost a body.
    void report_broken(int32_t id);
    // The slot's joint, unless it went with a released actor.
    NxJoint* live_joint(int32_t id);
    // Releases the joint through the scene, after a running step.
    void release_joint(NxJoint& joint);
    // A slot index with count 1; a new slot is appended when the pool grew.
    int32_t take_id();

    std::vector<Slot> _constraints;
    IdPool _ids;
    World* _world;
    NxScene* _scene = nullptr;
};
