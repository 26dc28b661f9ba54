// "smooth_pop": twelve casts on a grid of headings and pitches fixed to the
// world's angles, a plus-shaped minimum over the grid and two
// interpolations, so the pop distance moves smoothly as the camera turns.
#include "camera/camera_physics.h"
#include "camera/controllers/pop_controllers.h"

#include "korvelx/utility/maths/polar.h"
#include "korvelx/utility/xml/xml_node.h"

#include <algorithm>
#include <cmath>

namespace target_camera {

namespace smooth_pop_detail {

constexpr float PI = 3.14159265f;
constexpr float TWO_PI = 6.2831853f;

const kvl::idstring& key(int which) {
    static const kvl::idstring keys[] = {kvl::idstring("indent"), kvl::idstring("extra_cast"), kvl::idstring("min_r")};
    return keys[which];
}
enum { INDENT, EXTRA_CAST, MIN_R };

// The free length of one cast from centre towards the grid node.
float cast_node(RaycastQuery& query, const kvl::Vector3& centre, float rx, float pitch, float heading) {
    kvl::Vector3 end;
    kvl::polar_to_rect(end, kvl::Polar(rx, pitch, heading), centre);
    const RaycastHit hit = query.cast(centre, end);
    return rx * (hit.hit ? hit.fraction : 1.0f);
}

// angle brought to within half a turn of around.
float near_angle(float angle, float around) {
    while (angle - around > PI)
        angle -= TWO_PI;
    while (angle - around < -PI)
        angle += TWO_PI;
    return angle;
}

} // namespace smooth_pop_detail

SmoothPopWeights smooth_pop_pitch_weights(float pitch, float p1, float p2) {
    const float to_1 = std::fabs(pitch - p1);
    const float to_2 = std::fabs(pitch - p2);
    return {to_2 / (to_1 + to_2), to_1 / (to_1 + to_2)};
}

SmoothPopWeights smooth_pop_heading_weights(float heading, float h1, float h2) {
    const float c = std::fabs(smooth_pop_detail::near_angle(heading, h2) - h2);
    const float e = std::fabs(smooth_pop_detail::near_angle(heading, h1) - h1);
    return {c / (c + e), e / (c + e)};
}

float smooth_pop_free_distance(const kvl::Vector3& centre, float rx, float pitch, float heading, int32_t heading_rays,
                               int32_t pitch_rays) {
    using namespace smooth_pop_detail;
    const float hs = TWO_PI / static_cast<float>(heading_rays);
    const float ps = PI / static_cast<float>(pitch_rays);
    const float k = std::floor(heading / hs);
    const float m = std::floor(pitch / ps);
    float h[4];
    float p[4];
    for (int i = 0; i < 4; ++i) {
        h[i] = (k - 1.0f + static_cast<float>(i)) * hs;
        p[i] = (m - 1.0f + static_cast<float>(i)) * ps;
    }

    RaycastQuery query;
    query._ray_types = camera_ray_types();
    query._sphere_cast_radius = 15.0f;
    query._label = "TargetCamera::SmoothPop";
    float g[4][4] = {};
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b)
            if (!((a == 0 || a == 3) && (b == 0 || b == 3)))
                g[a][b] = cast_node(query, centre, rx, p[b], h[a]);

    float nearest[3][3] = {};
    for (int a = 1; a <= 2; ++a)
        for (int b = 1; b <= 2; ++b)
            nearest[a][b] = std::min({rx, g[a][b], g[a - 1][b], g[a + 1][b], g[a][b - 1], g[a][b + 1]});

    const SmoothPopWeights in_pitch = smooth_pop_pitch_weights(pitch, p[1], p[2]);
    const float v1 = nearest[1][1] * in_pitch.a + nearest[1][2] * in_pitch.b;
    const float v2 = nearest[2][1] * in_pitch.a + nearest[2][2] * in_pitch.b;
    const SmoothPopWeights in_heading = smooth_pop_heading_weights(heading, h[1], h[2]);
    return v1 * in_heading.a + v2 * in_heading.b;
}

kvl::Vector3 smooth_pop(const kvl::Vector3& centre, const kvl::Vector3& current, float extra_cast, float indent,
                        float min_r, int32_t heading_rays, int32_t pitch_rays) {
    kvl::Polar polar;
    kvl::rect_to_polar(polar, current, centre);
    const float rx = polar.r + extra_cast + indent;
    const float free =
        smooth_pop_free_distance(centre, rx, polar.pitch, polar.spin, heading_rays, pitch_rays) - indent;
    if (polar.r <= free)
        return current;
    kvl::Vector3 result;
    kvl::polar_to_rect(result, kvl::Polar(std::max(free, min_r), polar.pitch, polar.spin), centre);
    return result;
}

void SmoothPopController::configure(const kvl::XMLNode& node) {
    using namespace smooth_pop_detail;
    Controller::configure(node);
    node.get_float_parameter(key(INDENT), indent);
    node.get_float_parameter(key(EXTRA_CAST), extra_cast);
    node.get_float_parameter(key(MIN_R), min_r);
}

kvl::Vector3 SmoothPopController::apply(const kvl::Vector3& current, float) {
    return smooth_pop(reference().translation(), current, extra_cast, indent, min_r, heading_rays, pitch_rays);
}

void SmoothPopController::set_parameter(kvl::idstring parameter, lua_State* L, int index) {
    using namespace smooth_pop_detail;
    if (parameter == key(INDENT))
        indent = parameter_number(L, index);
    else if (parameter == key(EXTRA_CAST))
        extra_cast = parameter_number(L, index);
    else if (parameter == key(MIN_R))
        min_r = parameter_number(L, index);
}

} // namespace target_camera
