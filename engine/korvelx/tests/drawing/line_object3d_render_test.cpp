#include "korvelx/drawing/line_object3d.h"
#include "korvelx/scene/model_render_context.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/materials/render_template.h"

#include "recording_render_device.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

using kvl::LineObject3D;
using kvl::LineVertex;

// Answers one template for "LineObject" and counts the look-ups; the test
// sets the generation.
class LineTemplates : public kvl::ModelTemplateSource {
public:
    kvl::RenderTemplate* find(kvl::idstring name) override {
        ++lookups;
        return name == kvl::idstring("LineObject") ? &line_template : nullptr;
    }
    uint32_t generation() const override { return current; }
    const std::vector<kvl::idstring>& technique_names() const override { return names; }

    kvl::RenderTemplate line_template;
    uint32_t current = 1;
    int lookups = 0;
    std::vector<kvl::idstring> names;
};

class LineObjectRender : public ::testing::Test {
protected:
    void SetUp() override { kvl::model_render_context().templates = &templates; }
    void TearDown() override { kvl::model_render_context().templates = nullptr; }

    static void add_lines(LineObject3D& lines, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            lines.add_line({float(i), 0, 0}, {float(i), 1, 0}, i);
    }
    std::vector<uint32_t> submitted_counts() const {
        std::vector<uint32_t> counts;
        for (const auto& submission : device.submissions)
            counts.push_back(submission.atom.primitive_count);
        return counts;
    }

    LineTemplates templates;
    kvl_test::RecordingRenderDevice device;
};

TEST_F(LineObjectRender, LinesAreCutIntoAtomsOfThirtyThousand) {
    struct Case {
        uint32_t lines;
        std::vector<uint32_t> counts;
    };
    const Case cases[] = {
        {0, {}},
        {1, {1}},
        {30000, {30000}},
        {60000, {30000, 30000}}, // the empty third atom is not submitted
        {65000, {30000, 30000, 5000}},
    };
    for (const Case& c : cases) {
        device.submissions.clear();
        LineObject3D lines;
        add_lines(lines, c.lines);
        lines.render(device);
        EXPECT_EQ(submitted_counts(), c.counts) << c.lines << " lines";
        for (size_t i = 0; i < device.submissions.size(); ++i)
            EXPECT_EQ(device.submissions[i].atom.first_vertex, 60000u * i) << c.lines << " lines, atom " << i;
    }
}

TEST_F(LineObjectRender, AtomsAreUnindexedLineListsOfTheLineTemplate) {
    LineObject3D lines;
    add_lines(lines, 65000);
    lines.render(device);
    ASSERT_EQ(device.submissions.size(), 3u);
    for (const auto& submission : device.submissions) {
        const kvl::RenderAtom& atom = submission.atom;
        EXPECT_FALSE(submission.indexed);
        EXPECT_EQ(atom.atom_word, 3u);
        EXPECT_EQ(atom.primitive_kind, 1u);
        EXPECT_EQ(atom.render_template, &templates.line_template);
        EXPECT_EQ(atom.parameters, &lines.shader_parameters());
        EXPECT_EQ(atom.geometry, (std::vector<kvl::GeometryProducer*>{&lines.producer()}));
        EXPECT_EQ(atom.instance_key, kvl::idstring("LineObject3D"));
        EXPECT_EQ(atom.indices, nullptr);
    }
    // The producer serves the whole list; the second atom starts at line 30,000.
    kvl::ChannelList channels;
    uint32_t vertices = 0;
    lines.producer().describe(channels, vertices);
    EXPECT_EQ(vertices, 130000u);
    LineVertex first_of_second{};
    lines.producer().produce(&first_of_second, device.submissions[1].atom.first_vertex, 1);
    EXPECT_EQ(first_of_second.color, 30000u);
    EXPECT_EQ(first_of_second.x, 30000.0f);
}

TEST_F(LineObjectRender, TheTemplateIsLookedUpAgainOnlyWhenTheGenerationMoves) {
    LineObject3D lines;
    add_lines(lines, 10);
    lines.render(device);
    lines.render(device);
    EXPECT_EQ(templates.lookups, 1);
    // Atoms added later take the template found before.
    add_lines(lines, 40000);
    lines.render(device);
    EXPECT_EQ(templates.lookups, 1);
    EXPECT_EQ(device.submissions.back().atom.render_template, &templates.line_template);
    templates.current = 2;
    lines.render(device);
    EXPECT_EQ(templates.lookups, 2);
    EXPECT_EQ(lines.template_version(), 2u);
}

TEST_F(LineObjectRender, WithoutThreadedRenderingTheRenderingThreadDrawsItsOwnList) {
    LineObject3D lines;
    std::thread([&] { lines.add_line({0, 0, 0}, {1, 0, 0}, 7); }).join();
    lines.render(device);
    EXPECT_TRUE(device.submissions.empty()) << "this thread has added no lines";
    add_lines(lines, 2);
    lines.render(device);
    EXPECT_EQ(submitted_counts(), (std::vector<uint32_t>{2}));
}

TEST_F(LineObjectRender, AQueuedClearKeepsTheFramesLinesUntilTheNextSynchronisation) {
    kvl::RenderStateFreezer freezer(true);
    LineObject3D lines;
    EXPECT_TRUE(lines.in_static_queue()) << "frozen at every synchronisation";
    add_lines(lines, 3);
    freezer.freeze(true);
    lines.clear();
    lines.render(device);
    EXPECT_EQ(submitted_counts(), (std::vector<uint32_t>{3})) << "the clear waits for the synchronisation";
    add_lines(lines, 2);
    freezer.freeze(true);
    device.submissions.clear();
    lines.render(device);
    EXPECT_EQ(submitted_counts(), (std::vector<uint32_t>{5})) << "the frame's lines stay on screen";
    freezer.freeze(true);
    device.submissions.clear();
    lines.render(device);
    EXPECT_TRUE(device.submissions.empty()) << "the lists were emptied at the clearing synchronisation";
}

TEST(LineObject, ADisabledObjectIgnoresLinesAndKeepsItsRenderList) {
    kvl::RenderStateFreezer freezer(true);
    LineObject3D lines;
    lines.add_line({0, 0, 0}, {1, 0, 0}, 1);
    freezer.freeze(true);
    lines.set_enabled(false);
    lines.add_line({0, 0, 0}, {1, 0, 0}, 2);
    lines.add_circle({0, 0, 0}, 1.0f, 8, 2, {0, 0, 1});
    EXPECT_EQ(lines.thread_lines().front().vertices.size(), 2u);
    lines.clear();
    freezer.freeze(true);
    EXPECT_EQ(lines.render_list().size(), 2u) << "a disabled object hands nothing new to the render side";
    lines.set_enabled(true);
    lines.add_line({0, 0, 0}, {1, 0, 0}, 3);
    freezer.freeze(true);
    ASSERT_EQ(lines.render_list().size(), 2u);
    EXPECT_EQ(lines.render_list()[0].color, 3u);
}

TEST(LineObject, AThreadListTakesLinesWhileItHoldsAtMostTwoMillionVertices) {
    LineObject3D lines;
    for (uint32_t i = 0; i < 1000001; ++i)
        lines.add_line({0, 0, 0}, {1, 0, 0}, i);
    lines.add_line({0, 0, 0}, {1, 0, 0}, 0xFFFFFFFFu);
    std::vector<LineVertex> drawn = lines.drawn_vertices();
    ASSERT_EQ(drawn.size(), 2000002u);
    EXPECT_EQ(drawn.back().color, 1000000u) << "the line past the cap was dropped";
    // Another thread has its own room.
    std::thread([&] { lines.add_line({0, 0, 0}, {1, 0, 0}, 5); }).join();
    EXPECT_EQ(lines.thread_lines().back().vertices.size(), 2u);
    lines.clear();
    lines.add_line({0, 0, 0}, {1, 0, 0}, 6);
    EXPECT_EQ(lines.drawn_vertices().size(), 2u);
}

} // namespace
