#pragma once
// LineSP: the shader parameters of the line object. World is the matrix the
// render side reads; in screen space the view is the identity and the
// projection flattens z, otherwise both are the rendered camera's. The
// rasterizer part draws wireframe with a depth test and no depth writes;
// line objects that draw over everything drop the depth test.
#include "korvelx/materials/rasterizer_sp.h"
#include "korvelx/materials/shader_parameter_source.h"
#include "korvelx/materials/transform_sp.h"
#include "korvelx/utility/maths/matrix4.h"

#include <cstdint>

namespace kvl {

class LineObject3D;

class LineSP : public ShaderParameterSource, public TransformSP, public RasterizerSPConfigurable {
public:
    explicit LineSP(const LineObject3D& owner);

    RasterizerSP* rasterizer_source() override { return this; }
    TransformSP* transform_source() override { return this; }

    const Matrix4& world() override;
    const Matrix4& view() override;
    const Matrix4& projection() override;
    // The same choice for a given camera.
    const Matrix4& view(const Matrix4& camera_view) const;
    const Matrix4& projection(const Matrix4& camera_projection) const;

    // Depth mode 0: no depth test.
    void remove_depth_test() { _depth_mode = 0; }
    bool depth_test() const { return _depth_mode != 0; }

    // The identity with element (2, 2) at 0.
    static const Matrix4& flat_projection();

private:
    const LineObject3D* _owner;
};

} // namespace kvl
