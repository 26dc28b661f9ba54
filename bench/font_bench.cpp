// Fonts: glyph look-ups in a compiled AngelCode blob beside std::lower_bound
// over the same sorted codes, and loading the blob through the font beside a
// plain read of the same file, in one run.
#include "korvelx/font_angelcode.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/layered/priority_filesystem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A font of 3000 glyphs (every third code from 32), compiled once.
struct FontFixture {
    FontFixture() {
        root = fs::temp_directory_path() / ("kvl_font_bench_" + std::to_string(std::random_device{}()));
        fs::create_directories(root / "data" / "fonts");
        const int count = std::getenv("KVL_BENCH_SMOKE") ? 100 : 3000;
        std::string fnt = "<font><info face=\"bench\" size=\"16\"/><common lineHeight=\"19\"/><chars>";
        for (int i = 0; i < count; ++i) {
            const int code = 32 + 3 * i;
            codes.push_back(code);
            fnt += "<char id=\"" + std::to_string(code) + "\" x=\"" + std::to_string(i % 500) + "\" xadvance=\"" +
                   std::to_string(i % 20) + "\"/>";
        }
        fnt += "</chars></font>";
        std::ofstream(root / "data" / "fonts" / "bench.fnt") << fnt;
        auto top = std::make_unique<kvl::PriorityFileSystem>();
        auto* disk = new kvl::DiskFileSystem(root.string() + "/");
        top->mount("", disk, 100, false, true);
        top->mount("", disk, 100, true, false);
        vfs = std::make_unique<kvl::VirtualFileSystem>(std::move(top));
        font = std::make_unique<kvl::AngelCodeFont>("data/fonts/bench.fnt", "bench");
        glyphs.resize(codes.size());
        for (size_t i = 0; i < codes.size(); ++i)
            glyphs[i] = font->glyph(codes[i]);
        std::mt19937 random(7);
        for (int i = 0; i < 4096; ++i)
            queries.push_back(32 + static_cast<int32_t>(random() % (3 * codes.size())));
    }
    ~FontFixture() {
        font.reset();
        vfs.reset();
        fs::remove_all(root);
    }

    fs::path root;
    std::unique_ptr<kvl::VirtualFileSystem> vfs;
    std::unique_ptr<kvl::AngelCodeFont> font;
    std::vector<int32_t> codes;
    std::vector<kvl::Glyph> glyphs;
    std::vector<int32_t> queries;
};

FontFixture& font_fixture() {
    static FontFixture instance;
    return instance;
}

void BM_Glyph_AngelCodeFont(benchmark::State& state) {
    FontFixture& f = font_fixture();
    size_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.font->glyph(f.queries[at]));
        at = (at + 1) & 4095;
    }
}
BENCHMARK(BM_Glyph_AngelCodeFont);

// The same search and fallback over a std::vector.
void BM_Glyph_LowerBound(benchmark::State& state) {
    FontFixture& f = font_fixture();
    size_t at = 0;
    for (auto _ : state) {
        const int32_t code = f.queries[at];
        auto found = std::lower_bound(f.codes.begin(), f.codes.end(), code);
        const kvl::Glyph g = found != f.codes.end() && *found == code ? f.glyphs[found - f.codes.begin()] : f.glyphs[0];
        benchmark::DoNotOptimize(g);
        at = (at + 1) & 4095;
    }
}
BENCHMARK(BM_Glyph_LowerBound);

void BM_BlobLoad_AngelCodeFont(benchmark::State& state) {
    font_fixture();
    for (auto _ : state) {
        kvl::AngelCodeFont font("data/fonts/bench.fnt", "bench");
        benchmark::DoNotOptimize(font.glyph_count());
    }
}
BENCHMARK(BM_BlobLoad_AngelCodeFont);

void BM_BlobLoad_PlainRead(benchmark::State& state) {
    const fs::path blob = font_fixture().root / "compiled" / "win32" / "data" / "fonts" / "bench.blb";
    for (auto _ : state) {
        std::ifstream in(blob, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_BlobLoad_PlainRead);

} // namespace

BENCHMARK_MAIN();
