// One object's cooked physics file, as the shape builder reads it: records of
// a NUL-ended name, a 32-bit size and that many bytes of cooked mesh. Each
// lookup of a name the bytes may hold either gives a mesh whose vertices are
// finite and whose indices name them, or none; a damaged file never reads
// past its end.
#include "fuzz_target.h"

#include "physics/physics.h"
#include "physics/shapes/cooked_physics_file.h"

#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/memory_datastore.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The archive's own range checks.
constexpr std::string_view cooked_file_sources[] = {"Archive::"};

Physics& physics() {
    static Physics* instance = new Physics();
    return *instance;
}

void check_mesh(const NxTriangleMesh& mesh) {
    const NxU32 vertices = mesh.getCount(0, NX_ARRAY_VERTICES);
    const auto* points = static_cast<const NxVec3*>(mesh.getBase(0, NX_ARRAY_VERTICES));
    for (NxU32 i = 0; i < vertices; ++i)
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y) || !std::isfinite(points[i].z))
            std::abort();
    const auto* indices = static_cast<const NxU16*>(mesh.getBase(0, NX_ARRAY_TRIANGLES));
    for (NxU32 i = 0; i < 3 * mesh.getCount(0, NX_ARRAY_TRIANGLES); ++i)
        if (indices[i] >= vertices)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX)
        return 0;
    Physics& owner = physics();
    // The store owns a copy from ::operator new, as it requires.
    void* copy = ::operator new(size ? size : 1);
    if (size)
        std::memcpy(copy, data, size);
    kvl::Archive cooked("fuzz.cok", new kvl::ConstMemoryDataStore(copy, static_cast<uint32_t>(size), true), 0, size,
                        false);
    // The names the seeds' records carry, then one no record has.
    for (const char* name : {"crate", "b", "crate", ""}) {
        kvl_fuzz::expect_error_or_success({cooked_file_sources, kvl_fuzz::archive_sources}, [&] {
            NxTriangleMesh* mesh = load_cooked_physics_file(cooked, name);
            if (cooked.position() > size)
                std::abort();
            if (!mesh)
                return;
            check_mesh(*mesh);
            owner.release_triangle_mesh(mesh);
        });
    }
    return 0;
}
