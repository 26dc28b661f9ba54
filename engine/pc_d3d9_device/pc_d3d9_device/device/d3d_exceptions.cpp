#include "pc_d3d9_device/device/d3d_exceptions.h"

#include "pc_d3d9_device/device/d3d_result_text.h"

namespace kvl::wd3d {

D3DCallFailedException::D3DCallFailedException(const std::string& message, int32_t result)
    : RenderAPIException(message + "\n" + d3d_result_text(result)), _result(result) {}

} // namespace kvl::wd3d
