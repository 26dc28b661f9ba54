#include "navigation/navgraph.h"

#include "physics/physicssettings.h"
#include "physics/queries/raycast_query.h"

#include "korvelx/utility/maths/matrix4.h"

NavGraph::NavGraph() {
    if (PhysicsSettings* settings = PhysicsSettings::instance())
        settings->ray_type_masks("body", _ray_include, _ray_exclude);
}

NavGraph::~NavGraph() = default;

bool NavGraph::local_mode() const { return _local_mode || !_reference_object.get(); }

kvl::Vector3 NavGraph::local_to_world(const kvl::Vector3& p) const {
    const kvl::Object3D* object = _reference_object.get();
    if (!object)
        return p;
    const kvl::Matrix4& m = object->world_transform();
    return m.row(0) * p.x + m.row(1) * p.y + m.row(2) * p.z + m.row(3);
}

kvl::Vector3 NavGraph::world_to_local(const kvl::Vector3& w) const {
    const kvl::Object3D* object = _reference_object.get();
    if (!object)
        return w;
    kvl::Matrix4 inverse = object->world_transform();
    inverse.invert();
    return inverse.transform_point(w);
}

kvl::Vector3 NavGraph::graph_point(const kvl::Vector3& p) const { return local_mode() ? p : world_to_local(p); }

kvl::Vector3 NavGraph::script_point(const kvl::Vector3& p) const { return local_mode() ? p : local_to_world(p); }

OverlapQuery NavGraph::make_shape_query(const char*) const {
    OverlapQuery query;
    query.slot_mask() = _slot_mask;
    query._ray_types = _ray_include;
    query._excluded_ray_types = _ray_exclude;
    if (_ignore_unit)
        query._ignore_units.push_back(_ignore_unit);
    return query;
}

void NavGraph::make_ray_query(RaycastQuery& query, const char* label, bool use_sphere_radius) const {
    query._label = label;
    query.slot_mask() = _slot_mask;
    query._ray_types = _ray_include;
    query._excluded_ray_types = _ray_exclude;
    query._ignore_units.clear();
    if (_ignore_unit)
        query._ignore_units.push_back(_ignore_unit);
    query._sphere_cast_radius = use_sphere_radius ? _sphere_cast_radius : 0.0f;
}
