#pragma once
// Producers for the geometry-buffer tests: vertices and indices from tables, counting
// what the device asks of them.
#include "korvelx/geometry/geometry.h"
#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/geometry/index_producer.h"

#include <cstring>
#include <vector>

namespace kvl::wd3d::testing {

class TableGeometryProducer : public GeometryProducer {
public:
    TableGeometryProducer(ChannelList channels, uint32_t count, uint32_t kind = UPDATE_STATIC)
        : channels(std::move(channels)), count(count), kind(kind) {}

    uint32_t update_kind() const override { return kind; }
    void describe(ChannelList& out, uint32_t& vertex_count) override {
        out = channels;
        vertex_count = count;
    }
    // The vertices of the table when it has them, else byte k of vertex i is i + k.
    void produce(void* destination, uint32_t first, uint32_t vertices) override {
        ++produced;
        const uint32_t stride = vertex_size(channels);
        auto* bytes = static_cast<unsigned char*>(destination);
        for (uint32_t i = 0; i < vertices; ++i)
            for (uint32_t k = 0; k < stride; ++k) {
                const size_t source = size_t(first + i) * stride + k;
                bytes[size_t(i) * stride + k] = source < table.size() ? table[source] : uint8_t(first + i + k);
            }
    }
    void release_upload_hold() override { ++finished; }
    Geometry* geometry() override { return stored; }
    const Geometry* geometry() const override { return stored; }

    template <class T>
    void set_table(const std::vector<T>& values) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(values.data());
        table.assign(bytes, bytes + values.size() * sizeof(T));
    }
    void bump() { increment_version(); }

    ChannelList channels;
    uint32_t count;
    uint32_t kind;
    std::vector<uint8_t> table;
    Geometry* stored = nullptr;
    int produced = 0;
    int finished = 0;
};

class TableIndexProducer : public IndexProducer {
public:
    explicit TableIndexProducer(uint32_t count, uint32_t kind = UPDATE_STATIC) : count(count), kind(kind) {}

    uint32_t update_kind() const override { return kind; }
    void describe(uint32_t& primitive_type, uint32_t& index_count) override {
        primitive_type = TRIANGLE_LIST;
        index_count = count;
    }
    void produce(uint16_t* destination, uint32_t first, uint32_t indices) override {
        ++produced;
        for (uint32_t i = 0; i < indices; ++i)
            destination[i] = uint16_t(first + i);
    }
    void release_upload_hold() override { ++finished; }
    void bump() { increment_version(); }

    uint32_t count;
    uint32_t kind;
    int produced = 0;
    int finished = 0;
};

} // namespace kvl::wd3d::testing
