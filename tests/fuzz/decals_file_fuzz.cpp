// One decals file: pools, decal types and materials read from the
// process-wide file system; a pool a type names but the file lacks is the
// reader's own error. What was read is then used as a game uses it: every
// type projects one decal onto a floor, every material picks its types for
// each of its effects, the pools and types update, and everything goes.
#include "fuzz_target.h"
#include "memory_filesystem.h"

#include "decals/decal_manager.h"
#include "decals/decal_type.h"

#include "korvelx/utility/singleton.h"

#include <memory>
#include <string>

namespace {

// The manager labels its checks "decalmanager", the pools "decalproducer".
constexpr std::string_view decal_sources[] = {"decalmanager:", "decalproducer:", "decals/"};

// A floor of two triangles at z = 0, 20 m across.
class Floor : public DecalType::TriangleProducer {
public:
    void produce(const kvl::AABB&, kvl::Collector<decal_producer::Triangle>& collector) override {
        decal_producer::Triangle a{{{-1000, -1000, 0}, {1000, -1000, 0}, {1000, 1000, 0}}};
        decal_producer::Triangle b{{{-1000, -1000, 0}, {1000, 1000, 0}, {-1000, 1000, 0}}};
        collector.collect(a);
        collector.collect(b);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvl_fuzz::process_files().put("data/settings/decals.xml",
                                  std::string(reinterpret_cast<const char*>(data), size));
    delete kvl::Singleton<DecalManager, kvl::EmptySingeltonTagStruct>::instance();
    auto manager = std::make_unique<DecalManager>();
    bool loaded = false;
    kvl_fuzz::expect_error_or_success({decal_sources, kvl_fuzz::xml_sources}, [&] {
        manager->load("data/settings/decals.xml");
        loaded = true;
    });
    if (!loaded)
        return 0;
    Floor floor;
    uint32_t seed = 1;
    const auto project_all = [&](kvl::idstring name, kvl::idstring material, const kvl::Vector3& normal) {
        DecalBestHit best;
        DecalRequest request(best, seed, seed * 3u, seed * 7u);
        seed = seed * 1664525u + 1013904223u;
        const std::vector<DecalType*> types = manager->decal_types_for(name, material, {0, 0, -1}, normal);
        for (DecalType* type : types)
            type->project(nullptr, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, floor, request);
    };
    kvl_fuzz::expect_error_or_success({decal_sources}, [&] {
        for (DecalType* type : manager->types())
            project_all(type->name(), kvl::idstring(), {});
        for (const DecalMaterial* material : manager->materials())
            for (const auto& [effect, entries] : material->effects) {
                project_all(effect, material->name, {});
                project_all(effect, material->name, {0, 0, 1});
                for (const DecalEffectEntry& entry : entries)
                    project_all(entry.decal_type, material->name, {0.6f, 0, 0.8f});
            }
        for (int frame = 0; frame < 3; ++frame)
            manager->update();
        manager->remove_decals();
        manager->update();
    });
    manager.reset();
    return 0;
}
