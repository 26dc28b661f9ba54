#include "physics/movers/mover_data.h"

#include "physics/movers/default_physx_mover.h"
#include "physics/movers/mesh_crawler_mover.h"

#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_node.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
namespace mover_data_detail {

// A number of the element, read as the C conversion reads it; a value that
// is not finite or below the floor is refused with an ERR line and the
// default stays, so a damaged entry cannot carry a NaN into the movers.
void read_number(const kvl::XMLNode& node, const char* key, float& value, float floor) {
    const kvl::idstring id(key);
    if (!node.has_parameter(id))
        return;
    const std::string& text = node.parameter_or_default(id, "");
    const float read = static_cast<float>(std::atof(text.c_str()));
    if (!std::isfinite(read) || read < floor) {
        kvl::log_err << "[Mover] Bad number " << key << "=\"" << text << "\" in " << node.file() << std::endl;
        return;
    }
    value = read;
}

} // namespace mover_data_detail
} // namespace

std::unique_ptr<MoverData> MoverData::from_node(const kvl::XMLNode& node) {
    static const kvl::idstring TYPE("type"), PHYSICS("physics"), HAVOK("havok"), MESH("mesh");
    const kvl::idstring type = node.parameter_id_or_default(TYPE, PHYSICS);
    std::unique_ptr<MoverData> made;
    if (type == PHYSICS || type == HAVOK)
        made = std::make_unique<DefaultPhysXMoverData>();
    else if (type == MESH)
        made = std::make_unique<MeshCrawlerMoverData>();
    else {
        kvl::log_err << "[Mover] Unknown mover type " << type.c_str() << std::endl;
        return nullptr;
    }
    made->read(node);
    return made;
}

void MoverData::read(const kvl::XMLNode& node) {
    static const kvl::idstring NAME("name"), SIZE("size");
    name = node.parameter_id_or_default(NAME, {});
    if (node.has_parameter(SIZE)) {
        const std::string& text = node.parameter_or_default(SIZE, "");
        float read[3] = {size.x, size.y, size.z};
        const int count = std::sscanf(text.c_str(), "%f %f %f", &read[0], &read[1], &read[2]);
        // Sizes are lengths: the capsule divides by none of them, but a
        // negative or endless radius would reach every sweep.
        bool good = true;
        for (int i = 0; i < std::max(count, 0); ++i)
            good = good && std::isfinite(read[i]) && read[i] >= 0.0f;
        if (good)
            size = {read[0], read[1], read[2]};
        else
            kvl::log_err << "[Mover] Bad size \"" << text << "\" in " << node.file() << std::endl;
    }
    mover_data_detail::read_number(node, "mass", mass, 0.0f);
}

void DefaultPhysXMoverData::read(const kvl::XMLNode& node) {
    using mover_data_detail::read_number;
    MoverData::read(node);
    constexpr float any = -3.4e38f;
    read_number(node, "push_force", push_force, any);
    read_number(node, "max_floor_angle", max_floor_angle, any);
    read_number(node, "max_hard_floor_angle", max_hard_floor_angle, any);
    read_number(node, "floor_timer_limit", floor_timer_limit, any);
    read_number(node, "restitution", restitution, 0.0f);
    read_number(node, "damping", damping, any);
    read_number(node, "damp_standing", damp_standing, any);
    static const kvl::idstring HIGH_QUALITY("high_quality");
    if (node.has_parameter(HIGH_QUALITY))
        high_quality = node.parameter_or_default(HIGH_QUALITY, "") == "true";
    read_number(node, "uphill_cost", uphill_cost, any);
}

float DefaultPhysXMoverData::center_offset() const { return (size.x + std::max(size.z - size.x, 0.0f)) / 2.0f; }

std::unique_ptr<Mover> DefaultPhysXMoverData::create_mover(Unit* unit, const kvl::Vector3& position) const {
    return std::make_unique<DefaultPhysXMover>(unit, position, *this);
}

std::unique_ptr<Mover> MeshCrawlerMoverData::create_mover(Unit* unit, const kvl::Vector3& position) const {
    return std::make_unique<MeshCrawlerMover>(unit, position, *this);
}
