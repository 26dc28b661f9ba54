#include "particlesystem/particles.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/memory/heap.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace effects_tng {

Particles::Particles(int32_t count_, const std::vector<Channel>& components) : count(count_) {
    KVL_CHECK_MSG(components.size() != 0, "Cannot create particles with empty component list");
    KVL_CHECK_MSG(count >= 0, "Negative particle count");
    uint32_t bytes = 0;
    offsets.reserve(components.size());
    for (Channel channel : components) {
        const ChannelLayout layout = channel_layout(channel);
        bytes += (layout.alignment - bytes % layout.alignment) % layout.alignment;
        offsets.push_back(bytes);
        bytes += layout.size;
        alignment = std::max(alignment, layout.alignment);
    }
    bytes += (alignment - bytes % alignment) % alignment;
    stride = static_cast<int32_t>(bytes);
    const size_t total = static_cast<size_t>(count) * bytes;
    // A count from a file times the record size: refused before it reaches
    // the heap as a block no frame could fill.
    if (total > static_cast<size_t>(INT32_MAX))
        throw kvl::OOMException(total);
    data = static_cast<unsigned char*>(kvl::allocate_aligned(std::max<size_t>(total, 1), alignment));
}

Particles::~Particles() {
    // The operator delete that pairs with allocate_aligned.
    if (alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
        ::operator delete(data, std::align_val_t(alignment));
    else
        ::operator delete(data);
}

} // namespace effects_tng
