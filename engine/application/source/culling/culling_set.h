#pragma once
// CullingSet: where culling groups file their objects, one record per
// channel. A channel's primary list holds an entry per drawable object, its
// shadow-caster list an entry per object that casts shadows, and its others
// list the publishers that are drawn without any test.
#include "culling/cullable_object.h"

#include <cstdint>
#include <vector>

namespace kvl {
class EventPublisher;
}

namespace culling_manager {

// Channels are single bits; only the first exists.
constexpr uint32_t FIRST_CHANNEL = 1;
constexpr uint32_t LAST_CHANNEL = 1;

// Calls visit(key) for every channel bit of the mask.
template <class Visit>
void for_each_channel(uint32_t mask, Visit visit) {
    for (uint32_t key = FIRST_CHANNEL; key <= LAST_CHANNEL; key <<= 1)
        if (mask & key)
            visit(static_cast<int32_t>(key));
}

class CullingSet {
public:
    struct Channel {
        int32_t key = 0;
        std::vector<CullableObject> primary;
        std::vector<CullableObject> shadow_casters;
        std::vector<kvl::EventPublisher*> others;
    };

    // The record with the key, appended empty when there is none.
    Channel& channel(int32_t key) {
        for (Channel& record : _channels)
            if (record.key == key)
                return record;
        _channels.push_back(Channel{key, {}, {}, {}});
        return _channels.back();
    }
    // The record with the key, or null; never makes one.
    const Channel* find_channel(int32_t key) const {
        for (const Channel& record : _channels)
            if (record.key == key)
                return &record;
        return nullptr;
    }
    Channel* find_channel(int32_t key) {
        return const_cast<Channel*>(static_cast<const CullingSet*>(this)->find_channel(key));
    }

    const std::vector<Channel>& channels() const { return _channels; }
    // Destroys every record with its entries.
    void clear() { _channels.clear(); }

private:
    std::vector<Channel> _channels;
};

} // namespace culling_manager
