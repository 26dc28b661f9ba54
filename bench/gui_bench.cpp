// A gui frame through the atom merger: 10,000 rectangles and 2,000
// glyph-sized textured quads on one screen workspace, with none, 1 % or all
// of them changed a frame. Frame cost and the vertex bytes the device fetches
// a second, beside memcpy of the scene's vertex bytes and, where installed,
// Dear ImGui's ImDrawList building the same quads.
#include "korvelx/gui/atommerger.h"
#include "korvelx/gui/guicommon.h"
#include "korvelx/materials/texture.h"
#include "korvelx/render/nil_render_device.h"

#include <benchmark/benchmark.h>

#ifdef KVL_BENCH_IMGUI
#include <imgui.h>
#endif

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

struct GuiBenchCounts {
    int rects;
    int glyphs;
};

GuiBenchCounts gui_bench_counts() {
    if (std::getenv("KVL_BENCH_SMOKE"))
        return {1000, 200};
    return {10000, 2000};
}

// The device's side of a frame: every atom whose version moved is fetched
// whole, as the device refills its buffer.
class GuiBenchDevice {
public:
    size_t fetch(const kvl_gui::AtomMerger& merger) {
        size_t bytes = 0;
        for (kvl_gui::AtomMerger::Atom* atom : merger.atoms()) {
            uint32_t& seen = _versions[atom];
            if (seen == atom->version() + 1)
                continue;
            seen = atom->version() + 1;
            kvl::ChannelList channels;
            uint32_t count = 0;
            atom->describe(channels, count);
            const size_t size = size_t(count) * kvl_gui::gui_vertex_size(atom->key().uv_channels);
            if (_buffer.size() < size)
                _buffer.resize(size);
            atom->produce(_buffer.data(), 0, count);
            bytes += size;
        }
        return bytes;
    }

private:
    std::map<const kvl_gui::AtomMerger::Atom*, uint32_t> _versions;
    std::vector<uint8_t> _buffer;
};

void GuiFrame_BesideMemcpyAndImDrawList(benchmark::State& state) {
    const GuiBenchCounts counts = gui_bench_counts();
    const int percent = int(state.range(0));
    kvl_gui::AtomMerger merger;
    kvl_gui::Workspace workspace;
    workspace.set_merger(&merger);
    workspace.set_screen(1024, 768, 0, 0, 1024, 768, 1024, 768);
    workspace.update_world_transform();
    kvl::SimpleTexture page;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> x(0.0f, 1000.0f), y(0.0f, 740.0f);
    std::vector<std::unique_ptr<kvl_gui::WorkspaceObject>> objects;
    for (int i = 0; i < counts.rects; ++i) {
        auto rect = std::make_unique<kvl_gui::WorkspaceRect>(&workspace);
        rect->set_rect(x(random), y(random), 20.0f, 10.0f);
        rect->set_color(0.2f, 0.4f, 0.6f, 1.0f);
        objects.push_back(std::move(rect));
    }
    for (int i = 0; i < counts.glyphs; ++i) {
        auto glyph = std::make_unique<kvl_gui::WorkspaceBitmap>(&workspace);
        glyph->set_rect(x(random), y(random), 8.0f, 12.0f);
        glyph->set_texture(&page);
        glyph->set_texture_rect(float(i % 16) / 16.0f, float(i / 16 % 16) / 16.0f, 1.0f / 16.0f, 1.0f / 16.0f);
        objects.push_back(std::move(glyph));
    }
    kvl::NilRenderDevice device;
    GuiBenchDevice fetcher;
    merger.update(device);
    fetcher.fetch(merger);

    // The scene's vertex bytes: six vertices a quad, 16 bytes plain, 24 textured.
    const size_t scene_bytes = size_t(counts.rects) * 6 * 16 + size_t(counts.glyphs) * 6 * 24;
    std::vector<uint8_t> source(scene_bytes, 1), target(scene_bytes);
    const size_t changed = objects.size() * size_t(percent) / 100;

#ifdef KVL_BENCH_IMGUI
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1024, 768);
    unsigned char* atlas = nullptr;
    int atlas_width = 0, atlas_height = 0;
    io.Fonts->GetTexDataAsRGBA32(&atlas, &atlas_width, &atlas_height);
    ImDrawList list(ImGui::GetDrawListSharedData());
    std::vector<ImVec2> corners;
    for (const auto& object : objects) {
        const kvl_gui::WorkspaceObject::Interface& r = object->main_interface();
        corners.push_back(ImVec2(r.x, r.y));
        corners.push_back(ImVec2(r.x + r.width, r.y + r.height));
    }
    double imgui_seconds = 0.0;
    size_t imgui_bytes = 0;
#endif

    double gui_seconds = 0.0, memcpy_seconds = 0.0;
    size_t gui_bytes = 0;
    size_t next = 0;
    bool toggle = false;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        toggle = !toggle;
        for (size_t i = 0; i < changed; ++i) {
            objects[next]->set_color(toggle ? 0.8f : 0.2f, 0.4f, 0.6f, 1.0f);
            next = (next + 1) % objects.size();
        }
        merger.update(device);
        gui_bytes += fetcher.fetch(merger);
        gui_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        start = std::chrono::steady_clock::now();
        std::memcpy(target.data(), source.data(), scene_bytes);
        benchmark::DoNotOptimize(target.data());
        memcpy_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

#ifdef KVL_BENCH_IMGUI
        start = std::chrono::steady_clock::now();
        list._ResetForNewFrame();
        list.PushClipRectFullScreen();
        list.PushTextureID(io.Fonts->TexID);
        const ImU32 colour = toggle ? IM_COL32(204, 102, 153, 255) : IM_COL32(51, 102, 153, 255);
        for (int i = 0; i < counts.rects; ++i)
            list.AddRectFilled(corners[size_t(2 * i)], corners[size_t(2 * i + 1)], colour);
        for (int i = 0; i < counts.glyphs; ++i) {
            const size_t at = size_t(2 * (counts.rects + i));
            const ImVec2 uv(float(i % 16) / 16.0f, float(i / 16 % 16) / 16.0f);
            list.AddImage(&page, corners[at], corners[at + 1], uv, ImVec2(uv.x + 1.0f / 16.0f, uv.y + 1.0f / 16.0f));
        }
        benchmark::DoNotOptimize(list.VtxBuffer.Data);
        imgui_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        imgui_bytes += size_t(list.VtxBuffer.Size) * sizeof(ImDrawVert) +
                       size_t(list.IdxBuffer.Size) * sizeof(ImDrawIdx);
#endif
    }
    const double frames = double(state.iterations());
    const auto per_frame_ms = [frames](double seconds) { return frames > 0 ? seconds * 1e3 / frames : 0.0; };
    const auto mb_per_s = [](size_t bytes, double seconds) {
        return seconds > 0 ? double(bytes) / seconds / 1e6 : 0.0;
    };
    state.counters["gui_ms_per_frame"] = per_frame_ms(gui_seconds);
    state.counters["gui_vertex_MB_per_s"] = mb_per_s(gui_bytes, gui_seconds);
    state.counters["gui_vertex_MB_per_frame"] = frames > 0 ? double(gui_bytes) / frames / 1e6 : 0.0;
    state.counters["memcpy_ms_per_frame"] = per_frame_ms(memcpy_seconds);
    state.counters["memcpy_MB_per_s"] = mb_per_s(scene_bytes * size_t(frames), memcpy_seconds);
    state.counters["atoms"] = double(merger.atoms().size());
#ifdef KVL_BENCH_IMGUI
    state.counters["imdrawlist_ms_per_frame"] = per_frame_ms(imgui_seconds);
    state.counters["imdrawlist_MB_per_s"] = mb_per_s(imgui_bytes, imgui_seconds);
    ImGui::DestroyContext();
#endif
    // The objects leave the merger before it goes.
    objects.clear();
}

BENCHMARK(GuiFrame_BesideMemcpyAndImDrawList)->Arg(0)->Arg(1)->Arg(100)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
