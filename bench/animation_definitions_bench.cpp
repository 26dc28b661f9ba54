// Animation definitions beside their plain parts, in one run:
// - loading a definition file of 500 animations into a fresh animation
//   manager (parse, entries, preloads of its 10 files) beside parsing the
//   same XML alone; items are animations;
// - the cache's use of an idle image beside a fresh inflate of the same
//   file; items are uses.
#include "animation/data/animation_blob.h"
#include "animation/data/animation_cache.h"
#include "animation/definitions/animation_manager.h"

#include "korvelx/config/node.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/linear/compression.h"
#include "korvelx/utility/xml/xml_document.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int animation_count = 500;
constexpr int file_count = 10;
constexpr int bone_count = 30;

// A ".blb" of 30 bones with 31 keys each: a small walk cycle.
std::string walk_blb() {
    kvl::BlockArena arena(ANIMATION_ARENA_BLOCK_SIZE);
    AnimationBlob* root = AnimationBlob::create(arena);
    root->length = 1.0f;
    root->bones.allocate(bone_count, arena);
    root->beats.allocate(0, arena);
    root->triggers.allocate(0, arena);
    root->_positions.allocate(bone_count, arena);
    root->_rotations.allocate(bone_count, arena);
    for (uint32_t b = 0; b < bone_count; ++b) {
        root->bones[b] = arena.intern_string("bone" + std::to_string(b));
        auto* p = create_track<SampledPositionData>(arena);
        auto* r = create_track<SampledRotationData>(arena);
        p->keys.allocate(31, arena);
        r->keys.allocate(31, arena);
        for (uint32_t k = 0; k < 31; ++k) {
            const float t = static_cast<float>(k) / 30.0f;
            p->keys[k] = SampledPositionKey{t, {t * b, 100.0f * t, 0.0f}, 0, {}};
            r->keys[k] = SampledRotationKey{t, {0.0f, 0.0f, 0.0f, 1.0f}, 0, {}};
        }
        root->_positions[b].set(p);
        root->_rotations[b].set(r);
    }
    std::unique_ptr<kvl::inplace::Blob> image = make_blob_image(*root, arena);
    std::vector<unsigned char> packed(image->size() * 2 + 100);
    const uint32_t written = kvl::compression::deflate(packed.data(), static_cast<uint32_t>(packed.size()),
                                                       image->data(), image->size());
    return std::string(reinterpret_cast<const char*>(packed.data()), written);
}

std::string definition_text() {
    std::string text = "<anim_def><animatable_set name=\"bones\">";
    for (int b = 0; b < bone_count; ++b)
        text += "<bone name=\"bone" + std::to_string(b) + "\"" + (b == 0 ? " alignment=\"true\"" : "") + "/>";
    text += "</animatable_set><animation_set name=\"hero\" animatable_set=\"bones\">";
    for (int a = 0; a < animation_count; ++a)
        text += "<anim name=\"anim" + std::to_string(a) + "\" file=\"anims/walk" + std::to_string(a % file_count) +
                ".blb\"/>";
    return text + "</animation_set></anim_def>";
}

// The project folder and the file system over it, for the whole run.
struct DefinitionProject {
    DefinitionProject() {
        folder = std::filesystem::temp_directory_path() / ("kvl_anim_defs_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "anims");
        std::ofstream(folder / "defs.xml", std::ios::binary) << definition_text();
        const std::string blb = walk_blb();
        for (int f = 0; f < file_count; ++f)
            std::ofstream(folder / ("anims/walk" + std::to_string(f) + ".blb"), std::ios::binary) << blb;
        files = std::make_unique<kvl::VirtualFileSystem>(std::make_unique<kvl::DiskFileSystem>(folder.string() + "/"));
    }
    ~DefinitionProject() {
        files.reset();
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
    std::unique_ptr<kvl::VirtualFileSystem> files;
};

DefinitionProject& project() {
    static DefinitionProject instance;
    return instance;
}

void delete_animation_singletons() {
    delete kvl::Singleton<animation::AnimationManager>::instance();
    delete kvl::Singleton<animation::AnimationCache>::instance();
}

void BM_DefinitionFileIntoManager(benchmark::State& state) {
    project();
    for (auto _ : state) {
        animation::AnimationManager::instance()->load_definition_file("defs.xml");
        benchmark::DoNotOptimize(animation::AnimationManager::instance()->animation_set(kvl::idstring("hero")));
        delete_animation_singletons();
    }
    state.SetItemsProcessed(state.iterations() * animation_count);
}
BENCHMARK(BM_DefinitionFileIntoManager);

void BM_DefinitionXmlParsedAlone(benchmark::State& state) {
    project();
    for (auto _ : state) {
        kvl::XMLDocument document;
        document.parse_from_file("defs.xml", 0);
        kvl::Node node;
        node.from_xml_node(document);
        benchmark::DoNotOptimize(node.num_children());
    }
    state.SetItemsProcessed(state.iterations() * animation_count);
}
BENCHMARK(BM_DefinitionXmlParsedAlone);

void BM_UseIdleImage(benchmark::State& state) {
    project();
    animation::AnimationCache& cache = *animation::AnimationCache::instance();
    const kvl::idstring walk("anims/walk0.blb");
    cache.preload(walk);
    cache.unuse(cache.use(walk));
    for (auto _ : state)
        cache.unuse(cache.use(walk));
    state.SetItemsProcessed(state.iterations());
    delete_animation_singletons();
}
BENCHMARK(BM_UseIdleImage);

void BM_FreshInflate(benchmark::State& state) {
    project();
    animation::CachedAnimation animation(kvl::idstring("anims/walk0.blb"));
    animation.read_packed();
    for (auto _ : state) {
        animation.make_resident();
        benchmark::DoNotOptimize(animation.blob());
        animation.unload();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FreshInflate);

} // namespace

BENCHMARK_MAIN();
