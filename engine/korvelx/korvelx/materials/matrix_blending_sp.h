#pragma once
// MatrixBlendingSP: the skinning part of a shader-parameter source, the
// matrices (4x4) that the item's vertices blend between.
#include <vector>

namespace kvl {

struct Matrix4;

class MatrixBlendingSP {
public:
    virtual ~MatrixBlendingSP() = default;
    virtual const std::vector<const Matrix4*>& matrices() = 0;
};

} // namespace kvl
