#pragma once
// Readers of the cameras file's vector values.
#include "korvelx/utility/maths/vector3.h"

namespace kvl {
class XMLNode;
}

namespace camera_xml {

// "%f %f %f" into value when the attribute is present: components that do
// not parse keep what they held. Answers whether it was present.
bool read_vector(const kvl::XMLNode& node, const char* key, kvl::Vector3& value);

} // namespace camera_xml
