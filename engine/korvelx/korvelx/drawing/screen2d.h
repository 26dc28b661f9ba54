#pragma once
// Screen and Screen2D: the shader-parameter source of flat screen drawing
// (debug texts, the gui merger). A Screen draws without culling, solid,
// without depth test and alpha blended; a Screen2D adds a transform whose
// projection squeezes x for a 4:3 screen.
#include "korvelx/materials/rasterizer_sp.h"
#include "korvelx/materials/shader_parameter_source.h"
#include "korvelx/materials/transform_sp.h"
#include "korvelx/utility/maths/matrix4.h"

namespace kvl {

class Screen : public ShaderParameterSource, public RasterizerSPConfigurable {
public:
    Screen();
    RasterizerSP* rasterizer_source() override { return this; }
};

class TransformSP2D : public TransformSP {
public:
    // World and view are the identity; the projection is diag(0.75, 1, 1, 1).
    const Matrix4& projection() override;

    float _unused = 0.0f;
};

class Screen2D : public Screen {
public:
    TransformSP* transform_source() override { return &_transform; }

private:
    TransformSP2D _transform;
};

} // namespace kvl
