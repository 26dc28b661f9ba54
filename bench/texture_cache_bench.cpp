// 100 Targa textures of 512 x 512 streamed through the texture cache (the
// file streamer reads each file, the cache makes its texture over a parser of
// the read bytes, the parser decodes the pixels) beside reading the same
// files and decoding them with stb_image. Both are timed inside one run, and
// "ratio" is the cache's time over stb_image's.
#include "bench_game_fixture.h"

#include "texture_cache.h"

#include "korvelx/config/database/database.h"
#include "korvelx/config/database/database_entry.h"
#include "korvelx/config/database/main_database.h"
#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/image/image_producer.h"
#include "korvelx/image/targa_image_parser.h"
#include "korvelx/texture.h"
#include "korvelx/texture_properties.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/layered/filestreamer.h"

#include <benchmark/benchmark.h>
#include <stb_image.h>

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

// A 512 x 512 Targa whose texels differ from file to file.
std::string texture_bench_targa(int seed) {
    std::vector<uint8_t> rows(size_t(texture_bench_edge) * texture_bench_edge * 4);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = uint8_t(i * 7 + size_t(seed) * 13 + (i >> 11));
    kvl::Archive out("texture.tga", new kvl::MemoryDataStore(), 0, 0, true);
    kvl::save_targa32(out, texture_bench_edge, texture_bench_edge, rows.data());
    return texture_bench_bytes(out);
}

struct TextureBenchGame {
    TextureBenchGame() {
        bench::GameFiles files;
        files.folder_prefix = "korvelx_texture_bench_";
        game = std::make_unique<bench::StartedGame>(files);
        const bench::fs::path& root = game->folder.path;
        std::string entries;
        for (int i = 0; i < texture_bench_count(); ++i) {
            const std::string name = texture_bench_name(i);
            const std::string path = "textures/" + name + ".tga";
            bench::write(root / path, texture_bench_targa(i));
            paths.push_back((root / path).string());
            entries += "<entry type=\"texture\" name=\"" + name + "\" extension=\"tga\" path=\"" + path +
                       "\"><metadata key=\"width\" value=\"512\"/><metadata key=\"height\" value=\"512\"/></entry>";
        }
        // The entries join the game's database as a compiled index does.
        kvl::Node index_root;
        kvl::parse_xml_into(index_root, "<database>" + entries + "</database>");
        kvl::Database compiled(false, nullptr, "");
        for (const kvl::Node& element : index_root.children()) {
            kvl::DatabaseEntry entry;
            entry.read_xml(element, kvl::DatabaseEntry::custom_data_registry());
            compiled.add(entry, false, true);
        }
        kvl::Archive index("index.bdb", new kvl::MemoryDataStore(), 0, 0, true);
        compiled.save_binary(index);
        const std::string index_bytes = texture_bench_bytes(index);
        const std::string info = "<database name=\"bench\"/>";
        kvl::Archive info_in("info.xml", new kvl::ConstMemoryDataStore(info.data(), uint32_t(info.size()), false), 0,
                             info.size(), false);
        kvl::Archive index_in("index.bdb",
                              new kvl::ConstMemoryDataStore(index_bytes.data(), uint32_t(index_bytes.size()), false), 0,
                              index_bytes.size(), false);
        kvl::MainDatabase::instance()->load_binary(info_in, index_in);
        pixels.resize(size_t(texture_bench_edge) * texture_bench_edge);
    }

    // Streams every texture through the cache, decodes each, and gives each back.
    void through_cache() {
        TextureCache& cache = *TextureCache::instance();
        for (int i = 0; i < texture_bench_count(); ++i)
            cache.request(kvl::idstring::from_string(texture_bench_name(i)), TextureCache::NORMAL,
                          kvl::ScriptCallback());
        kvl::FileRequestManager::instance()->flush();
        cache.update();
        const kvl::ImageFormat target{kvl::A8R8G8B8, texture_bench_edge, texture_bench_edge, texture_bench_edge * 4, 1};
        for (int i = 0; i < texture_bench_count(); ++i) {
            // Counted once and released: the streamed texture goes.
            kvl::Texture* texture = cache.get_texture(texture_bench_name(i), false, TextureCache::NORMAL);
            if (!texture || cache.count(kvl::idstring::from_string(texture_bench_name(i))) != 1)
                throw std::runtime_error("the streamed texture is not in the cache");
            kvl::ImageProducer* producer = static_cast<kvl::SimpleTexture*>(texture)->producer();
            producer->open();
            producer->produce(pixels.data(), nullptr, target);
            producer->close();
            benchmark::DoNotOptimize(pixels.data());
            cache.release(texture);
        }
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

    std::unique_ptr<bench::StartedGame> game;
    std::vector<std::string> paths;
    std::vector<uint32_t> pixels;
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
