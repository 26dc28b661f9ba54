// Locking models: batches of at most 65535 vertices per lightmap, merged
// vertices in the merged model's space, the sources hidden while locked, the
// merged models filed in the culling manager while the lock is shown.
#include "scene/model_locker.h"

#include "culling/culling_group.h"
#include "culling/culling_manager.h"

#include "korvelx/geometry/geometry.h"
#include "korvelx/geometry/pass_through_gp.h"
#include "korvelx/geometry/topology.h"
#include "korvelx/geometry/topology_ip.h"
#include "korvelx/geometry/vertex_stream.h"
#include "korvelx/materials/material.h"
#include "korvelx/materials/texture.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using ps3_name_collision::ModelLocker;

class LockerTestTexture : public kvl::Texture {
public:
    uint32_t type_id() const override { return 0x70657374; }
};

class FixedTexture : public kvl::TextureVariable {
public:
    explicit FixedTexture(const kvl::Texture* texture) : _texture(texture) {}
    const kvl::Texture* value() override { return _texture; }
    void set_from_script(lua_State*, int) override {}

private:
    const kvl::Texture* _texture;
};

class FixedVector : public kvl::Vector3Variable {
public:
    explicit FixedVector(const kvl::Vector3& value) : _value(value) {}
    const kvl::Vector3& value() override { return _value; }
    void set_from_script(lua_State*, int) override {}

private:
    kvl::Vector3 _value;
};

// A model of `count` vertices placed at `position`: vertex i sits at
// (i, 2i, 3i) with normal +x and lightmap coordinates (i/count, 0.5); its
// triangles are (0, 1, 2) and (count-3, count-2, count-1).
struct LockerSource {
    std::unique_ptr<kvl::Geometry> geometry;
    std::unique_ptr<kvl::PassThroughGP> producer;
    std::unique_ptr<kvl::Topology> topology;
    std::unique_ptr<kvl::TopologyIP> indices;
    // The material's variables are not its own.
    std::unique_ptr<FixedTexture> lightmap;
    std::unique_ptr<FixedVector> scale, offset;
    std::unique_ptr<kvl::Material> material;
    std::unique_ptr<kvl::Model> model;
};

std::unique_ptr<LockerSource> make_source(uint32_t count, const kvl::Vector3& position, const kvl::Texture* lightmap,
                                          bool normals = true) {
    auto s = std::make_unique<LockerSource>();
    kvl::ChannelList channels{{kvl::CT_FLOAT3, kvl::CK_POSITION}};
    if (normals)
        channels.push_back({kvl::CT_FLOAT3, kvl::CK_NORMAL});
    channels.push_back({kvl::CT_FLOAT2, kvl::CK_UV3});
    s->geometry = std::make_unique<kvl::Geometry>(channels, count);
    const kvl::vertexstream stream(*s->geometry);
    for (uint32_t i = 0; i < count; ++i) {
        const float p[3] = {float(i), 2.0f * float(i), 3.0f * float(i)};
        std::memcpy(stream.find_channel(kvl::CK_POSITION).element(i), p, 12);
        if (normals) {
            const float n[3] = {1.0f, 0.0f, 0.0f};
            std::memcpy(stream.find_channel(kvl::CK_NORMAL).element(i), n, 12);
        }
        const float uv[2] = {float(i) / float(count), 0.5f};
        std::memcpy(stream.find_channel(kvl::CK_UV3).element(i), uv, 8);
    }
    s->topology = std::make_unique<kvl::Topology>(
        kvl::TRIANGLE_LIST,
        std::vector<uint16_t>{0, 1, 2, uint16_t(count - 3), uint16_t(count - 2), uint16_t(count - 1)},
        std::vector<uint8_t>{});
    s->indices = std::make_unique<kvl::TopologyIP>();
    s->indices->set_topology(s->topology.get());
    s->producer = std::make_unique<kvl::PassThroughGP>();
    s->producer->set_geometry(s->geometry.get());
    s->material = std::make_unique<kvl::Material>();
    if (lightmap) {
        s->lightmap = std::make_unique<FixedTexture>(lightmap);
        s->material->add_variable(kvl::idstring("lightmap_texture"), s->lightmap.get());
    }
    s->scale = std::make_unique<FixedVector>(kvl::Vector3{0.5f, 2.0f, 0.0f});
    s->offset = std::make_unique<FixedVector>(kvl::Vector3{0.25f, -1.0f, 0.0f});
    s->material->add_variable(kvl::idstring("lightmap_scale"), s->scale.get());
    s->material->add_variable(kvl::idstring("lightmap_offset"), s->offset.get());
    s->model = std::make_unique<kvl::Model>();
    kvl::RenderAtom atom;
    atom.primitive_kind = kvl::TRIANGLE_LIST;
    atom.geometry = {s->producer.get()};
    atom.indices = s->indices.get();
    atom.primitive_count = 2;
    atom.vertex_count = count;
    s->model->set_atoms({atom}, {s->material.get()});
    s->model->set_local_position(position);
    s->model->update_world_transform();
    s->model->set_bounding_volume({{0, 0, 0},
                                   {float(count), 2.0f * float(count), 3.0f * float(count)},
                                   0.0f,
                                   kvl::BoundingVolume::BOX_VALID});
    return s;
}

std::vector<kvl::Model*> models_of(const std::vector<std::unique_ptr<LockerSource>>& sources) {
    std::vector<kvl::Model*> models;
    for (const auto& s : sources)
        models.push_back(s->model.get());
    return models;
}

// The merged vertices, interleaved in the geometry's channel order.
struct ProducedVertices {
    kvl::ChannelList channels;
    std::vector<unsigned char> bytes;
    uint32_t count = 0;
    kvl::vertexstream stream() { return kvl::vertexstream(channels, bytes.data(), count); }
};

ProducedVertices produce(LockerGeometry& geometry) {
    ProducedVertices out;
    geometry.describe(out.channels, out.count);
    uint32_t stride = 0;
    for (const kvl::ChannelDecl& c : out.channels)
        stride += locker_channel_size(c.type);
    out.bytes.assign(size_t(stride) * out.count, 0);
    geometry.produce(out.bytes.data(), 0, out.count);
    return out;
}

TEST(ModelLocker, BatchesFirstFitUpTo65535Vertices) {
    std::vector<std::unique_ptr<LockerSource>> sources;
    for (int i = 0; i < 3; ++i)
        sources.push_back(make_source(30000, {float(i) * 100.0f, 0, 0}, nullptr));
    CullingManager culling;
    ModelLocker locker(culling);
    locker.lock(kvl::idstring("town"), models_of(sources), false, -FLT_MAX, FLT_MAX);
    ModelLocker::Lock* lock = locker.find(kvl::idstring("town"));
    ASSERT_NE(lock, nullptr);
    ASSERT_EQ(lock->merged_models().size(), 2u);
    EXPECT_EQ(lock->merged_models()[0]->geometry().vertex_count(), 60000u);
    EXPECT_EQ(lock->merged_models()[1]->geometry().vertex_count(), 30000u);
    // The second source's triangles point past the first source's vertices.
    const std::vector<uint16_t>& indices = lock->merged_models()[0]->topology().indices();
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 2, 29997, 29998, 29999, 30000, 30001, 30002, 59997, 59998, 59999}));
    for (const auto& s : sources)
        EXPECT_FALSE(s->model->visibility());
}

TEST(ModelLocker, LightmapsMakeGroupsAndTheLogSaysHowMany) {
    LockerTestTexture first, second;
    std::vector<std::unique_ptr<LockerSource>> sources;
    sources.push_back(make_source(10, {0, 0, 0}, &first));
    sources.push_back(make_source(10, {0, 0, 0}, &second));
    sources.push_back(make_source(10, {0, 0, 0}, &first));
    kvl::LogCapture log;
    CullingManager culling;
    ModelLocker locker(culling);
    locker.lock(kvl::idstring("lit"), models_of(sources), false, -FLT_MAX, FLT_MAX);
    EXPECT_TRUE(log.contains("INF", "[ModelLocker] Locked: lit. Lock resulted in 2 models."));
    ModelLocker::Lock* lock = locker.find(kvl::idstring("lit"));
    ASSERT_EQ(lock->merged_models().size(), 2u);
    uint32_t total = 0;
    for (auto& merged : lock->merged_models()) {
        total += merged->geometry().vertex_count();
        // Each merged model hands its own lightmap to the shaders.
        auto& sp = static_cast<kvl::CustomSP&>(*merged->atom_parameters(0).custom_source());
        const kvl::Texture* lightmap = sp.texture(kvl::idstring("lightmap_texture"));
        EXPECT_TRUE(lightmap == &first || lightmap == &second);
    }
    EXPECT_EQ(total, 30u);
    // A second lock of the same name is refused and changes nothing.
    locker.lock(kvl::idstring("lit"), models_of(sources), false, -FLT_MAX, FLT_MAX);
    EXPECT_TRUE(log.contains("ERR", "[ModelLocker] Failed locking models, a lock with name: lit already exists."));
    EXPECT_EQ(locker.find(kvl::idstring("lit")), lock);
}

TEST(ModelLocker, MergedVerticesAreTheSourcesWorldVertices) {
    std::vector<std::unique_ptr<LockerSource>> sources;
    sources.push_back(make_source(4, {10, 20, 30}, nullptr));
    sources.push_back(make_source(5, {-50, 0, 7}, nullptr));
    CullingManager culling;
    ModelLocker locker(culling);
    locker.lock(kvl::idstring("pair"), models_of(sources), false, -FLT_MAX, FLT_MAX);
    auto& merged = *locker.find(kvl::idstring("pair"))->merged_models().at(0);
    ProducedVertices out = produce(merged.geometry());
    ASSERT_EQ(out.count, 9u);
    const kvl::vertexstream stream = out.stream();
    const kvl::Vector3 centre = merged.world_transform().translation();
    uint32_t v = 0;
    for (const auto& s : sources) {
        const kvl::Vector3 place = s->model->world_transform().translation();
        const uint32_t count = s->geometry->vertex_count();
        for (uint32_t i = 0; i < count; ++i, ++v) {
            const kvl::Vector3 p = stream.find_channel(kvl::CK_POSITION).at<kvl::Vector3>(v) + centre;
            EXPECT_NEAR(p.x, place.x + float(i), 1e-3f);
            EXPECT_NEAR(p.y, place.y + 2.0f * float(i), 1e-3f);
            EXPECT_NEAR(p.z, place.z + 3.0f * float(i), 1e-3f);
            const kvl::Vector3 n = stream.find_channel(kvl::CK_NORMAL).at<kvl::Vector3>(v);
            EXPECT_FLOAT_EQ(n.x, 1.0f);
            // Lightmap coordinates take the material's scale and offset.
            const float* uv = &stream.find_channel(kvl::CK_UV3).at<float>(v);
            EXPECT_FLOAT_EQ(uv[0], float(i) / float(count) * 0.5f + 0.25f);
            EXPECT_FLOAT_EQ(uv[1], 0.5f * 2.0f - 1.0f);
        }
    }
}

TEST(ModelLocker, UnlockShowsTheSourcesAndDisablingKeepsThemHidden) {
    std::vector<std::unique_ptr<LockerSource>> sources;
    sources.push_back(make_source(6, {0, 0, 0}, nullptr));
    sources.push_back(make_source(6, {1, 0, 0}, nullptr));
    CullingManager culling;
    ModelLocker locker(culling);
    const kvl::idstring name("props");
    locker.lock(name, models_of(sources), false, -FLT_MAX, FLT_MAX);
    ModelLocker::Lock* lock = locker.find(name);
    // A fresh lock is disabled yet drawn; disabling it again changes nothing.
    EXPECT_FALSE(lock->enabled());
    EXPECT_TRUE(lock->visible());
    locker.set_lock_enable(name, false);
    EXPECT_TRUE(lock->visible());
    locker.set_lock_enable(name, true);
    locker.set_lock_enable(name, false);
    EXPECT_FALSE(lock->visible());
    for (const auto& s : sources)
        EXPECT_FALSE(s->model->visibility());
    locker.unlock(name);
    EXPECT_EQ(locker.find(name), nullptr);
    for (const auto& s : sources)
        EXPECT_TRUE(s->model->visibility());
    // Names that are not locked are ignored.
    locker.unlock(name);
    locker.set_lock_enable(name, true);
}

TEST(ModelLocker, TheMergedModelsAreFiledInTheCullingSetWhileTheLockIsShown) {
    std::vector<std::unique_ptr<LockerSource>> sources;
    for (int i = 0; i < 3; ++i)
        sources.push_back(make_source(30000, {float(i) * 100.0f, 0, 0}, nullptr));
    CullingManager culling;
    const auto filed = [&culling] {
        std::multiset<const kvl::RenderableObject3D*> objects;
        if (const auto* channel = culling.default_set().find_channel(1))
            for (const culling_manager::CullableObject& entry : channel->primary)
                objects.insert(entry.object);
        return objects;
    };
    {
        ModelLocker locker(culling);
        const kvl::idstring name("town");
        locker.lock(name, models_of(sources), false, -FLT_MAX, FLT_MAX);
        ModelLocker::Lock* lock = locker.find(name);
        ASSERT_NE(lock, nullptr);
        ASSERT_EQ(lock->merged_models().size(), 2u);
        const std::multiset<const kvl::RenderableObject3D*> merged{lock->merged_models()[0].get(),
                                                                   lock->merged_models()[1].get()};
        // A fresh lock is shown; enabling keeps it filed, disabling takes it out.
        EXPECT_EQ(filed(), merged);
        locker.set_lock_enable(name, true);
        EXPECT_EQ(filed(), merged);
        locker.set_lock_enable(name, false);
        EXPECT_TRUE(filed().empty());
        locker.set_lock_enable(name, true);
        EXPECT_EQ(filed(), merged);
        locker.unlock(name);
        EXPECT_TRUE(filed().empty());
        // A lock still standing when the locker goes leaves the set as well.
        locker.lock(name, models_of(sources), false, -FLT_MAX, FLT_MAX);
        EXPECT_EQ(filed().size(), 2u);
    }
    EXPECT_TRUE(filed().empty());
}

TEST(ModelLocker, ASourceWithoutNormalsRefusesTheLockWithEverySourceVisible) {
    std::vector<std::unique_ptr<LockerSource>> sources;
    sources.push_back(make_source(6, {0, 0, 0}, nullptr));
    sources.push_back(make_source(6, {0, 0, 0}, nullptr, false));
    kvl::LogCapture log;
    CullingManager culling;
    ModelLocker locker(culling);
    locker.lock(kvl::idstring("bad"), models_of(sources), false, -FLT_MAX, FLT_MAX);
    EXPECT_EQ(locker.find(kvl::idstring("bad")), nullptr);
    EXPECT_TRUE(log.contains("ERR", "[ModelLocker] Failed locking models: bad"));
    for (const auto& s : sources)
        EXPECT_TRUE(s->model->visibility());
}

TEST(ModelLocker, DepthRangeWithOpenBoundsDrawsEverywhere) {
    struct Case {
        float min_depth, max_depth, depth, radius;
        bool drawn;
    } cases[] = {
        {-FLT_MAX, FLT_MAX, -1e30f, 0.0f, true},
        {-FLT_MAX, FLT_MAX, 1e30f, 0.0f, true},
        {100.0f, 200.0f, 50.0f, 10.0f, false},
        {100.0f, 200.0f, 95.0f, 10.0f, true},
        {100.0f, 200.0f, 210.0f, 10.0f, true},
        {100.0f, 200.0f, 211.0f, 10.0f, false},
    };
    CullingManager culling;
    for (const Case& c : cases) {
        ModelLocker::Lock lock(culling, false, c.min_depth, c.max_depth);
        EXPECT_EQ(lock.in_depth_range(c.depth, c.radius), c.drawn) << c.min_depth << " " << c.depth;
    }
}

TEST(ModelLocker, RigidInverseUndoesTheTransform) {
    kvl::Matrix4 m = kvl::Matrix4::identity();
    m.set_rotation_euler(0.3f, -1.1f, 2.0f);
    m.set_row(3, {5.0f, -7.0f, 11.0f});
    m.m[3][3] = 1.0f;
    const kvl::Matrix4 inverse = m.rigid_inverse();
    const kvl::Vector3 p{1.5f, 2.5f, -3.5f};
    const kvl::Vector3 back = inverse.transform_point(m.transform_point(p));
    EXPECT_NEAR(back.x, p.x, 1e-4f);
    EXPECT_NEAR(back.y, p.y, 1e-4f);
    EXPECT_NEAR(back.z, p.z, 1e-4f);
}

TEST(ModelLocker, TheLightmapKindTableGoesWithTheLastSourceAndComesBack) {
    using LightmapSP = ModelLocker::Lock::MergedModel::LightmapSP;
    EXPECT_FALSE(kvl::StaticCustomSPSet<LightmapSP>::index_exists());
    {
        LightmapSP first;
        LightmapSP second(first);
        EXPECT_TRUE(kvl::StaticCustomSPSet<LightmapSP>::index_exists());
    }
    EXPECT_FALSE(kvl::StaticCustomSPSet<LightmapSP>::index_exists());
    LightmapSP again;
    const std::pair<const char*, uint32_t> kinds[] = {{"lightmap_texture", kvl::VARIABLE_TEXTURE},
                                                      {"lightmap_scale", kvl::VARIABLE_VECTOR3},
                                                      {"lightmap_offset", kvl::VARIABLE_VECTOR3},
                                                      {"lightmap", kvl::VARIABLE_NONE}};
    for (const auto& [name, kind] : kinds)
        EXPECT_EQ(again.variable_type(kvl::idstring(name)), kind) << name;
    EXPECT_EQ(again.vector(kvl::idstring("lightmap_scale")), kvl::Vector3(1.0f, 1.0f, 0.0f));
}

} // namespace
