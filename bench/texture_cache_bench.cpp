// 100 Targa textures of 512 x 512 streamed through the texture cache (the
// file streamer reads each file, the cache makes its texture over a parser of
// the read bytes and its device copy, where the parser decodes the texels)
// beside reading the same files and decoding them with stb_image. Both are timed inside one run, and
// "ratio" is the cache's time over stb_image's.
#include "bench_game_fixture.h"

#include "render/render_interface.h"
#include "render/texture_cache.h"

#include "pc_d3d9_device/device/d3d_render_device.h"
#include "pc_d3d9_device/resources/d3d_texture.h"

#include "korvelx/config/database/database.h"
#include "korvelx/config/database/database_entry.h"
#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/image/targa_image_parser.h"
#include "korvelx/materials/texture.h"
#include "korvelx/materials/texture_properties.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/layered/filestreamer.h"

#include <benchmark/benchmark.h>
#include <stb_image.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr uint32_t texture_bench_edge = 512;

// Fewer textures in the smoke run.
int texture_bench_count() { return std::getenv("KVL_BENCH_SMOKE") ? 4 : 100; }

std::string texture_bench_name(int i) { return "bench_texture_" + std::to_string(i); }

std::string texture_bench_bytes(const kvl::Archive& archive) {
    const auto* store = static_cast<const kvl::MemoryDataStore*>(archive.store().get());
    return std::string(reinterpret_cast<const char*>(store->data()), static_cast<size_t>(store->size()));
}

// Byte i of a texture's rows (blue, green, red, alpha a texel), differing from file to file.
uint8_t texture_bench_byte(size_t i, int seed) { return uint8_t(i * 7 + size_t(seed) * 13 + (i >> 11)); }

// A 512 x 512 Targa of those bytes.
std::string texture_bench_targa(int seed) {
    std::vector<uint8_t> rows(size_t(texture_bench_edge) * texture_bench_edge * 4);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = texture_bench_byte(i, seed);
    kvl::Archive out("texture.tga", new kvl::MemoryDataStore(), 0, 0, true);
    kvl::save_targa32(out, texture_bench_edge, texture_bench_edge, rows.data());
    return texture_bench_bytes(out);
}

// The game's files (textures, their compiled index) are written before it
// starts, since the file system lists the game folder at start-up.
struct TextureBenchGame {
    TextureBenchGame() : folder("korvelx_texture_bench_") {
        const bench::fs::path& root = folder.path;
        std::string entries;
        for (int i = 0; i < texture_bench_count(); ++i) {
            const std::string name = texture_bench_name(i);
            const std::string path = "textures/" + name + ".tga";
            bench::write(root / path, texture_bench_targa(i));
            paths.push_back((root / path).string());
            entries += "<entry type=\"texture\" name=\"" + name + "\" extension=\"tga\" path=\"" + path +
                       "\"><metadata key=\"width\" value=\"512\"/><metadata key=\"height\" value=\"512\"/></entry>";
        }
        kvl::TextureProperties::register_for_textures();
        kvl::Node index_root;
        kvl::parse_xml_into(index_root, "<database>" + entries + "</database>");
        kvl::Database compiled(false, nullptr, "");
        bench::add_sound_config_entry(compiled);
        for (const kvl::Node& element : index_root.children()) {
            kvl::DatabaseEntry entry;
            entry.read_xml(element, kvl::DatabaseEntry::custom_data_registry());
            compiled.add(entry, false, true);
        }
        kvl::Archive index("index.bdb", new kvl::MemoryDataStore(), 0, 0, true);
        compiled.save_binary(index);
        std::string index_name = kvl::inplace::compiled_xml_file_name("index.xml", 0);
        std::replace(index_name.begin(), index_name.end(), '\\', '/');
        bench::write(root / index_name, texture_bench_bytes(index));

        bench::write(root / "korvelx.cfg", "[all]\nbundled_build=true\n");
        bench::write(root / "context.xml", R"(<context><game_name short_name="Bench" long_name="bench" full_name="bench"/>
    <script base="data/lib" exec="main"/><scene_config file="data/settings/scenes.xml"/>
    <threaded_renderer value="false"/><windows disable_user_folder="true"/></context>)");
        bench::write(root / "data/settings/scenes.xml", R"(<scenes><world layer_setup="world"/></scenes>)");
        bench::write(root / "compiled/win32/data/lib/main.luc", "function init() end\n");
        bench::write(root / "db/info.xml", "<database name=\"bench\"/>");
        bench::write_sound_files(root);
        kvl::EngineConfig::set_file_path((root / "korvelx.cfg").string());
        ApplicationInfo::instance()->set_start_directory(root.string() + "/");
        if (!kvl::ThreadManager::instance())
            new kvl::ThreadManager("Main");
        context = std::make_unique<Context>("context.xml");
        application = std::make_unique<Application>(*context);
        NullProgressIndicator progress;
        if (!application->initialize(progress))
            throw std::runtime_error("the texture game did not start");
        application->exec_program("main", "main");
    }
    ~TextureBenchGame() {
        application.reset();
        context.reset();
    }

    // Streams every texture through the cache: the cache makes each texture from the
    // streamed bytes and its device copy at once, which decodes the file. Then each is
    // counted once and given back, so the next pass streams it again.
    void through_cache() {
        TextureCache& cache = *TextureCache::instance();
        for (int i = 0; i < texture_bench_count(); ++i)
            cache.request(kvl::idstring::from_string(texture_bench_name(i)), TextureCache::NORMAL,
                          kvl::ScriptCallback());
        kvl::FileRequestManager::instance()->flush();
        cache.update();
        for (int i = 0; i < texture_bench_count(); ++i) {
            kvl::Texture* texture = cache.get_texture(texture_bench_name(i), false, TextureCache::NORMAL);
            if (!texture || cache.count(kvl::idstring::from_string(texture_bench_name(i))) != 1)
                throw std::runtime_error("the streamed texture is not in the cache");
            if (!checked)
                check_texels(texture, i);
            cache.release(texture);
        }
        checked = true;
    }

    // Once: the device copy holds the file's texels, so the timed path decodes for real.
    void check_texels(kvl::Texture* texture, int seed) {
        kvl::wd3d::D3DRenderDevice* device = application->render_interface()->d3d_device();
        if (!device)
            throw std::runtime_error("no Direct3D device");
        kvl::wd3d::D3DKvlTexture* copy = device->resource_manager().get_texture(texture);
        auto* d3d = copy ? static_cast<d3d9::IDirect3DTexture9*>(copy->d3d_texture()) : nullptr;
        d3d9::D3DLOCKED_RECT locked{};
        if (!d3d || d3d->LockRect(0, &locked, nullptr, d3d9::D3DLOCK_READONLY) != d3d9::D3D_OK)
            throw std::runtime_error("the streamed texture has no readable device copy");
        bool same = true;
        for (size_t p = 0; p < size_t(texture_bench_edge) * texture_bench_edge; p += 4099) {
            const size_t x = p % texture_bench_edge, y = p / texture_bench_edge;
            const uint8_t* texel = static_cast<const uint8_t*>(locked.pBits) + y * size_t(locked.Pitch) + x * 4;
            for (size_t b = 0; b < 4; ++b)
                same = same && texel[b] == texture_bench_byte(p * 4 + b, seed);
        }
        d3d->UnlockRect(0);
        if (!same)
            throw std::runtime_error("the cache's texture does not hold the file's texels");
    }

    void through_stb() {
        for (const std::string& path : paths) {
            std::ifstream file(path, std::ios::binary);
            const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), {});
            int width = 0, height = 0, channels = 0;
            stbi_uc* decoded = stbi_load_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels, 4);
            if (!decoded || width != int(texture_bench_edge))
                throw std::runtime_error("stb_image did not decode the file");
            benchmark::DoNotOptimize(decoded);
            stbi_image_free(decoded);
        }
    }

    bench::TemporaryFolder folder;
    std::unique_ptr<Context> context;
    std::unique_ptr<Application> application;
    std::vector<std::string> paths;
    bool checked = false;
};

void BM_TextureCacheBesideStbImage(benchmark::State& state) {
    TextureBenchGame game;
    double cache_seconds = 0, stb_seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        game.through_cache();
        const auto middle = std::chrono::steady_clock::now();
        game.through_stb();
        const auto end = std::chrono::steady_clock::now();
        cache_seconds += std::chrono::duration<double>(middle - start).count();
        stb_seconds += std::chrono::duration<double>(end - middle).count();
    }
    const double runs = double(state.iterations());
    state.counters["textures"] = texture_bench_count();
    state.counters["cache_ms"] = cache_seconds / runs * 1e3;
    state.counters["stb_image_ms"] = stb_seconds / runs * 1e3;
    state.counters["ratio"] = stb_seconds > 0 ? cache_seconds / stb_seconds : 0;
}
BENCHMARK(BM_TextureCacheBesideStbImage)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
