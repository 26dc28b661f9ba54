#pragma once
// The combiner: a screen-filling square that samples up to four named
// sources in the channels of its material, with two depth values (literal or
// read from the material) that the shader can take as they are or in the
// current camera's clip space. Its parameter record is shared by the model
// and the deferred-shading modifiers.
#include "texgen/modifier.h"
#include "texgen/square_geometry.h"

#include "korvelx/materials/custom_shader_parameters.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tg {

// A depth: the literal value when the variable name is empty, else the
// material's scalar of the name (component -1) or component 0, 1 or 2 of its
// vector of the name.
struct DepthValue {
    float value = 0.0f;
    kvl::idstring variable;
    int32_t component = -1;

    // A text starting with a letter names a variable ("name.x" to "name.z"
    // pick a component); any other text is a number.
    static DepthValue parse(const std::string& text);
    // The value for the material (null answers 0 for a variable).
    float resolve(kvl::Material* material) const;
};

// (P22 d + P32) / d for the current camera's projection, clamped to 0..1;
// without a camera the depth is clamped as it is.
float clip_space_depth(float depth);

class CombinerModifierParameters : public ModifierParameters {
public:
    bool load_from_xml(const kvl::Node& node) override;
    std::unique_ptr<Modifier> create_modifier(EffectInstanceInterface& instance) override;

    bool src_respect_viewport = true;
    bool dst_respect_viewport = true;
    // {channel, source name}, in channel order.
    std::vector<std::pair<uint32_t, kvl::idstring>> sources;
    DepthValue depth_start;
    DepthValue depth_end;
};

// The texture each source pair names: the instance's target, else the setup's source.
kvl::Texture* source_texture(EffectInstanceInterface& instance, kvl::idstring name);

class CombinerModifier : public Modifier {
public:
    class DepthSP : public kvl::StaticCustomSPSet<DepthSP> {
    public:
        explicit DepthSP(CombinerModifier& owner) : _owner(&owner) {}
        static std::vector<std::pair<kvl::idstring, uint32_t>> custom_variables();
        float scalar(kvl::idstring name) override;
        uint32_t state(kvl::idstring name) override;

    private:
        CombinerModifier* _owner;
    };

    CombinerModifier(CombinerModifierParameters& parameters, EffectInstanceInterface& instance);

    void render(EffectInstanceInterface& instance, kvl::RenderDevice& device) override;

    CombinerModifierParameters& combiner_parameters() const {
        return static_cast<CombinerModifierParameters&>(parameters());
    }
    DepthSP& depth_parameters() { return _depth; }
    SquareGeometry& geometry() { return _geometry; }

private:
    DepthSP _depth;
    SquareGeometry _geometry;
};

} // namespace tg
