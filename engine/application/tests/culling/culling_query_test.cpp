// Visibility queries of a culling manager: a generated scene against a
// double-precision walk of the same rules, then the edges one by one.
#include "culling/culling_manager.h"
#include "culling/lod_renderable.h"

#include "korvelx/geometry/bounding_volume.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/scene/camera.h"
#include "korvelx/scene/model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace culling_query_test {

using culling_manager::CullableObject;
using culling_manager::CullingSet;
using culling_manager::Group;

struct D3 {
    double x, y, z;
};
D3 d3(const kvl::Vector3& v) { return {v.x, v.y, v.z}; }
double ddot(const D3& a, const D3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 sub(const D3& a, const D3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// p * M, rows 0 to 2 the axes, row 3 the translation.
D3 transform(const kvl::Matrix4& m, const D3& p) {
    D3 out{m.m[3][0], m.m[3][1], m.m[3][2]};
    for (int r = 0; r < 3; ++r) {
        const double c = r == 0 ? p.x : r == 1 ? p.y : p.z;
        out.x += c * m.m[r][0];
        out.y += c * m.m[r][1];
        out.z += c * m.m[r][2];
    }
    return out;
}

kvl::BoundingVolume volume(kvl::Vector3 low, kvl::Vector3 high, float radius, uint32_t flags = 6) {
    kvl::BoundingVolume bv;
    bv.min = low;
    bv.max = high;
    bv.radius = radius;
    bv.flags = flags;
    return bv;
}

kvl::Matrix4 pose(const kvl::Vector3& axis, float angle, const kvl::Vector3& position) {
    return kvl::Matrix4::from_rotation_position(kvl::GQuat::from_axis_angle(axis, angle), position);
}

template <class Object>
void place(Object& object, const kvl::Matrix4& world) {
    object.set_world_transform(world);
    object.update_world_transform();
}

// The camera at a place, looking along its +y, turned about z then x.
void aim(kvl::Camera& camera, const kvl::Vector3& position, float yaw, float pitch) {
    const kvl::GQuat turn = kvl::GQuat::from_axis_angle({0, 0, 1}, yaw) * kvl::GQuat::from_axis_angle({1, 0, 0}, pitch);
    camera.set_world_transform(kvl::Matrix4::from_rotation_position(turn, position));
    camera.apply_controllers();
}

// An axis-aligned box open at the top: inside when n.x - d <= 0 for all five.
kvl::OcclusionVolume occluder_box(const kvl::Vector3& low, const kvl::Vector3& high) {
    kvl::OcclusionVolume v;
    v.planes[0] = {{-1, 0, 0}, -low.x};
    v.planes[1] = {{1, 0, 0}, high.x};
    v.planes[2] = {{0, -1, 0}, -low.y};
    v.planes[3] = {{0, 1, 0}, high.y};
    v.planes[4] = {{0, 0, -1}, -low.z};
    return v;
}

enum class Verdict { ACCEPT, REJECT, UNSURE };

// The rules in doubles; a comparison closer than the margin to its
// threshold makes the verdict unsure (float and double may part there).
struct Reference {
    std::array<kvl::FrustumPlane, 6> frustum;
    std::vector<kvl::OcclusionVolume> occluders;
    bool unsure = false;
    static constexpr double MARGIN = 0.05;

    bool less(double a, double b) {
        if (std::abs(a - b) < MARGIN)
            unsure = true;
        return a < b;
    }

    Verdict judge(const kvl::Matrix4& tm, const culling_manager::CullingBounds& bv) {
        unsure = false;
        if (bv.flags == 8)
            return Verdict::ACCEPT;
        const D3 c{tm.m[3][0], tm.m[3][1], tm.m[3][2]};
        const double r = bv.radius;
        D3 corners[8];
        for (int k = 0; k < 8; ++k)
            corners[k] = transform(tm, {k & 1 ? bv.box_max[0] : bv.box_min[0], k & 2 ? bv.box_max[1] : bv.box_min[1],
                                        k & 4 ? bv.box_max[2] : bv.box_min[2]});
        bool straddles = false;
        for (const kvl::FrustumPlane& plane : frustum) {
            const double u = ddot(d3(plane.normal), sub(c, d3(plane.point))) + r;
            if (less(u, 0.0))
                return verdict(false);
            if (less(u, r))
                straddles = true;
        }
        if (straddles)
            for (const kvl::FrustumPlane& plane : frustum) {
                bool passes = false;
                for (const D3& k : corners)
                    passes = less(0.0, ddot(sub(k, d3(plane.point)), d3(plane.normal))) || passes;
                if (!passes)
                    return verdict(false);
            }
        for (const kvl::OcclusionVolume& occluder : occluders) {
            int stop = -1;
            double level = 0.0;
            for (int i = 0; i < 5 && stop < 0; ++i) {
                level = ddot(d3(occluder.planes[i].normal), c) - occluder.planes[i].distance;
                if (less(-r, level))
                    stop = i;
            }
            if (stop < 0)
                return verdict(false);
            if (less(r, level))
                continue;
            bool all_inside = true;
            for (const D3& k : corners)
                for (const auto& plane : occluder.planes)
                    if (less(0.0, ddot(d3(plane.normal), k) - plane.distance))
                        all_inside = false;
            if (all_inside)
                return verdict(false);
        }
        return verdict(true);
    }
    Verdict verdict(bool accept) const { return unsure ? Verdict::UNSURE : accept ? Verdict::ACCEPT : Verdict::REJECT; }
};

bool casts(const kvl::Renderable* r) {
    const auto* model = dynamic_cast<const kvl::Model*>(r);
    return model && (model->flags() & 1) && !model->shadows_disabled();
}

class CullingQueryTest : public ::testing::Test {
protected:
    kvl::RenderStateFreezer freezer{false};
    std::unique_ptr<kvl::RenderingEnvironment> environment = std::make_unique<kvl::RenderingEnvironment>(false);
    CullingManager manager;
    std::vector<std::unique_ptr<kvl::Model>> models;
    std::vector<std::unique_ptr<kvl::Renderable>> publishers;
    std::vector<std::unique_ptr<LodRenderable>> lods;
    std::vector<std::unique_ptr<CullingSet>> nested_sets;
    // Last: they leave the sets and objects above.
    std::vector<std::unique_ptr<Group>> groups;

    void TearDown() override {
        groups.clear();
        manager.clear();
    }

    kvl::Model* model(const kvl::Matrix4& world, const kvl::BoundingVolume& bv, uint32_t flags = 0) {
        auto made = std::make_unique<kvl::Model>();
        made->set_flags(flags);
        made->set_bounding_volume(bv);
        place(*made, world);
        models.push_back(std::move(made));
        return models.back().get();
    }
    Group* group(kvl::RenderableObject3D* owner, CullingSet* set = nullptr, CullingSet* nested = nullptr) {
        groups.emplace_back(manager.create_group(owner, 1, true, set, nested));
        return groups.back().get();
    }

    // What the reference says of one walk over a list, in order, with the
    // renderables whose verdict was unsure.
    void expect_walk(Reference& reference, std::vector<CullableObject>& entries,
                     const std::vector<kvl::EventPublisher*>* others, bool shadow, std::vector<kvl::Renderable*>& out,
                     std::set<const kvl::Renderable*>& unsure, bool under_unsure = false) {
        for (CullableObject& entry : entries) {
            kvl::RenderableObject3D* object = entry.object;
            culling_manager::CullingBounds bv;
            const kvl::BoundingVolume& own = object->bounding_volume();
            bv = {{own.min.x, own.min.y, own.min.z}, {own.max.x, own.max.y, own.max.z}, own.radius, own.flags};
            if (entry.use_group_bounds)
                bv = entry.group->bounds();
            Verdict verdict = reference.judge(object->world_transform(), bv);
            const bool doubt = under_unsure || verdict == Verdict::UNSURE;
            if (verdict == Verdict::REJECT && !under_unsure)
                continue;
            if (entry.has_nested_set) {
                CullingSet::Channel* channel = entry.group->nested_set()->find_channel(1);
                if (channel)
                    expect_walk(reference, shadow ? channel->shadow_casters : channel->primary,
                                nullptr, shadow, out, unsure, doubt);
                continue;
            }
            std::vector<kvl::Renderable*> drawn;
            if (entry.use_group_bounds) {
                for (kvl::EventPublisher* member : entry.group->visible_members()) {
                    auto* renderable = dynamic_cast<kvl::Renderable*>(member);
                    if (!shadow || casts(renderable))
                        drawn.push_back(renderable);
                }
            } else if (entry.is_lod) {
                auto* lod = static_cast<LodRenderable*>(object);
                // The camera's forward axis is its world y.
                const kvl::Matrix4& eye = environment->camera->world_transform();
                const double depth =
                    ddot(sub(d3(lod->orientation_object()->world_transform().translation()), d3(eye.translation())),
                         d3(eye.row(1)));
                if (std::abs(depth - 1500.0) < Reference::MARGIN)
                    unsure.insert(lod->steps()[0].model), unsure.insert(lod->steps()[1].model);
                kvl::Renderable* step = lod->steps()[depth < 1500.0 ? 0 : 1].model;
                if (step->visibility() && (!shadow || casts(step)))
                    drawn.push_back(step);
            } else if (!shadow || casts(object)) {
                drawn.push_back(object);
            }
            for (kvl::Renderable* each : drawn) {
                if (doubt)
                    unsure.insert(each);
                else
                    out.push_back(each);
            }
        }
        if (others && !shadow)
            for (kvl::EventPublisher* publisher : *others)
                out.push_back(dynamic_cast<kvl::Renderable*>(publisher));
    }
};

TEST_F(CullingQueryTest, GeneratedSceneMatchesTheDoubleReferenceForEveryPose) {
    std::mt19937 random(1923);
    std::uniform_real_distribution<float> spread(-3000.0f, 3000.0f), unit(0.0f, 1.0f), size(5.0f, 120.0f);
    const auto random_pose = [&] {
        const kvl::Vector3 axis{unit(random) - 0.5f, unit(random) - 0.5f, unit(random) - 0.5f + 0.01f};
        const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
        return pose({axis.x / length, axis.y / length, axis.z / length}, unit(random) * 6.28f,
                    {spread(random), spread(random), spread(random)});
    };
    // A box off its origin, with the enclosing radius or (one in four) a
    // smaller one, so that some spheres and boxes disagree.
    const auto random_volume = [&] {
        const kvl::Vector3 half{size(random), size(random), size(random)};
        const kvl::Vector3 shift{size(random) - 60.0f, size(random) - 60.0f, 0.0f};
        const kvl::Vector3 low{shift.x - half.x, shift.y - half.y, shift.z - half.z};
        const kvl::Vector3 high{shift.x + half.x, shift.y + half.y, shift.z + half.z};
        float radius = std::sqrt(std::max(low.x * low.x, high.x * high.x) + std::max(low.y * low.y, high.y * high.y) +
                                 std::max(low.z * low.z, high.z * high.z));
        if (unit(random) < 0.25f)
            radius *= 0.6f;
        return volume(low, high, radius);
    };
    // Flags: some cast shadows, some of those have shadows switched off,
    // some are lit.
    const auto random_flags = [&] { return (unit(random) < 0.5f ? 1u : 0u) | (unit(random) < 0.3f ? 8u : 0u); };

    Group* plain = group(nullptr);
    for (int i = 0; i < 400; ++i) {
        kvl::Model* made = model(random_pose(), random_volume(), random_flags());
        made->set_shadows_disabled(i % 7 == 0);
        plain->add_object(made);
    }
    // Never tested.
    for (int i = 0; i < 6; ++i)
        plain->add_object(model(random_pose(), volume({-1, -1, -1}, {1, 1, 1}, 1, 8), 1));
    // Drawn without tests at the top level.
    publishers.push_back(std::make_unique<kvl::Renderable>());
    plain->add_object(publishers.back().get());
    // Owner groups: the owner's entry stands for its members.
    for (int g = 0; g < 12; ++g) {
        const kvl::Matrix4 at = random_pose();
        Group* owned = group(model(at, volume({-10, -10, -10}, {10, 10, 10}, 18), 1));
        for (int m = 0; m < 4; ++m) {
            kvl::Matrix4 near = at;
            near.m[3][0] += 100.0f * static_cast<float>(m);
            owned->add_object(model(near, random_volume(), random_flags()));
        }
    }
    // Nested sets under nodes whose box holds them; their others are never
    // drawn.
    for (int n = 0; n < 6; ++n) {
        const kvl::Vector3 centre{spread(random), spread(random), spread(random)};
        nested_sets.push_back(std::make_unique<CullingSet>());
        CullingSet* nested = nested_sets.back().get();
        group(model(pose({0, 0, 1}, 0, centre), volume({-400, -400, -400}, {400, 400, 400}, 693), 1), nullptr, nested);
        Group* inner = group(nullptr, nested);
        for (int m = 0; m < 25; ++m) {
            std::uniform_real_distribution<float> local(-300.0f, 300.0f);
            inner->add_object(model(pose({0, 0, 1}, unit(random) * 6.0f,
                                         {centre.x + local(random), centre.y + local(random), centre.z + local(random)}),
                                    random_volume(), random_flags()));
        }
        publishers.push_back(std::make_unique<kvl::Renderable>());
        inner->add_object(publishers.back().get());
    }
    // Level-of-detail objects: near step to 1500, far step beyond; every
    // fourth has its near step hidden.
    for (int l = 0; l < 40; ++l) {
        const kvl::Matrix4 at = random_pose();
        kvl::Model* near_step = model(at, random_volume(), 1);
        kvl::Model* far_step = model(at, volume({-5, -5, -5}, {5, 5, 5}, 9), l % 3 == 0 ? 0u : 1u);
        near_step->set_visibility(l % 4 != 0);
        near_step->set_name(kvl::idstring("near"));
        far_step->set_name(kvl::idstring("far"));
        lods.push_back(std::make_unique<LodRenderable>(nullptr));
        LodRenderable* lod = lods.back().get();
        lod->add_step(near_step, 1500.0f, 0, 10, 0.0f);
        lod->add_step(far_step, LodRenderable::UNLIMITED, 0, 10, 0.0f);
        lod->update_world_transform();
        plain->add_object(lod);
    }

    std::vector<kvl::OcclusionVolume> occluders = {occluder_box({-500, -500, -2000}, {500, 500, 0}),
                                                   occluder_box({1000, -3000, -3000}, {1400, 3000, 200})};
    kvl::Camera camera;
    camera.set_far_range(5000.0f);
    camera.set_fov(75.0f);
    environment->camera = &camera;

    struct Pose {
        kvl::Vector3 position;
        float yaw, pitch;
    };
    const Pose poses[] = {{{0, 0, 0}, 0.0f, 0.0f},        {{0, -2500, 0}, 0.0f, 0.2f},   {{2000, 0, 500}, 1.6f, -0.3f},
                          {{0, 0, 2500}, 0.5f, -1.2f},    {{-2500, -2500, 0}, -0.8f, 0.0f}, {{100, 200, -300}, 3.0f, 0.7f}};
    const uint32_t passes[] = {CullingManager::WORLD_QUERY, CullingManager::QUERY_SHADOW_PASS};
    size_t drawn_total = 0, unsure_total = 0;
    for (const Pose& p : poses) {
        aim(camera, p.position, p.yaw, p.pitch);
        for (const uint32_t flags : passes) {
            for (const bool with_occluders : {false, true}) {
                SCOPED_TRACE(testing::Message() << "pose (" << p.position.x << ", " << p.position.y << ", "
                                                << p.position.z << ") flags " << flags << " occluders " << with_occluders);
                Reference reference{camera.frustum(), with_occluders ? occluders : std::vector<kvl::OcclusionVolume>{}};
                const bool shadow = flags & CullingManager::QUERY_SHADOW_PASS;
                CullingSet::Channel& top = manager.default_set().channel(1);
                std::vector<kvl::Renderable*> expected;
                std::set<const kvl::Renderable*> unsure;
                expect_walk(reference, shadow ? top.shadow_casters : top.primary, &top.others, shadow, expected, unsure);

                std::vector<kvl::Renderable*> result;
                const std::vector<CullingManager::DrawnStep> before = manager.drawn_lod_steps();
                manager.query(result, camera, flags, false,
                              with_occluders ? CullingManager::Occluders(occluders) : CullingManager::Occluders());
                // The view pass counts the steps it drew by name: those the
                // reference expects, and of the doubtful ones those drawn. A
                // shadow pass leaves the count of the view pass alone.
                std::map<std::string, int32_t> steps;
                for (const kvl::Renderable* each : expected)
                    if (const auto* step = dynamic_cast<const kvl::RenderableObject3D*>(each); step && !step->name().empty())
                        ++steps[step->name().to_string()];
                for (const kvl::Renderable* each : result)
                    if (const auto* step = dynamic_cast<const kvl::RenderableObject3D*>(each);
                        step && !step->name().empty() && unsure.count(each))
                        ++steps[step->name().to_string()];
                const auto pairs = [](const std::vector<CullingManager::DrawnStep>& tally) {
                    std::vector<std::pair<std::string, int32_t>> out;
                    for (const CullingManager::DrawnStep& each : tally)
                        out.emplace_back(each.model.to_string(), each.count);
                    return out;
                };
                if (shadow)
                    EXPECT_EQ(pairs(manager.drawn_lod_steps()), pairs(before));
                else
                    EXPECT_EQ(pairs(manager.drawn_lod_steps()),
                              (std::vector<std::pair<std::string, int32_t>>(steps.begin(), steps.end())));
                std::erase_if(result, [&](const kvl::Renderable* r) { return unsure.count(r) != 0; });
                EXPECT_EQ(result, expected);
                drawn_total += expected.size();
                unsure_total += unsure.size();
            }
        }
    }
    // The scene is seen in part from every pose, and the doubtful cases are
    // few enough that the comparison means something.
    EXPECT_GT(drawn_total, 400u);
    EXPECT_LT(unsure_total, drawn_total / 50 + 1);
}

struct EdgeCase {
    const char* name;
    kvl::Vector3 centre;
    float radius;
    kvl::Vector3 box_low, box_high; // about the centre
    uint32_t bv_flags;
    bool seen;
};

// One object at a time in front of a camera at the origin looking along +y,
// whose near plane passes through (0, 10, 0); one occluder, open at the top,
// holds x and z in [-100, 100] and y in [200, 400] above z = -100.
TEST_F(CullingQueryTest, EdgesOfTheFrustumAndOccluderTests) {
    const EdgeCase cases[] = {
        {"touching the near plane from outside, box reaching in", {0, 8, 0}, 2, {-1, -1, -1}, {1, 5, 1}, 6, true},
        {"just outside the near plane, box reaching in", {0, 7.5f, 0}, 2, {-1, -1, -1}, {1, 5, 1}, 6, false},
        {"straddling the near plane, box outside it", {0, 9.5f, 0}, 3, {-1, -4, -1}, {1, -1, 1}, 6, false},
        {"inside, box behind the camera (never tested)", {0, 500, 0}, 5, {-1, -601, -1}, {1, -590, 1}, 6, true},
        {"behind the camera with flag word 8", {0, -5000, 0}, 1, {-1, -1, -1}, {1, 1, 1}, 8, true},
        {"wholly inside the occluder", {0, 300, 0}, 10, {-5, -5, -5}, {5, 5, 5}, 6, false},
        {"straddling an occluder plane, corners inside", {0, 205, 0}, 10, {-3, -3, -3}, {3, 3, 3}, 6, false},
        {"straddling an occluder plane, a corner outside", {0, 205, 0}, 10, {-3, -8, -3}, {3, 3, 3}, 6, true},
        {"beside the occluder", {200, 300, 0}, 10, {-5, -5, -5}, {5, 5, 5}, 6, true},
    };
    const std::vector<kvl::OcclusionVolume> occluders = {occluder_box({-100, 200, -100}, {100, 400, 0})};
    kvl::Camera camera;
    camera.set_fov(90.0f);
    aim(camera, {0, 0, 0}, 0, 0);
    ASSERT_EQ(camera.frustum()[0].point.y, 10.0f);
    ASSERT_EQ(camera.frustum()[0].normal.y, 1.0f);
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CullingManager fresh;
        kvl::Model* made = model(pose({0, 0, 1}, 0, c.centre), volume(c.box_low, c.box_high, c.radius, c.bv_flags));
        std::unique_ptr<Group> owned(fresh.create_group(nullptr, 1, true, nullptr, nullptr));
        owned->add_object(made);
        std::vector<kvl::Renderable*> result;
        fresh.query(result, camera, CullingManager::SCENE_QUERY, false, occluders);
        EXPECT_EQ(result.size(), c.seen ? 1u : 0u);
        owned.reset();
    }
}

// A shadow partition keeps the casters whose sweep along the light's
// direction crosses the partition's volume, here the box [-100, 100] on
// every axis, swept 1000 downwards.
TEST_F(CullingQueryTest, SweptQueryKeepsCastersWhoseSweepCrossesTheSlice) {
    kvl::Camera camera;
    camera.set_far_range(10000.0f);
    camera.set_fov(90.0f);
    aim(camera, {0, -3000, 0}, 0, 0);
    CullingManager::SweepVolume sweep;
    sweep.planes = {kvl::FrustumPlane{{-100, 0, 0}, {1, 0, 0}}, kvl::FrustumPlane{{100, 0, 0}, {-1, 0, 0}},
                    kvl::FrustumPlane{{0, -100, 0}, {0, 1, 0}}, kvl::FrustumPlane{{0, 100, 0}, {0, -1, 0}},
                    kvl::FrustumPlane{{0, 0, -100}, {0, 0, 1}}, kvl::FrustumPlane{{0, 0, 100}, {0, 0, -1}}};
    sweep.direction = {0, 0, -1};
    sweep.length = 1000.0f;
    const kvl::BoundingVolume bv = volume({-10, -10, -10}, {10, 10, 10}, 20);
    kvl::Model* above = model(pose({0, 0, 1}, 0, {0, 0, 500}), bv, 1);
    kvl::Model* beside = model(pose({0, 0, 1}, 0, {500, 0, 500}), bv, 1);
    kvl::Model* below = model(pose({0, 0, 1}, 0, {0, 0, -500}), bv, 1);
    // Its sphere reaches the moved-out plane x = 120 only by its radius.
    kvl::Model* grazing = model(pose({0, 0, 1}, 0, {115, 0, 500}), bv, 1);
    kvl::Model* too_short = model(pose({0, 0, 1}, 0, {0, 0, 1200}), bv, 1);
    Group* casters = group(nullptr);
    for (kvl::Model* each : {above, beside, below, grazing, too_short})
        casters->add_object(each);

    std::vector<kvl::Renderable*> result;
    manager.query_swept(result, camera, CullingManager::QUERY_SHADOW_PASS, true, sweep);
    std::sort(result.begin(), result.end());
    std::vector<kvl::Renderable*> expected{above, grazing};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(result, expected);

    // The view query of the same scene sees all five.
    result.clear();
    manager.query(result, camera, CullingManager::QUERY_SHADOW_PASS, true);
    EXPECT_EQ(result.size(), 5u);
}

} // namespace culling_query_test
