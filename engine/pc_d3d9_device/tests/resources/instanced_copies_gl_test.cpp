// Instanced drawing on llvmpipe: model instances batched two to a draw, and an
// instance group's copies, land where their matrices put them, with the
// clear colour between them.
#include "instanced_copies_fixture.h"

namespace {

using namespace kvl;
using kvl::atombatcher::AtomBatcherManager;
using kvl::atombatcher::ModelInstance;
using kvl::wd3d::testing::copies_clear;
using kvl::wd3d::testing::copies_column;
using kvl::wd3d::testing::copies_height;
using kvl::wd3d::testing::copies_instanced_colour;
using kvl::wd3d::testing::copies_instanced_vertex;
using kvl::wd3d::testing::copies_structs;
using kvl::wd3d::testing::shader_near_colour;

class InstancedCopiesTest : public kvl::wd3d::testing::InstancedCopiesFixture {
protected:
    void SetUp() override { open_scene(); }
};

TEST_F(InstancedCopiesTest, FiveInstancesTwoToABatchDrawFiveCopiesWhereTheirMatricesPutThem) {
    load_colour_shader("instanced", copies_instanced_vertex);
    model_templates.known.push_back(&make_template("Instanced", "instanced"));
    stone.set_name("stone");
    stone.set_render_template_name("Instanced");
    Model& square = square_model(stone);
    manager = std::make_unique<AtomBatcherManager>();
    manager->read_instance_structs(copies_structs);

    const float xs[5] = {-0.8f, -0.4f, 0.0f, 0.4f, 0.8f};
    for (float x : xs) {
        auto& instance = instances.emplace_back(std::make_unique<ModelInstance>(square, idstring("pair"), idstring()));
        instance->set_local_position({x, 0, 0});
        instance->update_world_transform();
    }
    // Two frames: the second reuses the batches and instance buffers of the first.
    for (int frame = 0; frame < 2; ++frame) {
        device->begin_scene();
        for (auto& instance : instances)
            instance->render(*device);
        manager->render(*device);
        device->render_layers();
        const std::vector<uint32_t> pixels = back_buffer_pixels();
        const int row = copies_height / 2;
        for (float x : xs)
            EXPECT_TRUE(shader_near_colour(at(pixels, copies_column(x), row), copies_instanced_colour(x)))
                << "copy at " << x << ", frame " << frame;
        for (float between : {-0.6f, -0.2f, 0.2f, 0.6f})
            EXPECT_TRUE(shader_near_colour(at(pixels, copies_column(between), row), copies_clear))
                << "between at " << between << ", frame " << frame;
        EXPECT_TRUE(shader_near_colour(at(pixels, copies_column(0.0f), 4), copies_clear)) << "above, frame " << frame;
    }
}

TEST_F(InstancedCopiesTest, AnInstanceGroupDrawsItsCopiesAtTheirMatrices) {
    prepare_group_material();
    group = std::make_unique<ModelInstanceGroup>(square_model(leaves), false);
    std::vector<Matrix4> matrices = group_matrices();
    group->add_matrix_list(&matrices);
    expect_group_copies(draw_group_frame(), matrices);
}

} // namespace
