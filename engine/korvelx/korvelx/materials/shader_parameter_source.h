#pragma once
// What the render device asks one draw for: its parameter sources, each null
// unless the draw's source serves it.
#include <cstdint>

namespace kvl {

class BoundingVolumeSP;
class CustomSP;
class InstanceSP;
class LightSP;
class Material;
class MatrixBlendingSP;
class RasterizerSP;
class Texture;
class TransformSP;

class ShaderParameterSource {
public:
    virtual ~ShaderParameterSource() = default;

    virtual RasterizerSP* rasterizer_source() { return nullptr; }
    virtual TransformSP* transform_source() { return nullptr; }
    virtual LightSP* light_source() { return nullptr; }
    virtual MatrixBlendingSP* matrix_blending_source() { return nullptr; }
    // Two queries that no source of the engine serves.
    virtual void* reserved_source_a() { return nullptr; }
    virtual void* reserved_source_b() { return nullptr; }
    // The texture of a texture channel.
    virtual Texture* texture(uint32_t channel) {
        (void)channel;
        return nullptr;
    }
    virtual CustomSP* custom_source() { return nullptr; }
    virtual BoundingVolumeSP* bounding_volume_source() { return nullptr; }
    virtual Material* material() { return nullptr; }
    virtual InstanceSP* instance_source() { return nullptr; }

    float weight() const { return _weight; }
    void set_weight(float weight) { _weight = weight; }

private:
    float _weight = 1.0f;
};

} // namespace kvl
