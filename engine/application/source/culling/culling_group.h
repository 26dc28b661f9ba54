#pragma once
// Group: how the rest of the game hands drawable objects to a culling
// manager. A group without an owner files each visible member as an entry of
// its own; a group with an owner files only the owner, with bounds that hold
// every member, and its members are drawn with it. A group may carry a
// nested set that is walked only when its entry is visible. Changes go
// through the manager's object interface (queued under threaded rendering);
// visibility events and destruction change the set at once (destruction
// first waits for the render thread to finish the frame it draws).
#include "culling/cullable_object.h"

#include "korvelx/objects/event_publisher.h"
#include "korvelx/utility/rtti.h"

#include <cstdint>
#include <vector>

class CullingManager;

namespace kvl {
class RenderableObject3D;
}

namespace culling_manager {

class CullingSet;
class LightList;

class Group : public kvl::EventSubscriber, public kvl::RTTI {
public:
    static constexpr uint32_t TYPE_ID = 0x03937134;

    // An owner gets its light list and its bounds here. Made and attached by
    // CullingManager::create_group; the caller owns the group.
    Group(CullingSet* set, CullingSet* nested_set, kvl::RenderableObject3D* owner, uint32_t mask);
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;
    ~Group() override;

    uint32_t type_id() const override { return TYPE_ID; }
    bool is_a(uint32_t id) const override { return id == TYPE_ID; }

    // False when the publisher already sits in the member array its present
    // visible flag names.
    bool add_object(kvl::EventPublisher* publisher);
    // False for a publisher that is no member.
    bool remove_object(kvl::EventPublisher* publisher, bool update_bounds_after = true);
    // Every member of the other group leaves this one; the bounds are
    // recomputed once, when any left.
    void remove_objects_of(const Group& other);
    // Files (or withdraws) the owner or every visible member; with
    // assign_light_lists the members get their light lists by position.
    void set_visible(bool enable, bool assign_light_lists);
    // Moves the group's entries to another set.
    void set_culling_set(CullingSet* set);
    // The box around the owner and every member with a valid box, in the
    // owner's space; the owner's entries take it.
    void update_bounds();
    // Visibility events move a member between the arrays.
    void on_event(kvl::EventPublisher* publisher, uint32_t code) override;

    CullingManager* manager() const { return _manager; }
    void set_manager(CullingManager* manager) { _manager = manager; }
    kvl::RenderableObject3D* owner() const { return _owner; }
    const CullingBounds& bounds() const { return _bounds; }
    CullingSet* set() const { return _set; }
    CullingSet* nested_set() const { return _nested_set; }
    uint32_t mask() const { return _mask; }
    const std::vector<kvl::EventPublisher*>& visible_members() const { return _visible; }
    const std::vector<kvl::EventPublisher*>& hidden_members() const { return _hidden; }
    const std::vector<LightList*>& light_lists() const { return _light_lists; }
    bool enabled() const { return _enabled; }

private:
    bool attached() const { return _manager != nullptr; }
    // Lets the render thread finish its frame when the owner has an entry
    // filed: the frame tests its bounds and walks the visible members. An
    // owner not filed yet (a model being loaded) does not wait.
    void wait_if_owner_filed() const;
    // Files or withdraws one object through the object interface.
    void file_renderable(CullingSet* set, kvl::RenderableObject3D* object, bool add, bool use_group_bounds);
    void file_other(CullingSet* set, kvl::EventPublisher* publisher, bool add);
    // The same, applied to the set at once.
    void file_at_once(kvl::EventPublisher* publisher, bool add);

    CullingManager* _manager = nullptr;
    kvl::RenderableObject3D* _owner;
    CullingBounds _bounds;
    CullingSet* _set;
    CullingSet* _nested_set;
    uint32_t _mask;
    std::vector<kvl::EventPublisher*> _visible;
    std::vector<kvl::EventPublisher*> _hidden;
    std::vector<LightList*> _light_lists;
    bool _enabled = false;
};

// What filing needs to know of a publisher.
kvl::RenderableObject3D* as_renderable_object(kvl::EventPublisher* publisher);
// The main-side visible flag; a publisher that is not drawable counts as visible.
bool visible_flag(kvl::EventPublisher* publisher);
// A model whose flag word has bit 0.
bool casts_shadows(const kvl::RenderableObject3D* object);

} // namespace culling_manager
