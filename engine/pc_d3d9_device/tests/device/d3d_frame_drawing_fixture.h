#pragma once
// Drawing atoms through the device's layers: a device (recording twin or llvmpipe) with
// three layers, shaders of flat colour loaded from the test-side writer, render
// templates that name them, and positions of triangles in clip space.
#include "../resources/d3d_geometry_producers.h"
#include "../shaders/d3d_shader_fixture.h"

#include "pc_d3d9_device/device/d3d_back_buffer_wrapper.h"

#include "korvelx/config/node.h"
#include "korvelx/materials/instance_sp.h"
#include "korvelx/scene/model_render_atom.h"
#include "korvelx/render/render_target.h"
#include "korvelx/materials/render_template.h"

#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

namespace kvl::wd3d::testing {

class FrameDrawingTest : public D3DShaderTest {
protected:
    void SetUp() override {}
    void start(bool record) {
        engine = std::make_unique<Korvel>();
        files = std::make_unique<VirtualFileSystem>(std::make_unique<DiskFileSystem>(folder.path()));
        make_device(record);
        ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
        for (const char* name : {"solid", "glow", "other"}) {
            RenderLayer layer;
            layer.name = idstring(name);
            layers.push_back(layer);
        }
        device->set_layers(&layers);
        if (recording)
            recording->clear_calls();
    }
    void TearDown() override {
        // Atoms and producers go before the device that holds their copies.
        atoms.clear();
        producers.clear();
        index_producers.clear();
        D3DShaderTest::TearDown();
    }

    // Everything the device holds, then the device, released on the calling
    // thread: the one whose context it has (a render thread's, when it drew there).
    void release_device_on_this_thread() {
        atoms.clear();
        producers.clear();
        index_producers.clear();
        templates.clear();
        layers.clear();
        device.reset();
        environment.reset();
        engine.reset();
        files.reset();
    }

    // A shader of the name whose techniques (one per name) each draw one pass of the colour.
    void load_shader(const std::string& shader, std::initializer_list<const char*> techniques,
                     const std::string& rgba = "0.0, 1.0, 0.0, 1.0") {
        kvl_test::ShaderLibraryFile file;
        kvl_test::ShaderRecord record;
        for (const char* technique : techniques) {
            kvl_test::ShaderPassRecord pass;
            pass.vertex_code = shader_quad_vertex_code;
            pass.pixel_code = shader_flat_pixel_code(rgba);
            record.techniques.push_back({technique, {file.add_pass(pass)}});
        }
        file.add_entry(shader, file.add_shader(record));
        write_library("lib_" + shader, file);
        manager().load_library("lib_" + shader);
        ASSERT_NE(mapped_shader(shader), nullptr);
    }

    // A template drawing the shader with technique 0.
    RenderTemplate& make_template(const std::string& name, const std::string& shader, int32_t sort_value = 0) {
        RenderTemplate& made = templates.emplace_back();
        made.set_name(idstring(name.c_str()));
        made.set_sort_value(sort_value);
        const idstring shader_name(shader.c_str());
        made.entries().push_back({shader_name, manager().shader_handles().at(shader_name)});
        return made;
    }

    // Positions (x, y, z per vertex) in clip space.
    TableGeometryProducer& make_positions(const std::vector<float>& positions, uint32_t kind = UPDATE_STATIC) {
        auto& producer = producers.emplace_back(std::make_unique<TableGeometryProducer>(
            ChannelList{{CT_FLOAT3, CK_POSITION}}, uint32_t(positions.size() / 3), kind));
        producer->set_table(positions);
        return *producer;
    }
    TableIndexProducer& make_indices(uint32_t count) {
        return *index_producers.emplace_back(std::make_unique<TableIndexProducer>(count));
    }

    // A triangle-list atom (kept by the fixture: queues hold its address).
    RenderAtom& make_atom(RenderTemplate& with, GeometryProducer& geometry, uint32_t first_vertex = 0,
                          uint32_t triangles = 1) {
        RenderAtom& atom = *atoms.emplace_back(std::make_unique<RenderAtom>());
        atom.primitive_kind = 3;
        atom.render_template = &with;
        atom.geometry = {&geometry};
        atom.first_vertex = first_vertex;
        atom.primitive_count = triangles;
        return atom;
    }

    std::vector<size_t> queue_sizes() const {
        std::vector<size_t> sizes;
        for (const RenderLayer& layer : layers)
            sizes.push_back(layer.queue.size());
        return sizes;
    }

    // A colour target of the size, A8R8G8B8.
    static std::unique_ptr<SimpleRenderTarget> make_target(uint32_t width, uint32_t height) {
        auto target = std::make_unique<SimpleRenderTarget>();
        ImageFormat format;
        format.width = width;
        format.height = height;
        format.pitch = width * 4;
        format.pixel_format = A8R8G8B8;
        target->set_description(format);
        return target;
    }

    RenderLayers layers;
    std::deque<RenderTemplate> templates;
    std::vector<std::unique_ptr<TableGeometryProducer>> producers;
    std::vector<std::unique_ptr<TableIndexProducer>> index_producers;
    std::vector<std::unique_ptr<RenderAtom>> atoms;
};

} // namespace kvl::wd3d::testing
