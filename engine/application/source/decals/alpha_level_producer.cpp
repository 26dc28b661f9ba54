#include "decals/alpha_level_producer.h"

#include <cstring>

namespace alpha_level_producer_detail {
// Usage 6: the decal shaders read (0, 0, threshold, level) from it.
constexpr uint32_t ALPHA_CHANNEL_KEY = 6;
} // namespace alpha_level_producer_detail

AlphaLevelProducer::AlphaLevelProducer() = default;

void AlphaLevelProducer::add(int32_t vertices, float lifetime, float start, float fade_in, float threshold) {
    const float now = current_time();
    Record record;
    record.expiry = now + lifetime;
    record.fade_start = now + start;
    record.fade_end = now + start + fade_in;
    // Without a fade-in there is no fade to start from (and the quotient
    // would not be a number): the decal is fully shown.
    record.level = fade_in > 0.0f ? (record.fade_end - now) / (record.fade_end - record.fade_start) : 1.0f;
    record.threshold = threshold;
    record.vertices = vertices;
    append(record);
    _vertex_count += vertices;
}

void AlphaLevelProducer::update() {
    const float now = current_time();
    uint32_t k = 0;
    while (k < _count) {
        Record& record = at(k);
        if (record.expiry <= now) {
            _vertex_count -= record.vertices;
            erase(k);
            continue;
        }
        if (now > record.fade_start && now < record.fade_end)
            record.level = (record.fade_end - now) / (record.fade_end - record.fade_start);
        else
            record.level = 1.0f;
        ++k;
    }
}

void AlphaLevelProducer::append(const Record& record) {
    const uint32_t capacity = static_cast<uint32_t>(_records.size());
    if (_count == capacity) {
        const uint32_t grown = (capacity < 8 || capacity * 2 == 16) ? 16 : capacity * 2;
        std::vector<Record> records(grown);
        for (uint32_t k = 0; k < _count; ++k)
            records[(_start + k) % grown] = _records[(_start + k) % capacity];
        _records.swap(records);
    }
    _records[(_start + _count) % _records.size()] = record;
    ++_count;
}

void AlphaLevelProducer::erase(uint32_t k) {
    const uint32_t capacity = static_cast<uint32_t>(_records.size());
    if (k > (_count >> 1)) {
        for (uint32_t m = k; m + 1 < _count; ++m)
            at(m) = at(m + 1);
    } else {
        for (uint32_t m = k; m > 0; --m)
            at(m) = at(m - 1);
        _start = (_start + 1) % capacity;
    }
    --_count;
}

void AlphaLevelProducer::Geometry::describe(kvl::ChannelList& channels, uint32_t& vertex_count) {
    channels = {{kvl::CT_FLOAT4, alpha_level_producer_detail::ALPHA_CHANNEL_KEY}};
    vertex_count = static_cast<uint32_t>(_owner->_vertex_count);
}

void AlphaLevelProducer::Geometry::produce(void* destination, uint32_t first, uint32_t vertices) {
    float* out = static_cast<float*>(destination);
    uint32_t index = 0;
    const uint32_t end = first + vertices;
    for (uint32_t k = 0; k < _owner->_count && index < end; ++k) {
        const Record& record = _owner->record(k);
        for (int32_t v = 0; v < record.vertices && index < end; ++v, ++index) {
            if (index < first)
                continue;
            const float vertex[4] = {0.0f, 0.0f, record.threshold, record.level};
            std::memcpy(out, vertex, sizeof(vertex));
            out += 4;
        }
    }
}
