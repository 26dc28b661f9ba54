// Collision meshes: welding a 200,000-index triangle soup into the cached
// collision geometry beside meshoptimizer's vertex remap of the same data,
// and making a triangle mesh from the cooked physics file beside cooking it
// at load. One run gives both figures of each pair.
#include "physics/shapes/collision_mesh_db.h"
#include "physics/shapes/cooked_physics_file.h"
#include "physics/physics.h"
#include "physics/physicssettings.h"

#include "platform/physics/memory_streams.h"
#include "platform/physics/nx_cooking.h"

#include "korvelx/geometry/geometry.h"
#include "korvelx/geometry/geometry_accessor_impl.h"
#include "korvelx/geometry/pass_through_gp.h"
#include "korvelx/geometry/topology.h"
#include "korvelx/geometry/topology_ip.h"
#include "korvelx/geometry/vertex_stream.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/memory_datastore.h"

#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const bool collision_mesh_bench_smoke = std::getenv("KVL_BENCH_SMOKE") != nullptr;
// Triangles of a grid, each with its own three vertices: 66,666 triangles
// give 199,998 indices over as many vertices of 17,161 positions.
const int kSoupTriangles = collision_mesh_bench_smoke ? 6666 : 66666;

double collision_mesh_bench_seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct TriangleSoup {
    TriangleSoup() {
        const int side = 130;
        for (int t = 0; t < kSoupTriangles; ++t) {
            const int cell = (t / 2) % (side * side);
            const float x = float(cell % side), y = float(cell / side);
            const kvl::Vector3 a{x, y, 0}, b{x + 1, y, 0}, c{x + 1, y + 1, 0}, d{x, y + 1, 0};
            const kvl::Vector3 corners[3] = {a, t & 1 ? c : b, t & 1 ? d : c};
            for (const kvl::Vector3& p : corners)
                positions.push_back(p);
        }
        // The soup holds more vertices than 16-bit indices reach: the model
        // draws them in order, without index data.
        geometry = std::make_unique<kvl::Geometry>(kvl::ChannelList{{kvl::CT_FLOAT3, kvl::CK_POSITION}},
                                                   static_cast<uint32_t>(positions.size()));
        const kvl::vertexstream stream(*geometry);
        for (size_t i = 0; i < positions.size(); ++i)
            std::memcpy(stream.find_channel(kvl::CK_POSITION).element(static_cast<uint32_t>(i)), &positions[i], 12);
        producer.set_geometry(geometry.get());
    }
    std::vector<kvl::Vector3> positions;
    std::unique_ptr<kvl::Geometry> geometry;
    kvl::PassThroughGP producer;
};

void CollisionMesh_WeldBesideMeshoptimizerRemap(benchmark::State& state) {
    TriangleSoup soup;
    auto* accessor = new kvl::GeometryAccessorImpl(&soup.producer, nullptr);
    // Kept past the frame ends the loop stands for.
    kvl::AutoPtr::retain(accessor);
    std::vector<unsigned int> order(soup.positions.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<unsigned int>(i);
    std::vector<unsigned int> remap(soup.positions.size());
    double weld_seconds = 0.0, remap_seconds = 0.0;
    size_t welded = 0, unique = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        CollisionMeshDB::MeshGeometry* mesh = CollisionMeshDB::MeshGeometry::weld(*accessor, "soup");
        weld_seconds += collision_mesh_bench_seconds(start);
        welded = mesh ? mesh->positions().size() : 0;
        kvl::release_all(kvl::deferred_release_list());

        start = std::chrono::steady_clock::now();
        unique = meshopt_generateVertexRemap(remap.data(), order.data(), order.size(), soup.positions.data(),
                                             soup.positions.size(), sizeof(kvl::Vector3));
        remap_seconds += collision_mesh_bench_seconds(start);
        benchmark::DoNotOptimize(remap.data());
    }
    kvl::AutoPtr::release(accessor);
    if (welded != unique)
        state.SkipWithError("the weld and the remap disagree");
    const double runs = static_cast<double>(state.iterations());
    state.counters["indices"] = static_cast<double>(order.size());
    state.counters["positions"] = static_cast<double>(welded);
    state.counters["weld_ms"] = weld_seconds * 1e3 / runs;
    state.counters["meshopt_ms"] = remap_seconds * 1e3 / runs;
}
BENCHMARK(CollisionMesh_WeldBesideMeshoptimizerRemap)->Unit(benchmark::kMillisecond);

void CollisionMesh_CookedFileBesideCookingAtLoad(benchmark::State& state) {
    auto settings = std::make_unique<PhysicsSettings>();
    auto physics = std::make_unique<Physics>();
    // A welded grid of 129 x 129 positions, two triangles a cell.
    const int side = collision_mesh_bench_smoke ? 40 : 129;
    std::vector<kvl::Vector3> points;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            points.push_back({float(x), float(y), float((x * 7 + y * 3) % 5) * 0.1f});
    std::vector<uint16_t> indices;
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x) {
            const auto i = static_cast<uint16_t>(y * side + x);
            for (uint16_t k : {i, uint16_t(i + 1), uint16_t(i + side + 1), i, uint16_t(i + side + 1), uint16_t(i + side)})
                indices.push_back(k);
        }
    NxTriangleMeshDesc desc;
    desc.numVertices = static_cast<NxU32>(points.size());
    desc.numTriangles = static_cast<NxU32>(indices.size() / 3);
    desc.pointStrideBytes = 12;
    desc.triangleStrideBytes = 6;
    desc.points = points.data();
    desc.triangles = indices.data();
    desc.flags = NX_MF_16_BIT_INDICES | NX_MF_HARDWARE_MESH;
    MemoryWriteBuffer cooked;
    NxCookTriangleMesh(desc, cooked);
    std::string file = std::string("terrain") + '\0';
    for (int i = 0; i < 4; ++i)
        file += static_cast<char>((cooked.size() >> (8 * i)) & 0xFF);
    file.append(reinterpret_cast<const char*>(cooked.data()), cooked.size());

    double load_seconds = 0.0, cook_seconds = 0.0;
    for (auto _ : state) {
        auto* store = new kvl::MemoryDataStore;
        store->write(0, file.data(), static_cast<uint32_t>(file.size()));
        kvl::Archive archive("terrain.cooked", store, 0, file.size(), false);
        auto start = std::chrono::steady_clock::now();
        NxTriangleMesh* loaded = load_cooked_physics_file(archive, "terrain");
        load_seconds += collision_mesh_bench_seconds(start);

        start = std::chrono::steady_clock::now();
        NxTriangleMesh* made = physics->cook_triangle_mesh(points, static_cast<uint32_t>(indices.size()), indices.data());
        cook_seconds += collision_mesh_bench_seconds(start);
        if (!loaded || !made) {
            state.SkipWithError("no mesh");
            break;
        }
        physics->release_triangle_mesh(loaded);
        physics->release_triangle_mesh(made);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["triangles"] = static_cast<double>(indices.size() / 3);
    state.counters["cooked_file_ms"] = load_seconds * 1e3 / runs;
    state.counters["cook_at_load_ms"] = cook_seconds * 1e3 / runs;
    physics.reset();
    settings.reset();
}
BENCHMARK(CollisionMesh_CookedFileBesideCookingAtLoad)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
