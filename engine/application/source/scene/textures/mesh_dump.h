#pragma once
// Mesh dumps for content builders: the meshes of a list of models written
// as a VRML 2.0 file and as a Wavefront OBJ file, each vertex placed by one
// transform. The meshes come from the geometry the models keep in memory.
#include "korvelx/utility/maths/matrix4.h"

#include <string>
#include <vector>

namespace kvl {
class Model;
}

// Null entries and models without kept geometry are left out. A file that
// cannot be made is logged ("Unable to open <path> for writing") and the
// answer is false.
bool write_vrml_meshes(const std::vector<kvl::Model*>& models, const kvl::Matrix4& transform,
                       const std::string& path);
bool write_obj_meshes(const std::vector<kvl::Model*>& models, const kvl::Matrix4& transform,
                      const std::string& path);
