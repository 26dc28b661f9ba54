#pragma once
// Water samplers: where a unit's water surface is at a point, which way it
// faces and how fast the water moves there, and where a segment crosses it.
// The surface is a sum of travelling sine waves whose parameters are shader
// variables of one of the unit's materials, read at most once per frame.
// Declared by "water_sampler" elements of a unit's scene data; the scene
// model owns the samplers, each a child of its surface object.
//
// Centimetres, z up; velocities in centimetres per second.
#include "korvelx/collections/idstring.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>
#include <memory>
#include <vector>

class SceneModel;

namespace kvl {
class Material;
class Node;
} // namespace kvl

struct WaterSample {
    float height = 0.0f;
    kvl::Vector3 normal;
    kvl::Vector3 velocity;
};

// A wave model under a base height.
class SamplerBase {
public:
    virtual ~SamplerBase() = default;
    virtual void sample(WaterSample& out, const kvl::Vector3& position, float base_height) = 0;
    // Where the segment crosses the surface, found by bisection until the
    // horizontal step is within the tolerance; false when both ends are on
    // one side.
    virtual bool intersect(const kvl::Vector3& from, const kvl::Vector3& to, float tolerance, kvl::Vector3& out,
                           float base_height) = 0;
};

class SinWater : public SamplerBase {
public:
    // Each the name of a material variable.
    struct WaveParams {
        kvl::idstring direction;
        kvl::idstring length;
        kvl::idstring height;
        kvl::idstring velocity;
        kvl::idstring steepness;
    };
    struct Params {
        kvl::idstring material;
        kvl::idstring physics_velocity_scale_variable;
        kvl::idstring physics_lift_velocity_scale_variable;
        kvl::idstring physics_backdraft_velocity_scale_variable;
        std::vector<WaveParams> waves;
    };
    // Direction unit length in x and y, or zero.
    struct Wave {
        float dx = 0.0f;
        float dy = 0.0f;
        float length = 0.0f;
        float height = 0.0f;
        float velocity = 0.0f;
        float steepness = 0.0f;
    };

    // Raises when the model lacks the material or one of its three scale
    // variables is not a scalar.
    SinWater(const SceneModel& model, const Params& params);
    // The same over a material found elsewhere (null: the missing one).
    SinWater(kvl::Material* material, const Params& params);

    void sample(WaterSample& out, const kvl::Vector3& position, float base_height) override;
    bool intersect(const kvl::Vector3& from, const kvl::Vector3& to, float tolerance, kvl::Vector3& out,
                   float base_height) override;
    // Of the values the last refresh read.
    float height_at(float x, float y, float base_height) const;

    kvl::Material* material() const { return _material; }
    const std::vector<Wave>& waves() const { return _waves; }
    float time() const { return _time; }

private:
    // Reads the material when the frame moved on.
    void refresh();

    const Params* _params;
    int32_t _frame_stamp = -1;
    kvl::Material* _material = nullptr;
    std::vector<Wave> _waves;
    float _length_sum = 0.0001f;
    float _time = 0.0f;
    float _velocity_scale = 0.0f;
    float _lift_scale = 0.0f;
    float _backdraft_scale = 0.0f;
};

class WaterSamplerDescInterface {
public:
    virtual ~WaterSamplerDescInterface() = default;
    virtual bool load(const kvl::Node& node) = 0;
};

class WaterSamplerDesc : public WaterSamplerDescInterface {
public:
    enum Kind : int32_t { SIMPLE_SIN = 0, NONE = 1 };

    // Names, then the type: only "simple_sin" reads the wave parameters and
    // answers true.
    bool load(const kvl::Node& node) override;

    kvl::idstring name;
    kvl::idstring water_volume;
    kvl::idstring water_surface;
    int32_t kind = NONE;
    SinWater::Params sin_params;
};

class WaterSamplerInterface : public kvl::Object3D {
public:
    virtual kvl::Object3D* water_volume() const = 0;
    virtual void sample(WaterSample& out, const kvl::Vector3& position) = 0;
    virtual bool intersect(const kvl::Vector3& from, const kvl::Vector3& to, float tolerance, kvl::Vector3& out) = 0;
};

class WaterSampler : public WaterSamplerInterface {
public:
    static constexpr uint32_t TYPE_ID = 0x4A1AF3F7;

    // Under the model's surface object at its place; a wave model for a
    // simple sine description. The description must outlive the sampler.
    WaterSampler(SceneModel& model, const WaterSamplerDesc& description);

    bool is_a(uint32_t id) const override { return id == TYPE_ID || kvl::Object3D::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    kvl::Object3D* water_volume() const override { return _volume; }
    // Without a wave model or a surface: still water at the base height (0
    // without a surface) facing up, not moving.
    void sample(WaterSample& out, const kvl::Vector3& position) override;
    // Without a wave model or a surface: false.
    bool intersect(const kvl::Vector3& from, const kvl::Vector3& to, float tolerance, kvl::Vector3& out) override;

    const WaterSamplerDesc& description() const { return *_description; }
    SamplerBase* sampler() const { return _sampler.get(); }
    kvl::Object3D* water_surface() const { return _surface; }

private:
    const WaterSamplerDesc* _description;
    std::unique_ptr<SamplerBase> _sampler;
    kvl::Object3D* _volume = nullptr;
    kvl::Object3D* _surface = nullptr;
};
