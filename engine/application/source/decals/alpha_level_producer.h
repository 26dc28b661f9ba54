#pragma once
// A second vertex stream beside a decal producer's: one fade record per decal,
// in the order the decals were placed, giving every vertex of its decal the
// alpha threshold and the current alpha level (usage 6, four floats). The
// level is 1 until the fade start, falls linearly to 0 at the fade end and is
// 1 again until the record expires.
#include "korvelx/controllers/animation.h"
#include "korvelx/geometry/geometry_producer.h"

#include <cstdint>
#include <vector>

class AlphaLevelProducer : public kvl::Animatable {
public:
    struct Record {
        float expiry = 0.0f;
        float fade_start = 0.0f;
        float fade_end = 0.0f;
        float level = 1.0f;
        float threshold = 0.0f;
        int32_t vertices = 0;
    };
    static_assert(sizeof(Record) == 24);

    class Geometry : public kvl::GeometryProducer {
    public:
        explicit Geometry(AlphaLevelProducer& owner) : _owner(&owner) {}
        uint32_t update_kind() const override { return kvl::UPDATE_DYNAMIC; }
        void describe(kvl::ChannelList& channels, uint32_t& vertex_count) override;
        void produce(void* destination, uint32_t first, uint32_t vertices) override;

    private:
        AlphaLevelProducer* _owner;
    };

    AlphaLevelProducer();
    AlphaLevelProducer(const AlphaLevelProducer&) = delete;
    AlphaLevelProducer& operator=(const AlphaLevelProducer&) = delete;

    // One decal of `vertices` vertices living `lifetime` seconds from now,
    // fading in over `fade_in` seconds from `start` seconds on. Until the next
    // update the level is (start + fade_in) / fade_in, or 1 without a fade-in.
    void add(int32_t vertices, float lifetime, float start, float fade_in, float threshold);
    // Expires records and sets each one's level from the time source.
    void update();

    Geometry& geometry() { return _geometry; }
    int32_t vertex_count() const { return _vertex_count; }
    uint32_t record_count() const { return _count; }
    uint32_t capacity() const { return static_cast<uint32_t>(_records.size()); }
    // Record k, oldest first.
    const Record& record(uint32_t k) const { return _records[(_start + k) % _records.size()]; }

private:
    Record& at(uint32_t k) { return _records[(_start + k) % _records.size()]; }
    void append(const Record& record);
    void erase(uint32_t k);

    Geometry _geometry{*this};
    int32_t _vertex_count = 0;
    std::vector<Record> _records;
    uint32_t _start = 0;
    uint32_t _count = 0;
};
