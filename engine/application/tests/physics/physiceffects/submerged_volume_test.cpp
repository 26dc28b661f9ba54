// The part of a box or a tetrahedron under a plane, against a brute-force
// count over a fine grid of the shape's own coordinates.
#include "physics/physiceffects/water_actions.h"

#include "korvelx/utility/maths/gquat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace {

using PhysicsEffects::VolumePart;

// Midpoints of an n^3 grid over the box: the volume and centroid of those
// under the plane.
VolumePart sampled_box(const kvl::OOBB& box, const kvl::Vector3& p, const kvl::Vector3& n, int cells) {
    const kvl::Vector3 h = box.half_extents();
    const float cell_volume = 8.0f * h.x * h.y * h.z / static_cast<float>(cells * cells * cells);
    double volume = 0.0;
    double cx = 0.0, cy = 0.0, cz = 0.0;
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j)
            for (int k = 0; k < cells; ++k) {
                const float u = (2.0f * (static_cast<float>(i) + 0.5f) / static_cast<float>(cells) - 1.0f) * h.x;
                const float v = (2.0f * (static_cast<float>(j) + 0.5f) / static_cast<float>(cells) - 1.0f) * h.y;
                const float w = (2.0f * (static_cast<float>(k) + 0.5f) / static_cast<float>(cells) - 1.0f) * h.z;
                const kvl::Vector3 q = box.centre() + box.axis(0) * u + box.axis(1) * v + box.axis(2) * w;
                if (kvl::dot(q - p, n) < 0.0f) {
                    volume += cell_volume;
                    cx += q.x * cell_volume;
                    cy += q.y * cell_volume;
                    cz += q.z * cell_volume;
                }
            }
    if (volume == 0.0)
        return {};
    return {static_cast<float>(volume),
            kvl::Vector3(static_cast<float>(cx / volume), static_cast<float>(cy / volume),
                         static_cast<float>(cz / volume))};
}

kvl::OOBB box_at(const kvl::Vector3& centre, const kvl::GQuat& rotation, const kvl::Vector3& half) {
    kvl::Matrix4 m = rotation.to_matrix();
    m.set_row(3, centre);
    return kvl::OOBB(m, half);
}

TEST(SubmergedVolumeTest, ABoxCutThroughItsCentreIsHalfUnderWithTheLowerHalfsCentre) {
    const kvl::OOBB box = box_at({10.0f, -20.0f, 30.0f}, kvl::GQuat(), {10.0f, 20.0f, 40.0f});
    // Cut across each axis in turn: the lower half's centroid lies a quarter
    // of that side below the centre.
    struct Case {
        kvl::Vector3 normal;
        kvl::Vector3 centroid;
    } const cases[] = {
        {{0.0f, 0.0f, 1.0f}, {10.0f, -20.0f, 10.0f}},
        {{1.0f, 0.0f, 0.0f}, {5.0f, -20.0f, 30.0f}},
        {{0.0f, -1.0f, 0.0f}, {10.0f, -10.0f, 30.0f}},
    };
    for (const Case& c : cases) {
        const VolumePart part = PhysicsEffects::submerged_box_volume(box, box.centre(), c.normal);
        EXPECT_NEAR(part.volume, 8.0f * 10.0f * 20.0f * 40.0f * 0.5f, 1.0f);
        EXPECT_NEAR(part.centroid.x, c.centroid.x, 1e-3f);
        EXPECT_NEAR(part.centroid.y, c.centroid.y, 1e-3f);
        EXPECT_NEAR(part.centroid.z, c.centroid.z, 1e-3f);
    }
}

TEST(SubmergedVolumeTest, RandomPlanesThroughATurnedBoxMatchAFineCount) {
    std::mt19937 random(182);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const int cells = 60;
    int seen_corner_counts[9] = {};
    for (int trial = 0; trial < 60; ++trial) {
        const kvl::Vector3 half(5.0f + 10.0f * std::fabs(unit(random)), 5.0f + 10.0f * std::fabs(unit(random)),
                                5.0f + 10.0f * std::fabs(unit(random)));
        kvl::GQuat q(unit(random), unit(random), unit(random), unit(random));
        q = q * (1.0f / q.length());
        const kvl::OOBB box = box_at({unit(random) * 50.0f, unit(random) * 50.0f, unit(random) * 50.0f}, q, half);
        kvl::Vector3 n(unit(random), unit(random), unit(random));
        n = n * (1.0f / n.length());
        const kvl::Vector3 p = box.centre() + n * (unit(random) * half.length());
        int wet = 0;
        for (int k = 0; k < 8; ++k)
            wet += kvl::dot(box.corner(k) - p, n) < 0.0f ? 1 : 0;
        ++seen_corner_counts[wet];
        const VolumePart want = sampled_box(box, p, n, cells);
        const float whole = 8.0f * half.x * half.y * half.z;
        for (bool split : {false, true}) {
            SCOPED_TRACE(testing::Message() << "trial " << trial << " corners under " << wet << " split " << split);
            const VolumePart got = PhysicsEffects::submerged_box_volume(box, p, n, split);
            // The count's error is of the order of one layer of cells.
            EXPECT_NEAR(got.volume, want.volume, whole * 3.0f / cells);
            if (want.volume > whole * 0.05f) {
                const float tolerance = 2.0f * half.length() / cells;
                EXPECT_NEAR(got.centroid.x, want.centroid.x, tolerance);
                EXPECT_NEAR(got.centroid.y, want.centroid.y, tolerance);
                EXPECT_NEAR(got.centroid.z, want.centroid.z, tolerance);
            }
        }
    }
    // The fast and the split cases were both met.
    EXPECT_GT(seen_corner_counts[1] + seen_corner_counts[7], 0);
    EXPECT_GT(seen_corner_counts[4], 0);
}

TEST(SubmergedVolumeTest, ATetrahedronClipsByItsVerticesUnderThePlane) {
    // The corner tetrahedron of the unit cube: volume 1/6, height 1 along z
    // at the apex (0, 0, 1). Under the plane z = t the part is the whole
    // minus the similar apex piece of height (1 - t): 1/6 (1 - (1 - t)^3).
    const std::array<kvl::Vector3, 4> tetra{kvl::Vector3(0, 0, 0), kvl::Vector3(1, 0, 0), kvl::Vector3(0, 1, 0),
                                            kvl::Vector3(0, 0, 1)};
    for (float t : {-0.5f, 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.5f}) {
        SCOPED_TRACE(t);
        const VolumePart part = PhysicsEffects::clip_tetrahedron(tetra, {0.0f, 0.0f, t}, {0.0f, 0.0f, 1.0f});
        const float kept = std::clamp(t, 0.0f, 1.0f);
        const float apex = 1.0f - kept;
        EXPECT_NEAR(part.volume, (1.0f - apex * apex * apex) / 6.0f, 1e-5f);
    }
    // Two vertices under (the plane x + y = 0.5 leaves (0,0,0) and (0,0,1)
    // under): the part is the tetrahedron minus the prism-like rest, checked
    // by the same plane seen from the other side.
    const kvl::Vector3 p(0.25f, 0.25f, 0.0f), n(1.0f, 1.0f, 0.0f);
    const VolumePart under = PhysicsEffects::clip_tetrahedron(tetra, p, n);
    const VolumePart over = PhysicsEffects::clip_tetrahedron(tetra, p, n * -1.0f);
    EXPECT_NEAR(under.volume + over.volume, 1.0f / 6.0f, 1e-5f);
    // Over x + y = s > 0.5 the height is 1 - s on a strip of length s:
    // the integral of (1 - s) s from 0.5 to 1 is 1/12.
    EXPECT_NEAR(over.volume, 1.0f / 12.0f, 1e-5f);
}

} // namespace
