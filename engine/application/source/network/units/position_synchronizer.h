#pragma once
// Smooth movement of a unit another machine simulates: each received sample
// gives a velocity that decays between samples, the unit blends towards the
// prediction each frame and turns towards the sample's rotation, and a unit
// whose mover keeps it far from the samples leaves its mover until it is
// close again.
#include "korvelx/collections/idstring.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>
#include <memory>

class Unit;

// What the synchronizer needs of a unit's mover.
class PositionSyncMover {
public:
    virtual ~PositionSyncMover() = default;
    // Whether the unit moves through an active mover.
    virtual bool active() const = 0;
    virtual bool enabled() const = 0;
    virtual void set_enabled(bool enabled) = 0;
    // Whether a mover may take the unit back (its "can_activate_mover" at
    // 0.1, or at once without a mover reference).
    virtual bool may_activate() = 0;
};

// A unit without movers: the enabled flag alone.
class MoverFlag : public PositionSyncMover {
public:
    bool active() const override { return false; }
    bool enabled() const override { return _enabled; }
    void set_enabled(bool enabled) override { _enabled = enabled; }
    bool may_activate() override { return true; }

private:
    bool _enabled = true;
};

// The unit's own movers: disabling lets go of the active mover, enabling
// takes the same one back.
class UnitMoverSync : public PositionSyncMover {
public:
    explicit UnitMoverSync(Unit& unit);
    bool active() const override;
    bool enabled() const override { return _enabled; }
    void set_enabled(bool enabled) override;
    bool may_activate() override;

private:
    Unit& _unit;
    kvl::idstring _name;
    bool _enabled = true;
};

class UnitPositionSynchronizer {
public:
    virtual ~UnitPositionSynchronizer() = default;
    virtual void receive(const kvl::Vector3& position, const kvl::GQuat& rotation, float time) = 0;
    virtual void update(float step) = 0;
    virtual bool is_finished() = 0;
};

class CharacterPositionSynchronizer : public UnitPositionSynchronizer {
public:
    // Without a mover the unit gets the flag alone.
    CharacterPositionSynchronizer(Unit& unit, bool sync_rotation, std::unique_ptr<PositionSyncMover> mover = nullptr);

    void receive(const kvl::Vector3& position, const kvl::GQuat& rotation, float time) override;
    void update(float step) override;
    bool is_finished() override;

    const kvl::Vector3& velocity() const { return _velocity; }
    const kvl::Vector3& predicted_position() const { return _predicted; }
    float rotation_weight() const { return _rotation_weight; }
    bool sync_rotation() const { return _sync_rotation; }
    bool drifting() const { return _drift.active; }
    PositionSyncMover& mover() { return *_mover; }

private:
    struct Drift {
        bool active = false;
        kvl::Vector3 start;
        kvl::Vector3 direction;
        float low = 0.0f;
        float high = 0.0f;
        float start_time = 0.0f;
    };

    void follow_drift();

    Unit& _unit;
    std::unique_ptr<PositionSyncMover> _mover;
    bool _received = false;
    kvl::Vector3 _sample_position;
    kvl::GQuat _sample_rotation{0.0f, 0.0f, 0.0f, 1.0f};
    float _sample_time = 0.0f;
    int32_t _updates_since_sample = 0;
    kvl::Vector3 _velocity;
    kvl::Vector3 _predicted;
    float _rotation_weight = 0.0f;
    bool _sync_rotation = false;
    Drift _drift;
};
