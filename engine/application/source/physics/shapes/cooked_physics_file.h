#pragma once
// The cooked physics file of an object file: records of a name (NUL-ended),
// a 32-bit little-endian size and that many bytes of a cooked triangle mesh,
// in the order the object file's bodies ask for them. Lookups go forward
// from where the last one stopped.
#include "platform/physics/nx_meshes.h"

namespace kvl {
class Archive;
}

// The mesh of the object's record, made by the SDK. Null, the position
// left where it was, when the rest of the file has no whole record of that
// name. A file that did not open throws ErrorWithCStack.
NxTriangleMesh* load_cooked_physics_file(kvl::Archive& cooked, const char* name);
