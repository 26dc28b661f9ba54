#pragma once
// Helpers of the geometry tests: filling planar channels, registering the
// geometry classes with the factory, reading floats of a stream.
#include "korvelx/scene/dynamic_object3d.h"
#include "korvelx/geometry/geometry.h"
#include "korvelx/geometry/geometry_accessor_impl.h"
#include "korvelx/geometry/normal_managing_gp.h"
#include "korvelx/objects/object_factory.h"
#include "korvelx/geometry/pass_through_gp.h"
#include "korvelx/geometry/texture_space_gp.h"
#include "korvelx/geometry/topology.h"
#include "korvelx/geometry/topology_ip.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/geometry/vertex_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kvl::test {

// Writes the values into the planar block of the geometry's channel with the key.
inline void fill_channel(Geometry& geometry, uint32_t key, const std::vector<float>& values) {
    const vertexstream::channel_base view = vertexstream(geometry).find_channel(key);
    std::memcpy(view.element(0), values.data(), values.size() * sizeof(float));
}

inline Vector3 vector_at(const vertexstream::channel_base& view, uint32_t i) {
    float v[3];
    std::memcpy(v, view.element(i), sizeof v);
    return {v[0], v[1], v[2]};
}

// A factory of its own that knows the stored geometry classes.
class GeometryTypes {
public:
    GeometryTypes() {
        _factory.register_type(Geometry::TYPE_ID, create_persistent<Geometry>);
        _factory.register_type(Topology::TYPE_ID, create_persistent<Topology>);
        _factory.register_type(PassThroughGP::TYPE_ID, create_persistent<PassThroughGP>);
        _factory.register_type(NormalManagingGP::TYPE_ID, create_persistent<NormalManagingGP>);
        _factory.register_type(TextureSpaceGP::TYPE_ID, create_persistent<TextureSpaceGP>);
        _factory.register_type(TopologyIP::TYPE_ID, create_persistent<TopologyIP>);
    }

private:
    ObjectFactory _factory;
};

// Serves an accessor's queued first reference now, as the frame's end would,
// while what it reads still lives.
struct AccessorRelease {
    void operator()(GeometryAccessor* accessor) const {
        auto* counted = dynamic_cast<GeometryAccessorImpl*>(accessor);
        std::vector<ReferenceCounted*>& queued = deferred_release_list();
        const auto found = std::find(queued.begin(), queued.end(), static_cast<ReferenceCounted*>(counted));
        ASSERT_NE(found, queued.end()) << "the accessor's first reference is not queued";
        queued.erase(found);
        AutoPtr::release(counted);
    }
};

} // namespace kvl::test
