// "collision_repellent": a small sphere swept from an anchor near the
// reference; the camera goes 15 in front of the facing hit nearest to where
// it wanted to be.
#include "camera/camera_xml.h"
#include "camera/controllers/collision_controllers.h"

#include "korvelx/utility/xml/xml_node.h"

#include <algorithm>

namespace target_camera {

namespace collision_repellent_detail {

const kvl::idstring& offset_key() {
    static const kvl::idstring key("additional_offset");
    return key;
}

} // namespace collision_repellent_detail

void CollisionRepellentController::configure(const kvl::XMLNode& node) {
    Controller::configure(node);
    camera_xml::read_vector(node, "additional_offset", additional_offset);
    configure_ignore_lists(node, ignore);
}

kvl::Vector3 CollisionRepellentController::apply(const kvl::Vector3& current, float) {
    const kvl::Vector3 wanted = current;
    candidates.clear();
    hit_count = 0;
    const kvl::Vector3 anchor = reference().translation() + rotate_by_reference(additional_offset);
    if ((wanted - anchor).length() > 0.000001f) {
        hit_count = camera_capsule_sweep(anchor, anchor, wanted - anchor, hits);
        for (int32_t i = 0; i < hit_count; ++i) {
            const NxSweepQueryHit& hit = hits[static_cast<size_t>(i)];
            if (ignore.ignores(hit))
                continue;
            const kvl::Vector3 p = camera_sweep_point(hit);
            const kvl::Vector3 n = camera_sweep_normal(hit);
            if (kvl::dot(anchor - p, n) >= 0.0f)
                candidates.push_back(p + n * 15.0f);
        }
        std::sort(candidates.begin(), candidates.end(), [&](const kvl::Vector3& a, const kvl::Vector3& b) {
            return (a - wanted).lensqr() < (b - wanted).lensqr();
        });
    }
    return candidates.empty() ? wanted : candidates.front();
}

void CollisionRepellentController::set_parameter(kvl::idstring parameter, lua_State* L, int index) {
    if (parameter == collision_repellent_detail::offset_key())
        parameter_vector(L, index, additional_offset);
    else
        set_ignore_list(parameter, L, index, ignore);
}

} // namespace target_camera
