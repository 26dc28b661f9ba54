#pragma once
// Hands the triangles of a triangle finder's box query to a decal projector,
// corners in the finder's model space.
#include "decals/decal_triangles.h"
#include "korvelx/collections/collector.h"
#include "physics/trifinder/trifinder.h"

class DecalTriangleFeed : public TriangleCollector {
public:
    explicit DecalTriangleFeed(kvl::Collector<decal_producer::Triangle>& projector) : _projector(&projector) {}

    void add(const kvl::Vector3& a, const kvl::Vector3& b, const kvl::Vector3& c) override {
        decal_producer::Triangle triangle{{a, b, c}};
        _projector->collect(triangle);
    }

private:
    kvl::Collector<decal_producer::Triangle>* _projector;
};
