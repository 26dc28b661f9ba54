#pragma once
// LineSP: the shader parameters of the line object. World is the matrix the
// render side reads; in screen space the view is the identity and the
// projection flattens z, otherwise both are the rendered camera's.
#include "korvelx/shader_parameter_source.h"
#include "korvelx/utility/maths/matrix4.h"

#include <array>
#include <cstdint>

namespace kvl {

class LineObject3D;

// The configurable rasterizer fields in their declaration order: seven
// words, two bytes and a float.
struct RasterizerSettings {
    std::array<uint32_t, 7> words{};
    uint8_t byte_a = 0;
    uint8_t byte_b = 0;
    float scale = 1.0f;
};

class LineSP : public ShaderParameterSource {
public:
    explicit LineSP(const LineObject3D& owner);

    const RasterizerSettings& rasterizer_settings() const { return _rasterizer; }
    const Matrix4& world() const;
    const Matrix4& view(const Matrix4& camera_view) const;
    const Matrix4& projection(const Matrix4& camera_projection) const;

    // The identity with element (2, 2) at 0.
    static const Matrix4& flat_projection();

private:
    const LineObject3D* _owner;
    RasterizerSettings _rasterizer;
};

} // namespace kvl
