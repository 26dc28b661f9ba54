#pragma once
// What the texture generator's geometries share: a renderable whose shader
// parameters answer the device with fixed rasterizer states, identity
// transforms, the geometry's textures by channel and the custom shader
// parameters the modifiers append.
#include "korvelx/materials/custom_shader_parameters.h"
#include "korvelx/materials/rasterizer_sp.h"
#include "korvelx/materials/shader_parameter_source.h"
#include "korvelx/materials/transform_sp.h"
#include "korvelx/scene/renderable_object3d.h"

#include <cstdint>

namespace kvl {
class RenderDevice;
class RenderTemplate;
class Texture;
} // namespace kvl

namespace tg {

class GeometryBase : public kvl::Renderable {
public:
    class ShaderParameters : public kvl::ShaderParameterSource,
                             public kvl::RasterizerSPConfigurable,
                             public kvl::TransformSP {
    public:
        explicit ShaderParameters(GeometryBase& geometry);

        kvl::RasterizerSP* rasterizer_source() override { return this; }
        kvl::TransformSP* transform_source() override { return this; }
        kvl::Texture* texture(uint32_t channel) override { return _geometry->texture(channel); }
        kvl::CustomSP* custom_source() override { return &_geometry->custom_parameters(); }
        const kvl::Matrix4& world() override { return _geometry->world(); }
        const kvl::Matrix4& view() override { return _geometry->view(); }
        const kvl::Matrix4& projection() override { return _geometry->projection(); }

    private:
        GeometryBase* _geometry;
    };

    GeometryBase() : _shader_parameters(*this) {}
    GeometryBase(const GeometryBase&) = delete;
    GeometryBase& operator=(const GeometryBase&) = delete;

    void render(kvl::RenderDevice& device) override = 0;
    virtual void set_render_template(kvl::RenderTemplate* render_template) = 0;
    // What the shader receives: the identity for all three.
    virtual const kvl::Matrix4& world();
    virtual const kvl::Matrix4& view();
    virtual const kvl::Matrix4& projection();
    // The texture bound to a texture channel (0 to 3), or null.
    virtual kvl::Texture* texture(uint32_t channel) = 0;

    ShaderParameters& shader_parameters() { return _shader_parameters; }
    // The modifiers append their sources; the first source knowing a name answers it.
    kvl::CustomSPCombiner& custom_parameters() { return _custom_parameters; }

private:
    ShaderParameters _shader_parameters;
    kvl::CustomSPCombiner _custom_parameters;
};

} // namespace tg
