#pragma once
// What a Direct3D result code means, for exception texts.
#include <cstdint>
#include <string>

namespace kvl::wd3d {

// The description of the code, or "Unrecognized error code (" + lowercase hex + ")".
std::string d3d_result_text(int32_t result);

} // namespace kvl::wd3d
