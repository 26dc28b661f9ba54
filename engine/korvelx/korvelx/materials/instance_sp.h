#pragma once
// InstanceSP: the instancing words of a draw, in slot order: the instance
// count, the step of the instance stream, the indices per instance and the
// vertex count of the source mesh.
#include <cstdint>

namespace kvl {

class InstanceSP {
public:
    virtual ~InstanceSP() = default;
    virtual uint32_t instance_count() = 0;
    virtual uint32_t instance_step() = 0;
    virtual uint32_t indices_per_instance() = 0;
    virtual uint32_t source_vertex_count() = 0;
};

} // namespace kvl
