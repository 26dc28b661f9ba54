#include "world/world.h"

#include "korvelx/geometry/geometry_producer.h"

void World::purge_mesh_geometries(CollisionMeshDB::Cache& cache, const std::set<const kvl::ObjectDatabase*>& live) {
    for (auto it = cache.begin(); it != cache.end();) {
        if (live.count(it->first.first->database()) == 0) {
            kvl::AutoPtr::release(it->second);
            it = cache.erase(it);
        } else {
            ++it;
        }
    }
}
