#pragma once
// The mover descriptions of unit data: one per "mover" element of a unit's
// entry, each making one mover for every unit spawned from that data.
#include "korvelx/collections/idstring.h"
#include "korvelx/utility/maths/vector3.h"

#include <memory>

class Mover;
class Unit;

namespace kvl {
class XMLNode;
}

class MoverData {
public:
    virtual ~MoverData() = default;
    // "physics" and "havok" (the default) make a capsule description,
    // "mesh" a crawler description; another type logs
    // "[Mover] Unknown mover type " and makes nothing.
    static std::unique_ptr<MoverData> from_node(const kvl::XMLNode& node);

    virtual void read(const kvl::XMLNode& node);
    virtual std::unique_ptr<Mover> create_mover(Unit* unit, const kvl::Vector3& position) const = 0;
    // The height of the mover's centre above the unit's origin.
    virtual float center_offset() const = 0;

    kvl::idstring name;
    // x the capsule's diameter, z its total height; y is read and not used.
    kvl::Vector3 size{100.0f, 100.0f, 100.0f};
    float mass = 80.0f;
};

class DefaultPhysXMoverData : public MoverData {
public:
    void read(const kvl::XMLNode& node) override;
    std::unique_ptr<Mover> create_mover(Unit* unit, const kvl::Vector3& position) const override;
    // Radius plus half the cylinder: the capsule's bottom is at the origin.
    float center_offset() const override;

    float push_force = 0.25f;
    float max_floor_angle = 60.0f;
    float max_hard_floor_angle = 60.0f;
    float floor_timer_limit = 1.0f;
    float restitution = 0.5f;
    float damping = 0.1f;
    float damp_standing = 15.0f;
    bool high_quality = false;
    float uphill_cost = 1.0f;
};

class MeshCrawlerMoverData : public MoverData {
public:
    std::unique_ptr<Mover> create_mover(Unit* unit, const kvl::Vector3& position) const override;
    float center_offset() const override { return 0.0f; }
};
