// The triangle drawer under the threaded renderer: the main thread fills the
// next frame's atoms while a render thread draws the frame frozen before, as
// the frame loop runs them. Run under ThreadSanitizer (label "threads").
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/drawing/tri_drawer.h"

#include "recording_render_device.h"
#include "text_fixture_font.h"

#include <gtest/gtest.h>

#include <barrier>
#include <map>
#include <thread>
#include <utility>
#include <vector>

namespace {

using kvl::TriDrawer;
using kvl::TriDrawerAtom;
using kvl::TriDrawerSettings;
using kvl::TriDrawerVertex;
using kvl::Vector3;

// What the render thread saw of one frame.
struct TriThreadsDrawnFrame {
    size_t vertices = 0;
    // Vertices whose colour names a frame not yet built when this one was frozen.
    size_t from_the_future = 0;
    // Atoms whose vertex count changed since the last frame with no new version.
    size_t stale = 0;
    size_t screen_space_atoms = 0;
    size_t screen_space_with_camera = 0;
};

// The render thread's frame: the drawer's render list through the device,
// then each submitted atom's geometry fetched as a device fetches it.
TriThreadsDrawnFrame tri_threads_draw(TriDrawer& drawer, kvl_test::RecordingRenderDevice& device, uint32_t frame,
                                      std::map<const TriDrawerAtom*, std::pair<uint32_t, uint32_t>>& seen) {
    TriThreadsDrawnFrame drawn;
    device.submissions.clear();
    drawer.draw(device);
    std::vector<TriDrawerVertex> fetched;
    for (const auto& submission : device.submissions) {
        auto* atom = static_cast<TriDrawerAtom*>(submission.atom.geometry.at(0));
        kvl::ChannelList channels;
        uint32_t count = 0;
        atom->describe(channels, count);
        fetched.assign(count, TriDrawerVertex{});
        atom->produce(fetched.data(), 0, count);
        drawn.vertices += count;
        for (const TriDrawerVertex& v : fetched)
            drawn.from_the_future += v.color > frame ? 1 : 0;
        auto& [version, last_count] = seen[atom];
        if (last_count != count && version == atom->version())
            ++drawn.stale;
        version = atom->version();
        last_count = count;
        if (atom->render_settings().screen_space) {
            ++drawn.screen_space_atoms;
            const kvl::Matrix4& projection = atom->shader_parameters().projection();
            drawn.screen_space_with_camera += projection.m[2][2] != 0.0f ? 1 : 0;
        }
    }
    return drawn;
}

TEST(TriDrawerThreads, PrimitivesAddedWhileTheRenderThreadDrawsTheFrozenFrame) {
    kvl::RenderStateFreezer freezer(true);
    TriDrawer drawer;
    kvl_test::RecordingRenderDevice device;
    kvl_test::TextFixtureFont font(16, 16);
    font.add('H', kvl_test::fixture_glyph(8, 6, 10));
    font.add('i', kvl_test::fixture_glyph(4, 2, 10));
    TriDrawerSettings screen;
    screen.screen_space = 1;
    // Lifetimes such that atoms keep retiring, going free and being reused.
    const float lifetimes[] = {0.0f, 0.3f, 1.0f};
    constexpr uint32_t frames = 120;

    std::vector<size_t> frozen(frames, 0);
    std::vector<TriThreadsDrawnFrame> drawn(frames);
    // Each frame passes the barrier twice: once when it is frozen (the render
    // thread starts it) and once when the render thread has drawn it.
    std::barrier sync(2);
    std::thread render([&] {
        std::map<const TriDrawerAtom*, std::pair<uint32_t, uint32_t>> seen;
        for (uint32_t frame = 0; frame < frames; ++frame) {
            sync.arrive_and_wait();
            drawn[frame] = tri_threads_draw(drawer, device, frame, seen);
            sync.arrive_and_wait();
        }
    });

    for (uint32_t frame = 0; frame < frames; ++frame) {
        drawer.age_atoms(0.25f);
        const float lifetime = lifetimes[frame % 3];
        const Vector3 o{0, 0, 0}, x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
        drawer.get_atom({}, 6, lifetime)->add_quad(o, x, x + y, y, frame);
        drawer.get_atom({}, 96, lifetime)->add_sphere(o, 1.0f, frame, 1);
        drawer.get_atom(screen, 12, 0.0f)->add_text(o, x, -y, 16.0f, font, "Hi", frame);
        if (frame % 7 == 0)
            drawer.get_atom(screen, 6, 2.0f)->add_thick_line(o, x, 0.1f, z, frame);
        // The synchronisation point: the render thread has drawn the last frame.
        if (frame != 0)
            sync.arrive_and_wait();
        freezer.freeze(false);
        for (const TriDrawerAtom* atom : drawer.active())
            frozen[frame] += atom->vertices().size();
        sync.arrive_and_wait();
    }
    sync.arrive_and_wait();
    render.join();

    for (uint32_t frame = 0; frame < frames; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_GT(drawn[frame].vertices, 0u);
        EXPECT_EQ(drawn[frame].vertices, frozen[frame]) << "the render thread draws exactly the frozen lists";
        EXPECT_EQ(drawn[frame].from_the_future, 0u);
        EXPECT_EQ(drawn[frame].stale, 0u) << "new vertices come with a new version";
        EXPECT_GE(drawn[frame].screen_space_atoms, 1u);
        EXPECT_EQ(drawn[frame].screen_space_with_camera, 0u);
    }
    // Retired atoms were reused rather than new ones made every frame.
    EXPECT_LE(drawer.active().size() + drawer.free_atoms().size() + drawer.retired().size(), 12u);
}

} // namespace
