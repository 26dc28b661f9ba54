#pragma once
// Visualizers for back ends other than billboard groups: a model drawn at
// every particle (one instance matrix per particle in the model group of its
// model, object and material configuration) and a light at every particle
// (one request per particle in the render set's light pool, as many as the
// pool has lights).
#include "particlesystem/visualizers.h"

#include "korvelx/collections/idstring.h"

#include <cstdint>
#include <vector>

namespace effects_tng {

class ModelGroup;

class ModelVisualizer : public VisualizerStackBase {
public:
    ModelVisualizer() = default;
    ModelVisualizer(const ModelVisualizer&) = delete;
    ModelVisualizer& operator=(const ModelVisualizer&) = delete;
    // Gives the model groups back.
    ~ModelVisualizer() override;

    void declare_access(AccessPattern& pattern) const override;
    void configure(NodeCursor& cursor, CreationContext& context) override;
    std::string type_name() const override { return "ModelVisualizer<>"; }
    void reserve_ranges(ReserveArgs& args) const override;
    void process(VisualizerArgs& args) const override;

    const std::vector<ModelGroup*>& groups() const { return _groups; }

private:
    ModelGroup& group_of(int32_t set_index) const;

    EffectManager* _manager = nullptr;
    std::vector<ModelGroup*> _groups;
    kvl::idstring _model;
    kvl::idstring _object;
    kvl::idstring _material_config;
};

class LightVisualizer : public VisualizerStackBase {
public:
    void declare_access(AccessPattern& pattern) const override;
    void configure(NodeCursor& cursor, CreationContext& context) override;
    std::string type_name() const override { return "Light<>"; }
    void reserve_ranges(ReserveArgs& args) const override;
    void process(VisualizerArgs& args) const override;
    float bounding_margin() const override { return _margin < 0.0f ? 0.0f : _margin; }

    // The light flags: always 4, 8 with "specular", 2 with "shadow_caster".
    uint32_t flags() const { return _flags; }

private:
    uint32_t _flags = 4;
    bool _per_particle_age = false;
    float _margin = 0.0f;

    InputMode _color_mode = INPUT_CONSTANT;
    Vector3LinearController _color_keys;
    // Red, green, blue, alpha from 0 to 1.
    float _color[4] = {0.0f, 0.0f, 0.0f, 1.0f};

    InputMode _multiplier_mode = INPUT_CONSTANT;
    FloatLinearController _multiplier_keys;
    float _multiplier = 0.0f;

    InputMode _far_range_mode = INPUT_CONSTANT;
    FloatLinearController _far_range_keys;
    float _far_range = 0.0f;
};

} // namespace effects_tng
