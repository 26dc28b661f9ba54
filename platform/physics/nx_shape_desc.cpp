#include "platform/physics/nx_shapes.h"

#include <cmath>

namespace {

bool nx_desc_pose_finite(const NxMat34& pose) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (!std::isfinite(pose.M.m[i][j]))
                return false;
    return pose.t.isFinite();
}

} // namespace

bool NxShapeDesc::isValid() const {
    if (!nx_desc_pose_finite(localPose) || group >= 32)
        return false;
    return skinWidth == -1.0f || skinWidth >= 0.0f;
}

bool NxBoxShapeDesc::isValid() const {
    return NxShapeDesc::isValid() && dimensions.isFinite() && dimensions.x >= 0.0f && dimensions.y >= 0.0f &&
           dimensions.z >= 0.0f;
}

bool NxSphereShapeDesc::isValid() const { return NxShapeDesc::isValid() && std::isfinite(radius) && radius > 0.0f; }

bool NxCapsuleShapeDesc::isValid() const {
    return NxShapeDesc::isValid() && std::isfinite(radius) && radius > 0.0f && std::isfinite(height) && height > 0.0f;
}

bool NxConvexShapeDesc::isValid() const { return NxShapeDesc::isValid() && meshData != nullptr; }

bool NxTriangleMeshShapeDesc::isValid() const { return NxShapeDesc::isValid() && meshData != nullptr; }
