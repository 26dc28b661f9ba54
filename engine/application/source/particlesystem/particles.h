#pragma once
// The particle store of one atom instance: one block of interleaved,
// fixed-size records, one per particle, every channel of the atom inside each
// record. Channel index c of particle i lies at data + offsets[c] + i × stride.
// The count is the instance's capacity and never changes: every record exists
// from the start and simulators re-emit particles in place.
#include "particlesystem/channels.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace effects_tng {

class Particles {
public:
    // Lays the records out for the channel list (the atom's channels, in
    // index order) and allocates count of them. Each column is padded to its
    // channel's alignment and the stride rounded up to the largest alignment,
    // the record alignment, to which the block is aligned: four-float columns
    // then sit on 16-byte boundaries in every record. An empty list fails.
    Particles(int32_t count, const std::vector<Channel>& components);
    ~Particles();

    Particles(const Particles&) = delete;
    Particles& operator=(const Particles&) = delete;

    // The address of channel index c of particle i.
    unsigned char* address(uint32_t c, int32_t i) const {
        return data + offsets[c] + static_cast<size_t>(i) * static_cast<size_t>(stride);
    }

    // At least one byte even for no particles.
    unsigned char* data = nullptr;
    int32_t count = 0;
    int32_t stride = 0;
    std::vector<uint32_t> offsets;
    uint32_t alignment = 1;
};

// The operators' name for the store.
using ParticleBlock = Particles;

} // namespace effects_tng
