#pragma once
// Instanced drawing on llvmpipe: a square mesh in clip space, models over it,
// instance structs and an instance group, with the pixel checks both the
// calling-thread and the render-thread tests make.
#include "../device/d3d_frame_drawing_fixture.h"

#include "korvelx/render/atombatcher.h"
#include "korvelx/geometry/geometry.h"
#include "korvelx/materials/material.h"
#include "korvelx/scene/model.h"
#include "korvelx/scene/model_render_context.h"
#include "korvelx/render/modelinstance.h"
#include "korvelx/render/modelinstance_group.h"
#include "korvelx/objects/object_database.h"
#include "korvelx/geometry/pass_through_gp.h"
#include "korvelx/geometry/topology.h"
#include "korvelx/geometry/topology_ip.h"
#include "korvelx/geometry/vertex_stream.h"

#include <cmath>
#include <cstring>

namespace kvl::wd3d::testing {

constexpr int copies_width = 64, copies_height = 48;
// The back buffer keeps no alpha of its own: cleared pixels read back as zero.
constexpr uint32_t copies_clear = 0x00000000;

// Each instance reads its world matrix by the instance index; its colour comes
// from its own translation, so a copy drawn with another's matrix shows it.
inline const char* const copies_instanced_vertex = R"(#version 330 core
in vec3 in_POSITION0;
in float in_POSITION1;
uniform mat4 ref_world_tm[2];
out vec4 colour;
void main() {
    mat4 world = ref_world_tm[int(in_POSITION1 + 0.5)];
    gl_Position = world * vec4(in_POSITION0, 1.0);
    colour = vec4(0.5 + 0.5 * world[3].x, 0.5 - 0.5 * world[3].x, 0.25, 1.0);
}
)";

inline const char* const copies_colour_pixel = R"(#version 330 core
in vec4 colour;
void main() { out_COLOR0 = colour; }
)";

inline constexpr const char* copies_structs = R"(<instance_structs>
  <instance_struct name="pair" instances_per_batch="2">
    <variable type="world_tm" name="world_tm"/>
  </instance_struct>
</instance_structs>)";

struct CopiesTemplates : ModelTemplateSource {
    RenderTemplate* find(idstring name) override {
        for (RenderTemplate* t : known)
            if (t->name() == name)
                return t;
        return nullptr;
    }
    uint32_t generation() const override { return 1; }
    const std::vector<idstring>& technique_names() const override { return techniques; }
    std::vector<RenderTemplate*> known;
    std::vector<idstring> techniques{"default"};
};

// The instanced colour of a copy at clip x, as the vertex code computes it.
inline uint32_t copies_instanced_colour(float x) {
    const auto byte = [](float v) { return uint32_t(std::lround(v * 255.0f)); };
    return 0xFF000000u | byte(0.5f + 0.5f * x) << 16 | byte(0.5f - 0.5f * x) << 8 | byte(0.25f);
}

inline int copies_column(float x) { return int((x + 1.0f) * 0.5f * copies_width); }

inline Matrix4 copies_at(float x, float y) {
    Matrix4 m = Matrix4::identity();
    m.set_row(3, {x, y, 0});
    return m;
}

class InstancedCopiesFixture : public FrameDrawingTest {
protected:
    void SetUp() override {}
    // The device, its layers and the square mesh (on the thread that draws).
    void open_scene() {
        start(false);
        device->state_shadow().set_render_state(d3d9::D3DRS_CULLMODE, d3d9::D3DCULL_NONE);
        reset_atom_mergers();
        register_atom_merger("default", &never_merge_atoms);
        model_render_context() = {nullptr, 0, &model_templates};
        layers[0].clear_flags = CLEAR_TARGET;

        // A square 0.1 across each way round the origin, in clip space.
        geometry = std::make_unique<Geometry>(ChannelList{{CT_FLOAT3, CK_POSITION}}, 4);
        const auto positions = vertexstream(*geometry).find_channel(CK_POSITION);
        const float corners[4][3] = {{-0.1f, -0.1f, 0.5f}, {0.1f, -0.1f, 0.5f}, {0.1f, 0.1f, 0.5f}, {-0.1f, 0.1f, 0.5f}};
        for (uint32_t v = 0; v < 4; ++v)
            std::memcpy(positions.element(v), corners[v], sizeof corners[v]);
        topology = std::make_unique<Topology>(TRIANGLE_LIST, std::vector<uint16_t>{0, 1, 2, 2, 3, 0},
                                              std::vector<uint8_t>{});
        mesh_producer.set_geometry(geometry.get());
        // Batchers are filed by the database that holds the mesh.
        mesh_producer.set_database(&mesh_database);
        mesh_indices.set_topology(topology.get());
    }
    void TearDown() override {
        release_scene_objects();
        FrameDrawingTest::TearDown();
    }
    // Instances and batchers release their device copies before the device goes.
    void release_scene_objects() {
        group.reset();
        instances.clear();
        manager.reset();
        models.clear();
        model_render_context() = {};
        reset_atom_mergers();
    }

    // The flat green shader and its template for the group's material "Leaves".
    void prepare_group_material() {
        load_shader("flat_group", {"solid"}, "0.0, 1.0, 0.0, 1.0");
        model_templates.known.push_back(&make_template("Leaves", "flat_group"));
        leaves.set_render_template_name("Leaves");
    }
    // Three copies apart from each other.
    static std::vector<Matrix4> group_matrices() {
        return {copies_at(-0.6f, 0.5f), copies_at(0.0f, -0.5f), copies_at(0.6f, 0.0f)};
    }
    std::vector<uint32_t> draw_group_frame() {
        device->begin_scene();
        group->render(*device);
        device->render_layers();
        return back_buffer_pixels();
    }
    // Each copy's centre green, the clear colour beside it and where no copy stands.
    static void expect_group_copies(const std::vector<uint32_t>& pixels, const std::vector<Matrix4>& matrices) {
        constexpr uint32_t green = 0xFF00FF00;
        const auto row = [](float y) { return int((1.0f - y) * 0.5f * copies_height); };
        for (const Matrix4& m : matrices) {
            const Vector3 t = m.translation();
            EXPECT_TRUE(shader_near_colour(at(pixels, copies_column(t.x), row(t.y)), green)) << t.x << ", " << t.y;
            EXPECT_TRUE(shader_near_colour(at(pixels, copies_column(t.x) + 6, row(t.y)), copies_clear)) << t.x;
        }
        const struct {
            float x, y;
        } empty[] = {{-0.6f, -0.5f}, {0.0f, 0.5f}, {0.6f, 0.5f}, {0.0f, 0.0f}, {-0.6f, 0.0f}};
        for (const auto& e : empty)
            EXPECT_TRUE(shader_near_colour(at(pixels, copies_column(e.x), row(e.y)), copies_clear))
                << e.x << ", " << e.y;
    }

    void load_colour_shader(const std::string& shader, const char* vertex_code) {
        kvl_test::ShaderLibraryFile file;
        kvl_test::ShaderPassRecord pass;
        pass.vertex_code = vertex_code;
        pass.pixel_code = copies_colour_pixel;
        kvl_test::ShaderRecord record;
        record.techniques.push_back({"solid", {file.add_pass(pass)}});
        file.add_entry(shader, file.add_shader(record));
        write_library("lib_" + shader, file);
        manager_of_shaders().load_library("lib_" + shader);
        ASSERT_NE(mapped_shader(shader), nullptr);
    }
    wd3d::D3DShaderManager& manager_of_shaders() { return device->shader_manager(); }

    Model& square_model(Material& material) {
        RenderAtom atom;
        atom.primitive_kind = TRIANGLE_LIST;
        atom.geometry = {&mesh_producer};
        atom.indices = &mesh_indices;
        atom.primitive_count = 2;
        atom.vertex_count = 4;
        auto& model = models.emplace_back(std::make_unique<Model>());
        model->set_name("square");
        model->set_atoms({atom}, {&material});
        model->apply_materials();
        return *model;
    }

    static uint32_t at(const std::vector<uint32_t>& pixels, int x, int y) {
        return pixels[size_t(y) * copies_width + size_t(x)];
    }

    CopiesTemplates model_templates;
    ObjectDatabase mesh_database;
    std::unique_ptr<Geometry> geometry;
    std::unique_ptr<Topology> topology;
    PassThroughGP mesh_producer;
    TopologyIP mesh_indices;
    Material stone, leaves;
    std::unique_ptr<ModelInstanceGroup> group;
    std::vector<std::unique_ptr<Model>> models;
    std::unique_ptr<atombatcher::AtomBatcherManager> manager;
    std::vector<std::unique_ptr<atombatcher::ModelInstance>> instances;
};

} // namespace kvl::wd3d::testing
