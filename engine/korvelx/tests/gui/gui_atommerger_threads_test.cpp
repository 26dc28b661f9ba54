// The atom merger under the threaded renderer: the main thread builds the
// next frame's objects while a render thread updates the merger and fetches
// the atoms' vertices of the frame frozen before, as the frame loop runs
// them. Run under ThreadSanitizer (label "threads").
#include "korvelx/gui/atommerger.h"
#include "korvelx/gui/guicommon.h"
#include "korvelx/render/render_state_freezer.h"

#include "gui_test_support.h"
#include "recording_render_device.h"

#include <gtest/gtest.h>

#include <barrier>
#include <memory>
#include <thread>
#include <vector>

namespace {

using kvl_gui::AtomMerger;

// What the render thread saw of one frame.
struct MergerThreadsFrame {
    size_t entries = 0;
    size_t vertices = 0;
    // Vertices whose colour names another frame than the frozen one.
    size_t foreign = 0;
};

TEST(GuiMergerThreads, TheRenderThreadDrawsTheFrozenFrameWhileTheMainThreadBuildsTheNext) {
    kvl::RenderStateFreezer freezer(true);
    AtomMerger merger;
    kvl_gui::Workspace screen;
    screen.set_merger(&merger);
    screen.set_screen(100, 100, 0, 0, 100, 100, 100, 100);
    screen.update_world_transform();
    std::vector<std::unique_ptr<kvl_gui::WorkspaceRect>> rects;
    for (int i = 0; i < 40; ++i) {
        rects.push_back(std::make_unique<kvl_gui::WorkspaceRect>(&screen));
        rects.back()->set_rect(float(i), float(i), 5, 5);
    }
    kvl_test::RecordingRenderDevice device;
    constexpr int frames = 60;
    std::vector<size_t> expected_entries(frames);
    std::vector<MergerThreadsFrame> seen(frames);
    std::barrier sync(2);

    std::thread render([&] {
        std::vector<uint8_t> bytes;
        for (int frame = 0; frame < frames; ++frame) {
            sync.arrive_and_wait(); // the previous frame is drawn
            sync.arrive_and_wait(); // this frame is frozen
            MergerThreadsFrame& drawn = seen[size_t(frame)];
            device.submissions.clear();
            merger.update(device);
            drawn.entries = merger.entry_count();
            for (AtomMerger::Atom* atom : merger.atoms()) {
                kvl::ChannelList channels;
                uint32_t count = 0;
                atom->describe(channels, count);
                bytes.assign(size_t(count) * 16, 0);
                atom->produce(bytes.data(), 0, count);
                for (const auto& v : kvl_gui_test::parse_vertices(bytes.data(), count, 0))
                    drawn.foreign += (v.color & 0xFF) == uint32_t(frame) ? 0 : 1;
                drawn.vertices += count;
            }
        }
    });

    for (int frame = 0; frame < frames; ++frame) {
        // The frame's changes: every colour names the frame; one rect comes
        // and goes, one moves between layers, one changes its size.
        for (auto& rect : rects)
            rect->set_color(0, 0, (float(frame) + 0.5f) / 255.0f, 1);
        rects[size_t(frame) % rects.size()]->helpers()[0]->set_merged(frame % 3 != 0);
        rects[3]->set_layer(frame % 2);
        rects[5]->set_rect(5, 5, float(frame), 5);
        size_t merged = 0;
        for (auto& rect : rects)
            merged += rect->helpers()[0]->merged() ? 1 : 0;
        sync.arrive_and_wait(); // the render thread is done with the last frame
        freezer.freeze(false);
        expected_entries[size_t(frame)] = merged;
        sync.arrive_and_wait(); // and draws this one
        // Shown again before the next frame's changes.
        rects[size_t(frame) % rects.size()]->helpers()[0]->set_merged(true);
    }
    render.join();

    for (int frame = 0; frame < frames; ++frame) {
        const MergerThreadsFrame& drawn = seen[size_t(frame)];
        EXPECT_EQ(drawn.entries, expected_entries[size_t(frame)]) << "frame " << frame;
        EXPECT_EQ(drawn.vertices, drawn.entries * 6) << "frame " << frame;
        EXPECT_EQ(drawn.foreign, 0u) << "frame " << frame;
    }
}

} // namespace
