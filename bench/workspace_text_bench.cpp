// Laying out 10,000 characters of workspace text, in glyphs a second, with
// the two-page fixture font of the gui text tests: on line feeds only and
// word-wrapped into a narrow rectangle. Beside it a bare UTF-8 decode loop
// over the same bytes (the floor every layout pays) and, where installed,
// Dear ImGui's CalcTextSize measuring the same text.
#include "korvelx/gui/text/workspace_text.h"
#include "korvelx/gui/workspace.h"
#include "korvelx/utility/text/utf8.h"

#include "text_fixture_fnt.h"

#include <benchmark/benchmark.h>

#ifdef KVL_BENCH_IMGUI
#include <imgui.h>
#endif

#include <cfloat>
#include <cstdint>
#include <string>

namespace workspace_text_bench {

constexpr int64_t CHARACTERS = 10000;

// Words of the fixture font's glyphs, both pages, with a line feed every
// eight words; exactly CHARACTERS characters.
const std::string& sample_text() {
    static const std::string text = [] {
        const char* const words[] = {"Hi", "ab", "b\xC3\xA9" "a", "i?", "\xF0\x9F\x98\x80" "a", "bab", "aHi", "ib"};
        std::string out;
        int64_t characters = 0;
        for (int word = 0; characters < CHARACTERS; ++word) {
            for (const char* c = words[word % 8]; *c && characters < CHARACTERS; ++c) {
                out += *c;
                characters += (static_cast<unsigned char>(*c) & 0xC0) != 0x80;
                // Finish a character whose lead byte just went in.
                while ((static_cast<unsigned char>(c[1]) & 0xC0) == 0x80)
                    out += *++c;
            }
            if (characters < CHARACTERS) {
                out += word % 8 == 7 ? '\n' : ' ';
                ++characters;
            }
        }
        return out;
    }();
    return text;
}

void glyphs_per_second(benchmark::State& state) {
    state.counters["glyphs/s"] =
        benchmark::Counter(double(CHARACTERS) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Each pass moves the record's version on, so the next query lays out anew.
void lay_out(benchmark::State& state, float width, bool word_wrap) {
    kvl_gui_test::TwoPageFont font;
    kvl_gui::Workspace workspace;
    kvl_gui::WorkspaceText text(&workspace);
    text.text_record().font = font.merged.get();
    text.text_record().text = sample_text();
    text.text_record().wrap = word_wrap;
    text.text_record().word_wrap = word_wrap;
    text.mark_changed();
    text.set_rect(0.0f, 0.0f, width, 100000.0f);
    size_t lines = 0;
    for (auto _ : state) {
        ++text.text_record().version;
        lines = text.main_formatted().lines.size();
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = double(lines);
    glyphs_per_second(state);
}

void BM_WorkspaceTextLineFeeds(benchmark::State& state) { lay_out(state, 100000.0f, false); }
void BM_WorkspaceTextWordWrap(benchmark::State& state) { lay_out(state, 120.0f, true); }

void BM_Utf8DecodeLoop(benchmark::State& state) {
    const std::string& text = sample_text();
    for (auto _ : state) {
        int64_t sum = 0;
        for (const char* at = text.c_str(); *at;) {
            int32_t code = 0;
            at = kvl::utf8_decode(at, code);
            sum += code;
        }
        benchmark::DoNotOptimize(sum);
    }
    glyphs_per_second(state);
}

#ifdef KVL_BENCH_IMGUI
// ImGui's default font; the fixture's second-page glyphs fall back to its
// missing-glyph mark.
void imgui_measure(benchmark::State& state, float wrap_width) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1024, 768);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* atlas = nullptr;
    int atlas_width = 0, atlas_height = 0;
    io.Fonts->GetTexDataAsRGBA32(&atlas, &atlas_width, &atlas_height);
    ImGui::NewFrame();
    const std::string& text = sample_text();
    for (auto _ : state) {
        const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, wrap_width);
        benchmark::DoNotOptimize(size);
    }
    ImGui::EndFrame();
    ImGui::DestroyContext();
    glyphs_per_second(state);
}

void BM_ImGuiCalcTextSizeLineFeeds(benchmark::State& state) { imgui_measure(state, -1.0f); }
void BM_ImGuiCalcTextSizeWordWrap(benchmark::State& state) { imgui_measure(state, 120.0f); }
BENCHMARK(BM_ImGuiCalcTextSizeLineFeeds);
BENCHMARK(BM_ImGuiCalcTextSizeWordWrap);
#endif

BENCHMARK(BM_WorkspaceTextLineFeeds);
BENCHMARK(BM_WorkspaceTextWordWrap);
BENCHMARK(BM_Utf8DecodeLoop);

} // namespace workspace_text_bench

BENCHMARK_MAIN();
