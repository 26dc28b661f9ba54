// The atom merger under both rendering modes: events folded on the main
// thread, entries and atoms built on the render side by key, the triangle
// limit per atom, moves between atoms and their retirement, world-space
// vertex fill, culling, and the statistics line.
#include "korvelx/gui/atommerger.h"
#include "korvelx/gui/guicommon.h"
#include "korvelx/korvel.h"
#include "korvelx/materials/texture.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/scene/camera.h"
#include "korvelx/utility/threads/deferred_delete.h"

#include "../error_of.h"
#include "gui_test_support.h"
#include "recording_render_device.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using kvl::Matrix4;
using kvl_gui::AtomMerger;
using kvl_gui::Workspace;
using kvl_gui::WorkspacePolygon;
using kvl_gui::WorkspaceRect;

// A polygon of the number of triangles, all at the origin.
void merger_fill_polygon(WorkspacePolygon& polygon, size_t triangles) {
    polygon.set_vertices(std::vector<WorkspacePolygon::Vertex>(triangles * 3));
}

class GuiMerger : public ::testing::TestWithParam<bool> {
protected:
    GuiMerger() {
        screen.set_merger(&merger);
        screen.set_screen(100, 100, 0, 0, 100, 100, 100, 100);
        screen.update_world_transform();
    }
    // A 1024 x 768 screen on the merger, whose matrix has no short binary
    // fractions.
    void merge_at_1024_by_768(Workspace& wide) {
        wide.set_merger(&merger);
        wide.set_screen(1024, 768, 0, 0, 1024, 768, 1024, 768);
        wide.update_world_transform();
    }
    // The frame's sync point, then the render side's update.
    void frame() {
        mode.sync();
        device.submissions.clear();
        merger.update(device);
    }
    // The valid events waiting on the main side.
    size_t pending() const {
        size_t count = 0;
        for (const AtomMerger::Event& event : merger.event_queue())
            count += event.valid ? 1 : 0;
        return count;
    }
    std::vector<uint8_t> atom_bytes(AtomMerger::Atom& atom) {
        kvl::ChannelList channels;
        uint32_t count = 0;
        atom.describe(channels, count);
        std::vector<uint8_t> bytes(size_t(count) * kvl_gui::gui_vertex_size(atom.key().uv_channels));
        atom.produce(bytes.data(), 0, count);
        return bytes;
    }

    kvl_gui_test::RenderMode mode{GetParam()};
    AtomMerger merger;
    Workspace screen;
    kvl_test::RecordingRenderDevice device;
};

TEST_P(GuiMerger, AnAddRemovedBeforeTheSyncLeavesNoEventAndNoEntry) {
    auto rect = std::make_unique<WorkspaceRect>(&screen);
    EXPECT_EQ(pending(), 1u);
    rect->helpers()[0]->set_merged(false);
    EXPECT_EQ(pending(), 0u);
    EXPECT_EQ(merger.queued_position(rect->helpers()[0]), kvl_gui::AtomMergerObject::NOT_IN_QUEUE);
    frame();
    EXPECT_EQ(merger.entry_count(), 0u);
    EXPECT_TRUE(merger.atoms().empty());
    EXPECT_TRUE(device.submissions.empty());
}

TEST_P(GuiMerger, ARemoveAndAnAddInOneFrameRebuildTheEntry) {
    WorkspaceRect rect(&screen);
    rect.set_rect(0, 0, 10, 10);
    frame();
    ASSERT_EQ(merger.entry_count(), 1u);
    kvl_gui::DrawHelper* helper = rect.helpers()[0];
    helper->set_merged(false);
    rect.set_rect(50, 50, 10, 10);
    helper->set_merged(true);
    ASSERT_EQ(merger.event_queue().size(), 2u);
    EXPECT_EQ(merger.event_queue()[0].kind, AtomMerger::REMOVE);
    EXPECT_EQ(merger.event_queue()[1].kind, AtomMerger::ADD);
    frame();
    const AtomMerger::Entry* entry = merger.entry_of(helper);
    ASSERT_NE(entry, nullptr);
    // Screen units map to clip space: x 50 is 0 less half a pixel.
    EXPECT_NEAR(entry->bounds.min.x, -0.01f, 1e-5f);
    ASSERT_EQ(merger.atoms().size(), 1u);
    EXPECT_EQ(merger.atoms()[0]->entries().size(), 1u);
    EXPECT_EQ(merger.atoms()[0]->triangles(), 2u);
}

TEST_P(GuiMerger, AddingTwiceBeforeTheSyncThrows) {
    WorkspaceRect rect(&screen);
    const std::string error = kvl_test::error_of([&] { merger.add(rect.helpers()[0]); });
    EXPECT_NE(error.find("o->_add_invalidate_position == AtomMergerObject::NOT_IN_QUEUE"), std::string::npos)
        << error;
}

TEST_P(GuiMerger, InvalidatesFoldIntoThePendingEvent) {
    WorkspaceRect rect(&screen);
    rect.set_rect(0, 0, 1, 1);
    rect.set_color(1, 0, 0, 1);
    EXPECT_EQ(merger.event_queue().size(), 1u);
    frame();
    rect.set_rect(0, 0, 2, 2);
    rect.set_layer(0);
    rect.set_color(0, 1, 0, 1);
    ASSERT_EQ(merger.event_queue().size(), 1u);
    EXPECT_EQ(merger.event_queue()[0].kind, AtomMerger::INVALIDATE);
    rect.helpers()[0]->detach();
    EXPECT_EQ(pending(), 1u);
    frame();
    EXPECT_EQ(merger.entry_count(), 0u);
}

TEST_P(GuiMerger, EqualKeysReachingTheTriangleLimitMakeTwoAtoms) {
    const struct {
        size_t first, second;
        size_t atoms;
    } cases[] = {{10000, 922, 1}, {10000, 923, 2}, {10922, 1, 2}, {1, 1, 1}};
    for (const auto& c : cases) {
        AtomMerger local;
        Workspace workspace;
        workspace.set_merger(&local);
        workspace.set_screen(10, 10, 0, 0, 10, 10, 10, 10);
        workspace.update_world_transform();
        WorkspacePolygon a(&workspace), b(&workspace);
        merger_fill_polygon(a, c.first);
        merger_fill_polygon(b, c.second);
        mode.sync();
        local.update(device);
        EXPECT_EQ(local.atoms().size(), c.atoms) << c.first << " + " << c.second;
        EXPECT_EQ(local.entry_count(), 2u);
        // Each atom's vertices fill exactly what it describes.
        for (AtomMerger::Atom* atom : local.atoms())
            EXPECT_EQ(atom_bytes(*atom).size(), size_t(atom->triangles()) * 3 * 16);
    }
}

TEST_P(GuiMerger, ALayerChangeMovesTheObjectAndRetiresItsEmptiedAtom) {
    WorkspaceRect stays(&screen), moves(&screen);
    moves.set_layer(0);
    frame();
    ASSERT_EQ(merger.atoms().size(), 1u);
    AtomMerger::Atom* shared = merger.atoms()[0];
    moves.set_layer(1);
    frame();
    ASSERT_EQ(merger.atoms().size(), 2u);
    EXPECT_EQ(merger.atoms()[0], shared);
    EXPECT_EQ(merger.entry_of(moves.helpers()[0])->key.layer, 1);
    EXPECT_EQ(shared->entries().size(), 1u);
    EXPECT_EQ(device.submissions.size(), 2u);

    stays.set_layer(1);
    frame();
    // The emptied atom waits for the next sync point.
    ASSERT_EQ(merger.atoms().size(), 1u);
    EXPECT_EQ(merger.atoms()[0]->entries().size(), 2u);
    ASSERT_EQ(merger.retired_atoms().size(), 1u);
    EXPECT_EQ(merger.retired_atoms()[0], shared);
    moves.set_rect(1, 1, 1, 1);
    frame();
    EXPECT_TRUE(merger.retired_atoms().empty());
}

TEST_P(GuiMerger, KeysSplitByBlendWrapTextureAndWorldWorkspace) {
    Workspace world;
    world.set_merger(&merger);
    world.set_world(10, 10, Matrix4::identity());
    world.update_world_transform();
    Workspace other_screen;
    other_screen.set_merger(&merger);
    other_screen.set_screen(10, 10, 0, 0, 10, 10, 10, 10);
    other_screen.update_world_transform();
    WorkspaceRect plain(&screen), second_screen(&other_screen), added(&screen), wrapped(&screen), in_world(&world);
    added.set_blend(4, 1);
    wrapped.set_wrap_mode(3);
    kvl::SimpleTexture texture;
    kvl_gui::WorkspaceBitmap bitmap(&screen);
    bitmap.set_texture(&texture);
    frame();
    // Screen workspaces merge with each other; the rest stand alone.
    EXPECT_EQ(merger.entry_of(plain.helpers()[0])->atom, merger.entry_of(second_screen.helpers()[0])->atom);
    EXPECT_EQ(merger.atoms().size(), 5u);
    EXPECT_EQ(merger.entry_of(bitmap.helpers()[0])->key.texture, &texture);
    EXPECT_EQ(merger.entry_of(bitmap.helpers()[0])->key.uv_channels, 1);
    EXPECT_EQ(merger.entry_of(in_world.helpers()[0])->key.workspace, &world);
    EXPECT_EQ(merger.entry_of(plain.helpers()[0])->key.workspace, nullptr);
    EXPECT_TRUE(merger.entry_of(added.helpers()[0])->key.blended);
    EXPECT_TRUE(merger.entry_of(wrapped.helpers()[0])->key.wrapped);
}

TEST_P(GuiMerger, AtomVerticesAreInWorldSpaceInJoiningOrder) {
    Workspace world;
    world.set_merger(&merger);
    Matrix4 placed = Matrix4::identity();
    placed.m[0][0] = 2.0f;
    placed.set_row(3, {100, 200, 300});
    world.set_world(10, 10, placed);
    world.update_world_transform();
    WorkspaceRect first(&world), second(&world);
    first.set_rect(0, 0, 1, 1);
    second.set_rect(5, 5, 1, 1);
    frame();
    ASSERT_EQ(merger.atoms().size(), 1u);
    AtomMerger::Atom& atom = *merger.atoms()[0];
    const auto vertices = kvl_gui_test::parse_vertices(atom_bytes(atom).data(), 12, 0);
    // Corner 2 of each quad is the second vertex.
    EXPECT_EQ(vertices[1].x, 100.0f);
    EXPECT_EQ(vertices[1].y, 201.0f);
    EXPECT_EQ(vertices[1].z, 300.0f);
    EXPECT_EQ(vertices[7].x, 110.0f);
    EXPECT_EQ(vertices[7].y, 206.0f);
    // The atom draws with the view of its first entry and no world matrix.
    EXPECT_EQ(atom.transform_source()->world(), Matrix4::identity());
    EXPECT_EQ(atom.bounds().max.x, 112.0f);
    EXPECT_EQ(atom.bounds().min.y, 200.0f);
}

TEST_P(GuiMerger, AtomVerticesFollowColourCountAndPlacementChangesOfSingleObjects) {
    // Three objects in one atom of a placed workspace: x doubled, then moved
    // by (100, 200, 300). Each step changes one thing; the atom's bytes are
    // read back after every frame.
    Workspace world;
    world.set_merger(&merger);
    Matrix4 placed = Matrix4::identity();
    placed.m[0][0] = 2.0f;
    placed.set_row(3, {100, 200, 300});
    world.set_world(10, 10, placed);
    world.update_world_transform();
    // They join the atom in the order they are made.
    WorkspaceRect first(&world);
    WorkspacePolygon middle(&world);
    WorkspaceRect last(&world);
    first.set_rect(0, 0, 1, 1);
    middle.set_rect(0, 0, 1, 1);
    merger_fill_polygon(middle, 1);
    last.set_rect(5, 5, 1, 1);
    constexpr uint32_t white = 0xFFFFFFFFu, red = 0xFFFF0000u;
    struct Step {
        const char* what;
        std::function<void()> change;
        size_t vertices;
        // The second vertex of each rect: its corner 2 (x, y + height).
        float first_x, first_y;
        uint32_t first_color;
        float last_x, last_y;
        uint32_t last_color;
        // The polygon's vertices, all at the workspace origin.
        float middle_x, middle_y;
    };
    const Step steps[] = {
        {"joined", [] {}, 15, 100, 201, white, 110, 206, white, 100, 200},
        {"last turns red", [&] { last.set_color(1, 0, 0, 1); }, 15, 100, 201, white, 110, 206, red, 100, 200},
        {"first moves", [&] { first.set_rect(1, 2, 1, 1); }, 15, 102, 203, white, 110, 206, red, 100, 200},
        {"middle grows", [&] { merger_fill_polygon(middle, 2); }, 18, 102, 203, white, 110, 206, red, 100, 200},
        {"workspace placed again, first changed",
         [&] {
             world.set_world(10, 10, Matrix4::identity());
             world.update_world_transform();
             first.set_color(1, 0, 0, 1);
         },
         18, 1, 3, red, 5, 6, red, 0, 0},
    };
    for (const Step& step : steps) {
        step.change();
        frame();
        ASSERT_EQ(merger.atoms().size(), 1u) << step.what;
        const std::vector<uint8_t> bytes = atom_bytes(*merger.atoms()[0]);
        ASSERT_EQ(bytes.size(), step.vertices * 16) << step.what;
        const auto vertices = kvl_gui_test::parse_vertices(bytes.data(), step.vertices, 0);
        const kvl_gui_test::Vertex& a = vertices[1];
        const kvl_gui_test::Vertex& b = vertices[step.vertices - 6 + 1];
        EXPECT_EQ(a.x, step.first_x) << step.what;
        EXPECT_EQ(a.y, step.first_y) << step.what;
        EXPECT_EQ(a.color, step.first_color) << step.what;
        EXPECT_EQ(b.x, step.last_x) << step.what;
        EXPECT_EQ(b.y, step.last_y) << step.what;
        EXPECT_EQ(b.color, step.last_color) << step.what;
        // The middle's triangles sit between, all at the workspace origin.
        for (size_t i = 6; i < step.vertices - 6; ++i) {
            EXPECT_EQ(vertices[i].x, step.middle_x) << step.what << " " << i;
            EXPECT_EQ(vertices[i].y, step.middle_y) << step.what << " " << i;
            EXPECT_EQ(vertices[i].color, white) << step.what << " " << i;
        }
    }
}

TEST_P(GuiMerger, ColourAndTextureCoordinateChangesRewriteVerticesAndAnyFurtherChangeFillsTheObjectAgain) {
    // A rect and a glyph-like bitmap on the 100 x 100 screen: x maps to
    // 0.02 x - 1.01 in clip space, y to 1.01 - 0.02 y.
    WorkspaceRect rect(&screen);
    rect.set_rect(0, 0, 10, 10);
    kvl::SimpleTexture page;
    kvl_gui::WorkspaceBitmap glyph(&screen);
    glyph.set_texture(&page);
    glyph.set_rect(20, 20, 8, 12);
    frame();
    struct Step {
        const char* what;
        std::function<void()> change;
        int32_t layer;
        uint32_t color;
        // The rect's corner 2 (0, 10), its second vertex, and its box.
        float corner_x, box_min_x;
        // The glyph's texture coordinates at corner 0 (its first vertex) and
        // corner 3 (its last).
        float u0, v0, u3, v3;
    };
    const Step steps[] = {
        {"colour, then layer",
         [&] {
             rect.set_color(1, 0, 0, 1);
             rect.set_layer(3);
         },
         3, 0xFFFF0000u, -1.01f, -1.01f, 0, 0, 1, 1},
        {"layer, then colour",
         [&] {
             rect.set_layer(4);
             rect.set_color(0, 1, 0, 1);
         },
         4, 0xFF00FF00u, -1.01f, -1.01f, 0, 0, 1, 1},
        // Threaded, the colour waits on the render side when the layer comes.
        {"colour, a sync, then layer",
         [&] {
             rect.set_color(0, 0, 1, 1);
             mode.sync();
             rect.set_layer(5);
         },
         5, 0xFF0000FFu, -1.01f, -1.01f, 0, 0, 1, 1},
        {"screen moved 50 pixels right, then colour",
         [&] {
             screen.set_screen(100, 100, 50, 0, 100, 100, 100, 100);
             screen.update_world_transform();
             rect.set_color(1, 1, 1, 1);
         },
         5, 0xFFFFFFFFu, -0.01f, -0.01f, 0, 0, 1, 1},
        {"glyph's texture rectangle", [&] { glyph.set_texture_rect(0.25f, 0.5f, 0.25f, 0.25f); }, 5, 0xFFFFFFFFu,
         -0.01f, -0.01f, 0.25f, 0.5f, 0.5f, 0.75f},
        {"colour, then the screen moved back",
         [&] {
             rect.set_color(1, 0, 0, 1);
             screen.set_screen(100, 100, 0, 0, 100, 100, 100, 100);
             screen.update_world_transform();
         },
         5, 0xFFFF0000u, -1.01f, -1.01f, 0.25f, 0.5f, 0.5f, 0.75f},
        {"colour, the atom fetched, another colour",
         [&] {
             rect.set_color(0, 1, 0, 1);
             atom_bytes(*merger.entry_of(rect.helpers()[0])->atom);
             rect.set_color(0, 0, 1, 1);
         },
         5, 0xFF0000FFu, -1.01f, -1.01f, 0.25f, 0.5f, 0.5f, 0.75f},
        {"colour, then a rectangle of the same size elsewhere",
         [&] {
             rect.set_color(1, 1, 1, 1);
             rect.set_rect(50, 0, 10, 10);
         },
         5, 0xFFFFFFFFu, -0.01f, -0.01f, 0.25f, 0.5f, 0.5f, 0.75f},
    };
    for (const Step& step : steps) {
        step.change();
        frame();
        const AtomMerger::Entry* entry = merger.entry_of(rect.helpers()[0]);
        ASSERT_NE(entry, nullptr) << step.what;
        EXPECT_EQ(entry->key.layer, step.layer) << step.what;
        EXPECT_NEAR(entry->bounds.min.x, step.box_min_x, 1e-6f) << step.what;
        const auto quad = kvl_gui_test::parse_vertices(atom_bytes(*entry->atom).data(), 6, 0);
        EXPECT_EQ(quad[1].color, step.color) << step.what;
        EXPECT_NEAR(quad[1].x, step.corner_x, 1e-6f) << step.what;
        EXPECT_NEAR(quad[1].y, 0.81f, 1e-6f) << step.what;
        const AtomMerger::Entry* glyph_entry = merger.entry_of(glyph.helpers()[0]);
        ASSERT_NE(glyph_entry, nullptr) << step.what;
        const auto glyph_quad = kvl_gui_test::parse_vertices(atom_bytes(*glyph_entry->atom).data(), 6, 1);
        EXPECT_EQ(glyph_quad[0].t, (std::vector<float>{step.u0, step.v0})) << step.what;
        EXPECT_EQ(glyph_quad[5].t, (std::vector<float>{step.u3, step.v3})) << step.what;
    }
}

TEST_P(GuiMerger, ARecolouredQuadIsWrittenClippedTurnedOrCollapsedAsItsRecordSays) {
    // Each rect alone on the 100 x 100 screen: x maps to 0.02 x - 1.01 in
    // clip space, y to 1.01 - 0.02 y. The change after the first frame is a
    // colour (and for the glyph its texture rectangle too); the six
    // vertices come from corners 0, 2, 1, 1, 2, 3.
    struct Corner {
        float x, y;
    };
    struct Case {
        const char* what;
        std::function<void(WorkspaceRect&)> before;
        std::function<void(WorkspaceRect&)> change;
        uint32_t color;
        Corner corners[4];
    };
    const float pi = 3.14159265f;
    const Case cases[] = {
        {"clipped to its left half", [](WorkspaceRect& r) { r.set_clip(0, 0, 5, 10); },
         [](WorkspaceRect& r) { r.set_color(1, 0, 0, 1); }, 0xFFFF0000u,
         {{-1.01f, 1.01f}, {-0.91f, 1.01f}, {-1.01f, 0.81f}, {-0.91f, 0.81f}}},
        // Turned about its middle (5, 5): corner 0 goes to (10, 0), 1 to
        // (10, 10), 2 to (0, 0), 3 to (0, 10).
        {"turned a quarter", [&](WorkspaceRect& r) { r.set_rotation(pi / 2); },
         [](WorkspaceRect& r) { r.set_color(0, 1, 0, 1); }, 0xFF00FF00u,
         {{-0.81f, 1.01f}, {-0.81f, 0.81f}, {-1.01f, 1.01f}, {-1.01f, 0.81f}}},
        // Nothing inside the clip rectangle: every corner at the workspace's
        // origin, the top left of the screen.
        {"clipped away", [](WorkspaceRect& r) { r.set_clip(50, 50, 10, 10); },
         [](WorkspaceRect& r) { r.set_color(0, 0, 1, 1); }, 0xFF0000FFu,
         {{-1.01f, 1.01f}, {-1.01f, 1.01f}, {-1.01f, 1.01f}, {-1.01f, 1.01f}}},
        // Threaded, the first colour waits on the render side when the
        // second comes.
        {"coloured, a sync, coloured again", [](WorkspaceRect&) {},
         [&](WorkspaceRect& r) {
             r.set_color(1, 0, 0, 1);
             mode.sync();
             r.set_color(0, 0, 0, 1);
         },
         0xFF000000u, {{-1.01f, 1.01f}, {-0.81f, 1.01f}, {-1.01f, 0.81f}, {-0.81f, 0.81f}}},
    };
    for (const Case& c : cases) {
        WorkspaceRect rect(&screen);
        rect.set_rect(0, 0, 10, 10);
        c.before(rect);
        frame();
        // The device fetches the frame: the atom is laid out before the change.
        atom_bytes(*merger.entry_of(rect.helpers()[0])->atom);
        c.change(rect);
        frame();
        const AtomMerger::Entry* entry = merger.entry_of(rect.helpers()[0]);
        ASSERT_NE(entry, nullptr) << c.what;
        const auto quad = kvl_gui_test::parse_vertices(atom_bytes(*entry->atom).data(), 6, 0);
        static constexpr int order[6] = {0, 2, 1, 1, 2, 3};
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(quad[size_t(i)].x, c.corners[order[i]].x, 1e-5f) << c.what << " " << i;
            EXPECT_NEAR(quad[size_t(i)].y, c.corners[order[i]].y, 1e-5f) << c.what << " " << i;
            EXPECT_EQ(quad[size_t(i)].color, c.color) << c.what << " " << i;
        }
    }

    // A glyph's colour and texture rectangle in one frame.
    kvl::SimpleTexture page;
    kvl_gui::WorkspaceBitmap glyph(&screen);
    glyph.set_texture(&page);
    glyph.set_rect(20, 20, 8, 12);
    frame();
    atom_bytes(*merger.entry_of(glyph.helpers()[0])->atom);
    glyph.set_color(0, 0, 1, 1);
    glyph.set_texture_rect(0.5f, 0.5f, 0.25f, 0.25f);
    frame();
    const auto quad = kvl_gui_test::parse_vertices(atom_bytes(*merger.entry_of(glyph.helpers()[0])->atom).data(), 6, 1);
    EXPECT_EQ(quad[0].color, 0xFF0000FFu);
    EXPECT_EQ(quad[5].color, 0xFF0000FFu);
    EXPECT_EQ(quad[0].t, (std::vector<float>{0.5f, 0.5f}));
    EXPECT_EQ(quad[5].t, (std::vector<float>{0.75f, 0.75f}));
    // Corner 3, (28, 32).
    EXPECT_NEAR(quad[5].x, -0.45f, 1e-5f);
    EXPECT_NEAR(quad[5].y, 0.37f, 1e-5f);
}

// The object's range in its atom's bytes, word for word its own vertices (its
// producer, workspace units) each moved by the screen's world matrix through
// Matrix4::transform_point; gives the range's first colour word (0 when the
// range is missing).
uint32_t expect_own_vertices_moved(kvl_gui::WorkspaceObject& object, const AtomMerger::Entry& entry,
                                   const std::vector<uint8_t>& merged, const Matrix4& world, const std::string& where) {
    const uint32_t pairs = uint32_t(object.uv_channels());
    const size_t size = 16 + 8 * pairs;
    std::vector<uint8_t> own(6 * size);
    object.helpers()[0]->produce(own.data(), 0, 6);
    EXPECT_GE(merged.size(), (size_t(entry.first) + 6) * size) << where;
    if (merged.size() < (size_t(entry.first) + 6) * size)
        return 0;
    const auto expected = kvl_gui_test::parse_vertices(own.data(), 6, pairs);
    const auto seen = kvl_gui_test::parse_vertices(merged.data() + size_t(entry.first) * size, 6, pairs);
    for (size_t i = 0; i < 6; ++i) {
        const kvl::Vector3 moved = world.transform_point({expected[i].x, expected[i].y, expected[i].z});
        EXPECT_EQ(seen[i].x, moved.x) << where << " " << i;
        EXPECT_EQ(seen[i].y, moved.y) << where << " " << i;
        EXPECT_EQ(seen[i].z, moved.z) << where << " " << i;
        EXPECT_EQ(seen[i].color, expected[i].color) << where << " " << i;
        EXPECT_EQ(seen[i].t, expected[i].t) << where << " " << i;
    }
    return seen[0].color;
}

TEST_P(GuiMerger, ARecolouredQuadsMergedVerticesAreItsOwnMovedByTheWorkspaceBitForBit) {
    // The oracle: the object's own vertices (its producer, workspace units)
    // each moved by the screen's world matrix through Matrix4::transform_point,
    // compared word for word with the atom's range after a colour change.
    Workspace wide;
    merge_at_1024_by_768(wide);
    kvl::SimpleTexture page;
    struct Case {
        const char* what;
        float x, y, width, height;
        float clip_x, clip_y, clip_width, clip_height;
        float rotation;
        bool textured;
    };
    const float none = 2e10f;
    const Case cases[] = {
        {"whole", 100.3f, 200.7f, 20.1f, 10.9f, -1e10f, -1e10f, none, none, 0.0f, false},
        {"whole glyph", 1000.1f / 3, 700.0f / 7, 8.3f, 12.7f, -1e10f, -1e10f, none, none, 0.0f, true},
        {"partly clipped", 10.5f, 20.25f, 30.1f, 40.3f, 20.0f, 0.0f, 100.0f, 50.0f, 0.0f, false},
        {"partly clipped glyph", 10.5f, 20.25f, 30.1f, 40.3f, 0.0f, 30.0f, 25.0f, 100.0f, 0.0f, true},
        {"turned", 500.1f, 300.3f, 64.7f, 32.9f, -1e10f, -1e10f, none, none, 0.7f, false},
        {"turned glyph", 500.1f, 300.3f, 64.7f, 32.9f, -1e10f, -1e10f, none, none, -2.1f, true},
        {"clipped away", 10.0f, 10.0f, 5.0f, 5.0f, 500.0f, 500.0f, 10.0f, 10.0f, 0.0f, false},
        {"touching its clip edges", 64.0f, 32.0f, 16.0f, 8.0f, 64.0f, 32.0f, 16.0f, 8.0f, 0.0f, true},
    };
    for (const Case& c : cases) {
        std::unique_ptr<kvl_gui::WorkspaceObject> object;
        if (c.textured) {
            auto glyph = std::make_unique<kvl_gui::WorkspaceBitmap>(&wide);
            glyph->set_texture(&page);
            glyph->set_texture_rect(0.1f, 0.2f, 1.0f / 16, 1.0f / 3);
            glyph->set_rotation(c.rotation);
            object = std::move(glyph);
        } else {
            auto rect = std::make_unique<WorkspaceRect>(&wide);
            rect->set_rotation(c.rotation);
            object = std::move(rect);
        }
        object->set_rect(c.x, c.y, c.width, c.height);
        object->set_clip(c.clip_x, c.clip_y, c.clip_width, c.clip_height);
        frame();
        atom_bytes(*merger.entry_of(object->helpers()[0])->atom);
        object->set_color(0.3f, 0.6f, 0.9f, 0.5f);
        frame();
        const AtomMerger::Entry* entry = merger.entry_of(object->helpers()[0]);
        ASSERT_NE(entry, nullptr) << c.what;
        const uint32_t first_color =
            expect_own_vertices_moved(*object, *entry, atom_bytes(*entry->atom), wide.render_world_transform(), c.what);
        // Each channel times 255, cut to a whole number: alpha 0.5 gives 127
        // (0x7F), red 0.3 gives 76 (0x4C), green 0.6 153 (0x99), blue 0.9
        // 229 (0xE5).
        EXPECT_EQ(first_color, 0x7F4C99E5u) << c.what;
    }
}

TEST_P(GuiMerger, QuadsRecolouredFrameAfterFrameKeepTheirOwnVerticesMovedByTheWorkspace) {
    // Quads merged together, changed over successive frames: each frame's
    // atom range of every object is compared word for word with the object's
    // own vertices (its producer, workspace units) moved by the screen's
    // world matrix through Matrix4::transform_point, and its first colour
    // word with the colour packed by hand (each channel times 255, cut to a
    // whole number). A hundred more rects and forty more glyphs make atoms
    // of several kilobytes, some fetched in part.
    Workspace wide;
    merge_at_1024_by_768(wide);
    kvl::SimpleTexture page;
    std::vector<std::unique_ptr<kvl_gui::WorkspaceObject>> objects;
    const auto add_rect = [&](float x, float y, float rotation, float clip_width) {
        auto rect = std::make_unique<WorkspaceRect>(&wide);
        rect->set_rect(x, y, 20.1f, 10.9f);
        rect->set_rotation(rotation);
        rect->set_clip(0.0f, 0.0f, clip_width, 768.0f);
        objects.push_back(std::move(rect));
    };
    const auto add_glyph = [&](float x, float y) {
        auto glyph = std::make_unique<kvl_gui::WorkspaceBitmap>(&wide);
        glyph->set_texture(&page);
        glyph->set_rect(x, y, 8.3f, 12.7f);
        glyph->set_texture_rect(0.1f, 0.2f, 1.0f / 16, 1.0f / 3);
        objects.push_back(std::move(glyph));
    };
    add_rect(100.3f, 200.7f, 0.0f, 1024.0f);
    add_rect(300.9f, 20.3f, 0.0f, 1024.0f);
    // Cut by its clip rectangle at x 110, and turned.
    add_rect(100.3f, 400.1f, 0.0f, 110.0f);
    add_rect(500.1f, 300.3f, 0.7f, 1024.0f);
    add_glyph(1000.1f / 3, 700.0f / 7);
    add_glyph(17.7f, 33.3f);
    for (int i = 0; i < 100; ++i)
        add_rect(7.3f * float(i), 3.1f * float(i), 0.0f, 1024.0f);
    for (int i = 0; i < 40; ++i)
        add_glyph(11.9f * float(i), 700.0f - 5.3f * float(i));
    const auto color_all = [&](float r, float g, float b, float a) {
        for (auto& object : objects)
            object->set_color(r, g, b, a);
    };
    // 0.3 76 (0x4C), 0.6 153 (0x99), 0.9 229 (0xE5), 0.5 127 (0x7F),
    // 0.1 25 (0x19), 0.2 51 (0x33).
    const uint32_t first = 0x7F4C99E5u, second = 0x33E5197Fu, white = 0xFFFFFFFFu;
    // The colours expected after each step, by object.
    std::vector<uint32_t> colors(objects.size(), white);
    const auto all = [&](uint32_t color) { colors.assign(objects.size(), color); };
    struct Step {
        const char* what;
        std::function<void()> change;
        // Before the whole fetch, each atom's range of the objects at these
        // places is fetched alone.
        std::vector<size_t> fetched_alone;
    };
    const Step steps[] = {
        {"all coloured", [&] { color_all(0.3f, 0.6f, 0.9f, 0.5f); all(first); }, {}},
        {"all coloured again", [&] { color_all(0.9f, 0.1f, 0.5f, 0.2f); all(second); }, {}},
        {"all coloured, the last first",
         [&] {
             for (size_t o = objects.size(); o-- > 0;)
                 objects[o]->set_color(0.3f, 0.6f, 0.9f, 0.5f);
             all(first);
         },
         {}},
        {"all coloured, some fetched alone", [&] { color_all(0.9f, 0.1f, 0.5f, 0.2f); all(second); }, {7, 120}},
        {"one coloured, twice",
         [&] {
             objects[1]->set_color(0.3f, 0.6f, 0.9f, 0.5f);
             objects[1]->set_color(1, 1, 1, 1);
             colors[1] = white;
         },
         {}},
        {"a colour and a glyph's texture rectangle",
         [&] {
             objects[4]->set_color(0.3f, 0.6f, 0.9f, 0.5f);
             static_cast<kvl_gui::WorkspaceBitmap&>(*objects[4]).set_texture_rect(0.5f, 0.5f, 0.25f, 0.25f);
             colors[4] = first;
         },
         {}},
        {"all coloured, one given a texture rectangle among them",
         [&] {
             for (size_t o = 0; o < objects.size(); ++o) {
                 objects[o]->set_color(1, 1, 1, 1);
                 if (o == 130)
                     static_cast<kvl_gui::WorkspaceBitmap&>(*objects[o]).set_texture_rect(0.25f, 0.5f, 0.25f, 0.25f);
             }
             all(white);
         },
         {}},
        // Threaded, the first texture rectangles wait on the render side
        // when the later changes come: one folds into its waiting event, the
        // other joins the queue behind them.
        {"texture rectangles, a sync, a texture rectangle and colours",
         [&] {
             auto& glyph = static_cast<kvl_gui::WorkspaceBitmap&>(*objects[5]);
             glyph.set_texture_rect(0.125f, 0.25f, 0.5f, 0.5f);
             static_cast<kvl_gui::WorkspaceBitmap&>(*objects[110]).set_texture_rect(0.0f, 0.5f, 0.5f, 0.5f);
             mode.sync();
             glyph.set_texture_rect(0.75f, 0.125f, 0.125f, 0.25f);
             glyph.set_color(0.3f, 0.6f, 0.9f, 0.5f);
             static_cast<kvl_gui::WorkspaceBitmap&>(*objects[120]).set_texture_rect(0.5f, 0.0f, 0.25f, 0.5f);
             objects[0]->set_color(0.3f, 0.6f, 0.9f, 0.5f);
             colors[5] = colors[0] = first;
         },
         {}},
        {"the screen moved, then all coloured",
         [&] {
             wide.set_screen(1024, 768, 37, 11, 1024, 768, 1024, 768);
             wide.update_world_transform();
             color_all(0.3f, 0.6f, 0.9f, 0.5f);
             all(first);
         },
         {}},
        {"all coloured after the move", [&] { color_all(1, 1, 1, 1); all(white); }, {}},
        {"one moved, then all coloured",
         [&] {
             objects[0]->set_rect(640.7f, 10.1f, 20.1f, 10.9f);
             color_all(0.9f, 0.1f, 0.5f, 0.2f);
             all(second);
         },
         {}},
        {"one gone, one made, the rest coloured",
         [&] {
             objects.erase(objects.begin() + 1);
             color_all(0.3f, 0.6f, 0.9f, 0.5f);
             add_glyph(90.9f, 70.7f);
             all(first);
             colors.back() = white;
         },
         {}},
        {"all coloured after the layout", [&] { color_all(0.9f, 0.1f, 0.5f, 0.2f); all(second); }, {}},
    };
    frame();
    for (auto& object : objects)
        atom_bytes(*merger.entry_of(object->helpers()[0])->atom);
    for (const Step& step : steps) {
        step.change();
        frame();
        ASSERT_EQ(objects.size(), colors.size()) << step.what;
        const auto range_of = [&](kvl_gui::WorkspaceObject& object) {
            const AtomMerger::Entry* entry = merger.entry_of(object.helpers()[0]);
            const size_t size = kvl_gui::gui_vertex_size(object.uv_channels());
            std::vector<uint8_t> bytes(6 * size);
            entry->atom->produce(bytes.data(), entry->first, 6);
            return bytes;
        };
        std::vector<std::vector<uint8_t>> alone;
        for (size_t o : step.fetched_alone)
            alone.push_back(range_of(*objects[o]));
        // The device's fetch of the frame, atom by atom.
        std::map<const AtomMerger::Atom*, std::vector<uint8_t>> fetched;
        for (auto& object : objects) {
            AtomMerger::Atom* atom = merger.entry_of(object->helpers()[0])->atom;
            if (!fetched.count(atom))
                fetched[atom] = atom_bytes(*atom);
        }
        for (size_t o = 0; o < objects.size(); ++o) {
            kvl_gui::WorkspaceObject& object = *objects[o];
            const AtomMerger::Entry* entry = merger.entry_of(object.helpers()[0]);
            ASSERT_NE(entry, nullptr) << step.what << " " << o;
            const std::string where = std::string(step.what) + " " + std::to_string(o);
            const uint32_t first_color = expect_own_vertices_moved(object, *entry, fetched[entry->atom],
                                                                   wide.render_world_transform(), where);
            // Corner 0, the first vertex, lies inside every clip rectangle
            // here; a cut corner's colour is interpolated through 0..1 and
            // back, which may lose a step.
            EXPECT_EQ(first_color, colors[o]) << where;
        }
        for (size_t k = 0; k < step.fetched_alone.size(); ++k) {
            kvl_gui::WorkspaceObject& object = *objects[step.fetched_alone[k]];
            const AtomMerger::Entry* entry = merger.entry_of(object.helpers()[0]);
            const size_t size = kvl_gui::gui_vertex_size(object.uv_channels());
            const std::vector<uint8_t>& merged = fetched[entry->atom];
            EXPECT_EQ(alone[k], std::vector<uint8_t>(merged.begin() + ptrdiff_t(entry->first * size),
                                                     merged.begin() + ptrdiff_t((entry->first + 6) * size)))
                << step.what << " " << step.fetched_alone[k];
        }
    }
    objects.clear();
}

TEST_P(GuiMerger, AnObjectMadeWhereAnotherWasRemovedInTheSameFrameHasItsOwnEntry) {
    // Rects 10 wide at x 0 and 20; the corner 2 of each (its second
    // vertex) at 0.02 x - 1.01 in clip space. Each step removes one object
    // and makes another in the same frame, which takes the place the
    // removed one gave back.
    auto first = std::make_unique<WorkspaceRect>(&screen);
    first->set_rect(0, 0, 10, 10);
    WorkspaceRect second(&screen);
    second.set_rect(20, 0, 10, 10);
    frame();
    std::unique_ptr<WorkspaceRect> made;
    const auto make_at = [&](float x) {
        auto rect = std::make_unique<WorkspaceRect>(&screen);
        rect->set_rect(x, 0, 10, 10);
        return rect;
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        // Corner 2's x of each quad in the atom, in joining order.
        std::vector<float> xs;
        float made_min_x;
        uint32_t made_color;
    };
    const Step steps[] = {
        {"the first removed, one made at 40",
         [&] {
             first.reset();
             made = make_at(40);
         },
         {-0.61f, -0.21f}, -0.21f, 0xFFFFFFFFu},
        // Threaded, the colour waits on the render side when its object goes.
        {"the made one recoloured, a sync, then removed and one made at 60",
         [&] {
             made->set_color(1, 0, 0, 1);
             mode.sync();
             made.reset();
             made = make_at(60);
             made->set_color(0, 1, 0, 1);
         },
         {-0.61f, 0.19f}, 0.19f, 0xFF00FF00u},
        {"the made one hidden and shown again, recoloured",
         [&] {
             made->helpers()[0]->set_merged(false);
             made->helpers()[0]->set_merged(true);
             made->set_color(0, 0, 1, 1);
         },
         {-0.61f, 0.19f}, 0.19f, 0xFF0000FFu},
    };
    for (const Step& step : steps) {
        step.change();
        frame();
        EXPECT_EQ(merger.entry_count(), 2u) << step.what;
        ASSERT_EQ(merger.atoms().size(), 1u) << step.what;
        ASSERT_EQ(merger.atoms()[0]->triangles(), 4u) << step.what;
        const auto vertices = kvl_gui_test::parse_vertices(atom_bytes(*merger.atoms()[0]).data(), 12, 0);
        EXPECT_NEAR(vertices[1].x, step.xs[0], 1e-5f) << step.what;
        EXPECT_NEAR(vertices[7].x, step.xs[1], 1e-5f) << step.what;
        EXPECT_EQ(vertices[1].color, 0xFFFFFFFFu) << step.what;
        EXPECT_EQ(vertices[7].color, step.made_color) << step.what;
        const AtomMerger::Entry* entry = merger.entry_of(made->helpers()[0]);
        ASSERT_NE(entry, nullptr) << step.what;
        EXPECT_NEAR(entry->bounds.min.x, step.made_min_x, 1e-5f) << step.what;
        EXPECT_EQ(merger.entry_of(second.helpers()[0])->atom, entry->atom) << step.what;
    }
}

TEST_P(GuiMerger, AColourChangeUnderAnotherTemplateDatabaseTakesItsTemplate) {
    kvl_gui_test::Templates first, second;
    second.current_generation = 2;
    kvl_gui_test::TemplatesScope scope(first);
    WorkspaceRect rect(&screen);
    frame();
    EXPECT_EQ(merger.entry_of(rect.helpers()[0])->key.render_template, first.find(kvl::idstring("VertexColor")));
    kvl::model_render_context().templates = &second;
    rect.set_color(1, 0, 0, 1);
    frame();
    EXPECT_EQ(merger.entry_of(rect.helpers()[0])->key.render_template, second.find(kvl::idstring("VertexColor")));
}

TEST_P(GuiMerger, ThreadedTheRenderCopiesChangeOnlyAtTheFreeze) {
    WorkspaceRect rect(&screen);
    rect.set_rect(0, 0, 10, 10);
    frame();
    const float before = merger.entry_of(rect.helpers()[0])->bounds.max.x;
    rect.set_rect(0, 0, 50, 10);
    // The render side runs before the sync point.
    merger.update(device);
    const float seen = merger.entry_of(rect.helpers()[0])->bounds.max.x;
    if (mode.threaded())
        EXPECT_EQ(seen, before);
    else
        EXPECT_GT(seen, before);
    frame();
    EXPECT_GT(merger.entry_of(rect.helpers()[0])->bounds.max.x, before);
}

TEST_P(GuiMerger, AFetchBeforeTheMergerHeardOfAGrownCountFailsWithoutWritingPastTheAtom) {
    WorkspacePolygon polygon(&screen);
    merger_fill_polygon(polygon, 2);
    frame();
    ASSERT_EQ(merger.atoms().size(), 1u);
    AtomMerger::Atom& atom = *merger.atoms()[0];
    merger_fill_polygon(polygon, 3);
    // The device fetches before the update: unthreaded the render side
    // already reads the grown list, threaded it still reads the frozen one.
    std::vector<uint8_t> bytes(2 * 3 * 16 + 64, kvl_gui_test::GUARD);
    const std::string error = kvl_test::error_of([&] { atom.produce(bytes.data(), 0, 6); });
    if (mode.threaded())
        EXPECT_EQ(error, "");
    else
        EXPECT_NE(error.find("buffer overwrite/underwrite"), std::string::npos) << error;
    for (size_t i = 2 * 3 * 16; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], kvl_gui_test::GUARD) << i;
    frame();
    EXPECT_EQ(merger.atoms()[0]->triangles(), 3u);
    EXPECT_EQ(atom_bytes(*merger.atoms()[0]).size(), 3u * 3 * 16);
}

TEST_P(GuiMerger, AnObjectHandedToDeferredDeletionLeavesTheMergerWhenItsHalfIsEmptied) {
    kvl::GarbageQueue& garbage = kvl::GarbageCollector::instance()->main_half();
    garbage.clear();
    auto* going = new WorkspaceRect(&screen);
    WorkspaceRect staying(&screen);
    frame();
    ASSERT_EQ(merger.entry_count(), 2u);
    kvl::deferred_delete(going);
    frame();
    EXPECT_EQ(merger.entry_count(), 2u);
    garbage.clear();
    frame();
    EXPECT_EQ(merger.entry_count(), 1u);
    ASSERT_EQ(merger.atoms().size(), 1u);
    EXPECT_EQ(merger.atoms()[0]->triangles(), 2u);
    EXPECT_NE(merger.entry_of(staying.helpers()[0]), nullptr);
}

// A removal reaches the render side after its object, and here its
// workspace, are gone; the one merged atom they shared with a live screen
// object must drop them without reading either, and a rect made in their
// place the same frame (often at a freed address) joins anew.
TEST_P(GuiMerger, ObjectsDeletedWithTheirWorkspaceLeaveTheAtomWithoutBeingRead) {
    auto* side = new Workspace;
    side->set_merger(&merger);
    side->set_screen(100, 100, 0, 0, 100, 100, 100, 100);
    side->update_world_transform();
    auto* first = new WorkspaceRect(side);
    auto* second = new WorkspacePolygon(side);
    merger_fill_polygon(*second, 3);
    WorkspaceRect staying(&screen);
    staying.set_rect(0, 0, 10, 10);
    frame();
    ASSERT_EQ(merger.entry_count(), 3u);
    ASSERT_EQ(merger.atoms().size(), 1u);
    EXPECT_EQ(merger.atoms()[0]->triangles(), 2u + 3u + 2u);
    delete first;
    delete second;
    delete side;
    auto made = std::make_unique<WorkspaceRect>(&screen);
    made->set_rect(20, 20, 10, 10);
    frame();
    EXPECT_EQ(merger.entry_count(), 2u);
    ASSERT_EQ(merger.atoms().size(), 1u);
    EXPECT_EQ(merger.atoms()[0]->triangles(), 4u);
    EXPECT_NE(merger.entry_of(made->helpers()[0]), nullptr);
    EXPECT_NE(merger.entry_of(staying.helpers()[0]), nullptr);
    // Two rects of two triangles, three vertices each, 16 bytes a vertex.
    EXPECT_EQ(atom_bytes(*merger.atoms()[0]).size(), 2u * 2 * 3 * 16);
}

TEST_P(GuiMerger, AtomsOutsideTheFrustumAreNotDrawn) {
    kvl::RenderingEnvironment environment(false);
    kvl::Camera camera;
    camera.set_world_transform(Matrix4::identity());
    camera.apply_controllers();
    environment.camera = &camera;
    Workspace ahead, behind;
    Matrix4 placed = Matrix4::identity();
    placed.set_row(3, {0, 200, 0});
    ahead.set_world(10, 10, placed);
    placed.set_row(3, {0, -200, 0});
    behind.set_world(10, 10, placed);
    for (Workspace* w : {&ahead, &behind}) {
        w->set_merger(&merger);
        w->update_world_transform();
    }
    WorkspaceRect seen(&ahead), unseen(&behind);
    seen.set_rect(0, 0, 5, 5);
    unseen.set_rect(0, 0, 5, 5);
    frame();
    EXPECT_EQ(merger.atoms().size(), 2u);
    ASSERT_EQ(device.submissions.size(), 1u);
    EXPECT_EQ(device.submissions[0].atom.geometry.at(0), merger.entry_of(seen.helpers()[0])->atom);
    environment.camera = nullptr;
}

TEST_P(GuiMerger, TheStatisticsLineIsWrittenOnlyWhileTheOutputIsShown) {
    kvl::Korvel engine;
    WorkspaceRect a(&screen), b(&screen), c(&screen);
    frame();
    engine.debug_outputs.collect();
    EXPECT_EQ(engine.debug_outputs.displayed_text("atommerger"), "");
    engine.debug_outputs.set_shown("atommerger", true);
    frame();
    engine.debug_outputs.collect();
    EXPECT_EQ(engine.debug_outputs.displayed_text("atommerger"), "Merged 3 -> 1 (6 tris)\n");
}

TEST_P(GuiMerger, APartsOwnVersionMovesOnlyWhileItIsNotMergedAndAsItLeaves) {
    // A merged part reaches the device through its atom; its own vertices
    // are fetched only while it is out of the merger, so its version must
    // move as it leaves and with every change while it is out.
    WorkspaceRect rect(&screen);
    rect.set_rect(0, 0, 10, 10);
    frame();
    kvl_gui::DrawHelper* helper = rect.helpers()[0];
    struct Step {
        const char* what;
        std::function<void()> change;
        bool moves;
        // The colour of the atom's first vertex after the frame, with the
        // part merged; 0 while it is out.
        uint32_t merged_color;
    };
    const Step steps[] = {
        {"recoloured while merged", [&] { rect.set_color(1, 0, 0, 1); }, false, 0xFFFF0000u},
        {"moved while merged", [&] { rect.set_rect(1, 0, 10, 10); }, false, 0xFFFF0000u},
        {"hidden", [&] { helper->set_merged(false); }, true, 0},
        {"recoloured while hidden", [&] { rect.set_color(0, 1, 0, 1); }, true, 0},
        {"shown again", [&] { helper->set_merged(true); }, false, 0xFF00FF00u},
        {"recoloured once shown", [&] { rect.set_color(0, 0, 1, 1); }, false, 0xFF0000FFu},
    };
    for (const Step& step : steps) {
        const uint32_t before = helper->version();
        step.change();
        frame();
        EXPECT_EQ(helper->version() != before, step.moves) << step.what;
        if (step.merged_color == 0) {
            EXPECT_EQ(merger.entry_of(helper), nullptr) << step.what;
            continue;
        }
        ASSERT_EQ(merger.atoms().size(), 1u) << step.what;
        const auto vertices = kvl_gui_test::parse_vertices(atom_bytes(*merger.atoms()[0]).data(), 6, 0);
        EXPECT_EQ(vertices[0].color, step.merged_color) << step.what;
    }
}

TEST_P(GuiMerger, DirectDrawingSubmitsThePartUnlessCulledOrEmpty) {
    Workspace plain;
    plain.set_screen(10, 10, 0, 0, 10, 10, 10, 10);
    plain.update_world_transform();
    kvl_gui_test::Templates templates;
    kvl_gui_test::TemplatesScope scope(templates);
    WorkspaceRect rect(&plain);
    rect.set_layer(2);
    kvl_gui::WorkspacePolyline line(&plain);
    mode.sync();
    rect.draw(device);
    line.draw(device);
    ASSERT_EQ(device.submissions.size(), 1u);
    const kvl::RenderAtom& atom = device.submissions[0].atom;
    EXPECT_EQ(atom.primitive_count, 2u);
    EXPECT_EQ(atom.sort_depth, -2.0f);
    EXPECT_EQ(atom.primitive_kind, 3u);
    EXPECT_EQ(atom.instance_key, kvl::idstring("WorkspaceRect"));
    ASSERT_NE(atom.render_template, nullptr);
    EXPECT_EQ(atom.render_template->name(), kvl::idstring("VertexColor"));
    EXPECT_EQ(atom.parameters, rect.shader_parameters(0));
}

INSTANTIATE_TEST_SUITE_P(Modes, GuiMerger, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Threaded" : "Unthreaded";
                         });

} // namespace
