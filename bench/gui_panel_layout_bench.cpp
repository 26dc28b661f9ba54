// Resizing the root of a script gui panel tree of 10,000 objects (100
// panels of 99 aligned children each), so that every object is laid out
// again; objects a second, beside a plain recursive walk that applies the
// same formula to a bare tree of rectangles.
#include "gui/gui_panel.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kPanels = 100;
constexpr int kChildren = 99;

// Root, 100 panels, each with 99 children: 10,000 objects below the root.
void build_layout_tree(gui::Panel& root) {
    const char* aligns[] = {"left", "right", "center", "grow", "scale"};
    root.set_world_shape(0, 0, 1000, 1000);
    for (int p = 0; p < kPanels; ++p) {
        gui::Panel* panel = root.create_panel(nullptr, 0);
        gui::AlignFactors factors;
        gui::align_factors_by_name("scale", true, factors);
        panel->set_halign(factors);
        panel->set_valign(factors);
        panel->set_world_shape(float(p % 10) * 100, float(p / 10) * 100, 100, 100);
        for (int c = 0; c < kChildren; ++c) {
            gui::Panel* child = panel->create_panel(nullptr, 0);
            gui::align_factors_by_name(aligns[c % 5], true, factors);
            child->set_halign(factors);
            child->set_world_shape(panel->world_x() + float(c % 10) * 10, panel->world_y() + float(c / 10) * 10, 10, 10);
        }
    }
}

void BM_PanelTreeResize(benchmark::State& state) {
    gui::Panel root;
    build_layout_tree(root);
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        root.set_world_shape(0, 0, wide ? 2000.0f : 1000.0f, 1000.0f);
        benchmark::DoNotOptimize(root.children().back());
    }
    state.SetItemsProcessed(state.iterations() * kPanels * (kChildren + 1));
}
BENCHMARK(BM_PanelTreeResize);

// The bare walk: rectangles and horizontal factors, no virtual calls, no clip.
struct BareNode {
    float x = 0, y = 0, w = 0, h = 0;
    gui::AlignFactors h_align;
    std::vector<BareNode> children;
};

void bare_resize(BareNode& node, float x, float y, float w, float h) {
    const float ox = node.x, oy = node.y, ow = node.w;
    const float dw = w - ow;
    const float rx = ow == 0.0f ? 0.0f : dw / ow;
    node.x = x;
    node.y = y;
    node.w = w;
    node.h = h;
    for (BareNode& child : node.children) {
        const gui::AlignFactors& H = child.h_align;
        bare_resize(child, x + (child.x - ox) * (1.0f + H.scale_position * rx) + dw * H.position, y + (child.y - oy),
                    child.w * (1.0f + H.scale_size * rx) + dw * H.size, child.h);
    }
}

void BM_PlainRecursiveWalk(benchmark::State& state) {
    const char* aligns[] = {"left", "right", "center", "grow", "scale"};
    BareNode root{0, 0, 1000, 1000, {}, {}};
    root.children.resize(kPanels);
    for (int p = 0; p < kPanels; ++p) {
        BareNode& panel = root.children[size_t(p)];
        panel = BareNode{float(p % 10) * 100, float(p / 10) * 100, 100, 100, {}, {}};
        gui::align_factors_by_name("scale", true, panel.h_align);
        panel.children.resize(kChildren);
        for (int c = 0; c < kChildren; ++c) {
            BareNode& child = panel.children[size_t(c)];
            child = BareNode{panel.x + float(c % 10) * 10, panel.y + float(c / 10) * 10, 10, 10, {}, {}};
            gui::align_factors_by_name(aligns[c % 5], true, child.h_align);
        }
    }
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        bare_resize(root, 0, 0, wide ? 2000.0f : 1000.0f, 1000.0f);
        benchmark::DoNotOptimize(root.children.back().x);
    }
    state.SetItemsProcessed(state.iterations() * kPanels * (kChildren + 1));
}
BENCHMARK(BM_PlainRecursiveWalk);

} // namespace

BENCHMARK_MAIN();
