#pragma once
// The order a layer draws its queued atoms in. Sorts are stable and templates are
// ordered by name, so a frame draws alike on every run.
#include "korvelx/render/render_device.h"

#include <cstdint>
#include <vector>

namespace kvl::wd3d {

// Sorts the queue by the layer's sort mode; mode 0 and modes above 7 keep submission order.
void sort_layer_queue(std::vector<RenderLayer::QueuedAtom>& queue, uint32_t sort_mode);

} // namespace kvl::wd3d
