#pragma once
// CullableObject: one entry of a culling set, a copy of an object's world
// matrix and bounding volume that the object's events keep current. Entries
// live by value in growing arrays, so a copy re-points the object's
// subscription at itself, and a destroyed entry leaves the subscription,
// except while a culling manager clears its sets (their objects may be gone).
#include "korvelx/objects/event_publisher.h"
#include "korvelx/utility/maths/matrix4.h"

#include <cstdint>

namespace kvl {
class RenderableObject3D;
struct BoundingVolume;
} // namespace kvl

namespace culling_manager {

class Group;

// The bounding volume an entry tests: the flag word 8 exempts the entry from
// every test.
struct CullingBounds {
    static constexpr uint32_t NEVER_TESTED = 8;

    float box_min[3] = {};
    float box_max[3] = {};
    float radius = 0.0f;
    uint32_t flags = 0;
};

class CullableObject : public kvl::EventSubscriber {
public:
    // The type of the renderables that answer for their level of detail.
    static constexpr uint32_t LOD_RENDERABLE_TYPE_ID = 0x203E7706;

    CullableObject(kvl::RenderableObject3D* object, Group* group, bool use_group_bounds, bool lit,
                   bool has_nested_set);
    CullableObject(const CullableObject& other);
    CullableObject& operator=(const CullableObject& other);
    ~CullableObject() override;

    void set_bounds(const CullingBounds& bounds);
    void set_bounds(const kvl::BoundingVolume& bounds);
    // 1 takes the object's world matrix, 2 its bounds (unless the group's
    // are used); each event first checks the entry's present values.
    void on_event(kvl::EventPublisher* publisher, uint32_t code) override;

    // Whether destroyed entries leave their objects' subscriptions: off only
    // while a manager clears.
    static bool unsubscribing() { return s_unsubscribe; }
    static void set_unsubscribing(bool on) { s_unsubscribe = on; }

    kvl::Matrix4 tm;
    CullingBounds bv;
    kvl::RenderableObject3D* object = nullptr;
    Group* group = nullptr;
    // The object's transform count at its last static light assignment;
    // every bounds update moves it so that the next one reassigns.
    int32_t stamp = -1;
    bool use_group_bounds = false;
    bool has_nested_set = false;
    bool is_lod = false;
    bool lit = false;

private:
    kvl::EventPublisher* publisher() const;

    inline static bool s_unsubscribe = true;
};

} // namespace culling_manager
