#pragma once
// Occluder quads: large opaque quads that level designers place (the +y face
// of an occluder box). Neighbouring coplanar quads are merged; for every
// rendered view the few that hide the most become occlusion volumes, which
// objects are tested against.
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>
#include <vector>

namespace kvl {

// 19 floats. Corners are counter-clockwise seen from the side the normal
// points to.
struct OccluderQuad {
    Vector3 corners[4];
    Vector3 normal;
    Vector3 centre;
    // The selection's estimate; 0 when built.
    float screen_area = 0.0f;
};
static_assert(sizeof(OccluderQuad) == 76);

// A point p is inside when n.p - d <= 0 for all five planes: the quad's own
// plane, then the planes through the eye and the edges C1-C2, C3-C0, C0-C1,
// C2-C3.
struct OcclusionVolume {
    struct Plane {
        Vector3 normal;
        float distance = 0.0f;
    };
    Plane planes[5];

    bool contains(const Vector3& point) const;
};
static_assert(sizeof(OcclusionVolume) == 80);

// What the selection needs of the camera of a view.
struct OccluderCamera {
    struct Plane {
        Vector3 point;
        // Points into the frustum.
        Vector3 normal;
    };
    Vector3 eye;
    Plane frustum[6];
    Matrix4 view;
    // The first two diagonal elements of the projection.
    float p00 = 1.0f;
    float p11 = 1.0f;
};

// The occlusion manager's defaults: quads selected per view ("max_occluder_tests")
// and the merge tolerance.
constexpr uint32_t DEFAULT_MAX_OCCLUDER_TESTS = 5;
constexpr float DEFAULT_OCCLUDER_MERGE_TOLERANCE = 50.0f;

// The +y face of the box whose rows are its axes and its position.
OccluderQuad make_occluder_quad(const Matrix4& box, const Vector3& half_extents);

// True when the normals agree within 0.1 per component and more than one
// pair of corners coincides within the tolerance.
bool occluder_edge_test(const OccluderQuad& a, const OccluderQuad& b, float tolerance);

// Replaces a by the quad spanning both, when they lie flat in one of a's axes
// within the tolerance; a's normal and screen area stay.
void merge_occluder_quads(OccluderQuad& a, const OccluderQuad& b, float tolerance);

// Fills volumes (emptied first) with at most `most` volumes: the visible
// quads facing the eye by decreasing projected area, each unless an earlier
// volume holds all its corners. Writes every candidate's screen area.
void select_occluders(std::vector<OccluderQuad>& quads, const OccluderCamera& camera, uint32_t most,
                      std::vector<OcclusionVolume>& volumes);

} // namespace kvl
