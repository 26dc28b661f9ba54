#include "pc_d3d9_device/device/d3d_depth_buffer_wrapper.h"

namespace kvl::wd3d {

D3DDepthBufferWrapper::D3DDepthBufferWrapper(DepthStencilTexture& target, D3DRenderDevice& device)
    : D3DSimpleRenderTarget(target, device) {}

} // namespace kvl::wd3d
