// Fonts: glyph look-ups in a compiled AngelCode blob beside std::lower_bound
// over the same sorted codes, loading the blob through the font beside a
// plain read of the same file, and text layout in characters per second; the
// ratios of the paired rates are printed at the end of the run.
#include "korvelx/text/font_angelcode.h"
#include "korvelx/text/text.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/layered/priority_filesystem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

// Items per second of each benchmark's last run, for the ratios at the end.
std::map<std::string, double> font_bench_rates;

template <class Body>
void font_bench_timed(benchmark::State& state, const char* name, int64_t items_per_pass, Body body) {
    const auto start = std::chrono::steady_clock::now();
    int64_t items = 0;
    for (auto _ : state) {
        body();
        items += items_per_pass;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetItemsProcessed(items);
    if (seconds > 0)
        font_bench_rates[name] = double(items) / seconds;
}

void BM_Glyph_AngelCodeFont(benchmark::State& state) {
    FontFixture& f = font_fixture();
    size_t at = 0;
    font_bench_timed(state, "glyph_font", 1, [&] {
        benchmark::DoNotOptimize(f.font->glyph(f.queries[at]));
        at = (at + 1) & 4095;
    });
}
BENCHMARK(BM_Glyph_AngelCodeFont);

// The same search and fallback over a std::vector.
void BM_Glyph_LowerBound(benchmark::State& state) {
    FontFixture& f = font_fixture();
    size_t at = 0;
    font_bench_timed(state, "glyph_lower_bound", 1, [&] {
        const int32_t code = f.queries[at];
        auto found = std::lower_bound(f.codes.begin(), f.codes.end(), code);
        const kvl::Glyph g = found != f.codes.end() && *found == code ? f.glyphs[found - f.codes.begin()] : f.glyphs[0];
        benchmark::DoNotOptimize(g);
        at = (at + 1) & 4095;
    });
}
BENCHMARK(BM_Glyph_LowerBound);

void BM_BlobLoad_AngelCodeFont(benchmark::State& state) {
    font_fixture();
    font_bench_timed(state, "blob_font", 1, [&] {
        kvl::AngelCodeFont font("data/fonts/bench.fnt", "bench");
        benchmark::DoNotOptimize(font.glyph_count());
    });
}
BENCHMARK(BM_BlobLoad_AngelCodeFont);

void BM_BlobLoad_PlainRead(benchmark::State& state) {
    const fs::path blob = font_fixture().root / "compiled" / "win32" / "data" / "fonts" / "bench.blb";
    font_bench_timed(state, "blob_plain", 1, [&] {
        std::ifstream in(blob, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        benchmark::DoNotOptimize(bytes.data());
    });
}
BENCHMARK(BM_BlobLoad_PlainRead);

// Layout needs nothing of the screen a text belongs to.
class LayoutBenchScreen : public kvl::TextScreen {
public:
    kvl::ShaderParameterSource* shader_parameters() override { return nullptr; }
    const kvl::Matrix4& world() const override { return kvl::Matrix4::identity(); }
    const kvl::Matrix4& view() const override { return kvl::Matrix4::identity(); }
    const kvl::Matrix4& projection() const override { return kvl::Matrix4::identity(); }
    float depth() const override { return 0.0f; }
};

// Words of the font's printable codes, some missing (the fallback), with line
// feeds, wrapped at 10 ems: the characters laid out per second.
void BM_Layout_Text(benchmark::State& state) {
    FontFixture& f = font_fixture();
    LayoutBenchScreen screen;
    kvl::Text text(screen, f.font.get());
    text.wrap = true;
    text.wrap_width = 1.0f; // 10 ems at the default scale
    std::mt19937 random(11);
    while (text.text.size() < 4000) {
        const size_t word = 2 + random() % 9;
        for (size_t i = 0; i < word; ++i)
            text.text += char(33 + random() % 94);
        text.text += random() % 12 == 0 ? '\n' : ' ';
    }
    const auto characters = static_cast<int64_t>(text.text.size());
    font_bench_timed(state, "layout", characters, [&] {
        text.layout();
        benchmark::DoNotOptimize(text.lines().data());
    });
    state.counters["lines"] = double(text.lines().size());
}
BENCHMARK(BM_Layout_Text);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    struct Pair {
        const char* ours;
        const char* reference;
        const char* what;
    };
    const Pair pairs[] = {
        {"glyph_font", "glyph_lower_bound", "glyph look-ups: the font reaches %.2f of std::lower_bound's rate"},
        {"blob_font", "blob_plain", "blob loads: the font reaches %.2f of a plain read's rate"},
    };
    for (const Pair& pair : pairs) {
        const auto ours = font_bench_rates.find(pair.ours), reference = font_bench_rates.find(pair.reference);
        if (ours != font_bench_rates.end() && reference != font_bench_rates.end() && reference->second > 0) {
            std::printf(pair.what, ours->second / reference->second);
            std::printf(" (%.0f vs %.0f per second)\n", ours->second, reference->second);
        }
    }
    if (const auto layout = font_bench_rates.find("layout"); layout != font_bench_rates.end())
        std::printf("layout: %.0f characters per second\n", layout->second);
    benchmark::Shutdown();
    return 0;
}
