// Shader libraries on llvmpipe: names, the merged shader map and the render templates
// that follow it, failures of files and shaders, and Direct3D shaders shared by code.
#include "d3d_shader_fixture.h"

#include "korvelx/utility/log.h"

#include <stdexcept>

namespace {

using namespace d3d9;
using kvl::idstring;
using kvl::wd3d::D3DShader;
using kvl::wd3d::D3DShaderManager;
using kvl::wd3d::testing::D3DShaderTest;
using kvl::wd3d::testing::shader_flat_pixel_code;
using kvl::wd3d::testing::shader_quad_vertex_code;
using kvl_test::ShaderLibraryFile;
using kvl_test::ShaderPassRecord;
using kvl::wd3d::testing::blue;
using kvl::wd3d::testing::green;
using kvl::wd3d::testing::red;

const std::string red_code = shader_flat_pixel_code("1.0, 0.0, 0.0, 1.0");
const std::string green_code = shader_flat_pixel_code("0.0, 1.0, 0.0, 1.0");
const std::string blue_code = shader_flat_pixel_code("0.0, 0.0, 1.0, 1.0");

int lines_of(const kvl::LogCapture& log, const std::string& channel, const std::string& text = "") {
    int count = 0;
    for (const auto& line : log.lines())
        count += line.channel == channel && line.text.find(text) != std::string::npos;
    return count;
}

class ShaderLibraryTest : public D3DShaderTest {};

TEST_F(ShaderLibraryTest, NamesNormaliseToOneLibrary) {
    ShaderLibraryFile file;
    file.add_simple_shader("s", shader_quad_vertex_code, red_code);
    write_library("shaders/win32/lib", file);
    kvl::LogCapture log;
    manager().load_library("shaders/win32/lib");
    EXPECT_TRUE(log.contains("INF", "[D3D:ShaderManager]loading shader file: \\shaders\\win32\\lib"));
    ASSERT_EQ(manager().libraries().count("\\shaders\\win32\\lib"), 1u);
    for (const char* same : {"\\shaders\\win32\\lib", "/shaders//win32/lib/", "shaders\\win32\\\\lib"}) {
        log.clear();
        manager().load_library(same);
        EXPECT_TRUE(log.contains("INF", "[D3D:ShaderManager] Shader library: \\shaders\\win32\\lib already loaded."))
            << same;
    }
    EXPECT_EQ(manager().libraries().size(), 1u);
    EXPECT_EQ(manager().load_order().size(), 1u);
    // Names compare as bytes: another case is another library.
    log.clear();
    manager().load_library("Shaders/Win32/Lib");
    EXPECT_FALSE(log.contains("INF", "already loaded"));

    manager().unload_library("shaders\\win32\\lib\\");
    EXPECT_EQ(manager().libraries().count("\\shaders\\win32\\lib"), 0u);
}

TEST_F(ShaderLibraryTest, AnEmptyNameRaisesBeforeAnythingIsLogged) {
    for (const char* empty : {"", "/", "\\\\"}) {
        kvl::LogCapture log;
        try {
            manager().load_library(empty);
            ADD_FAILURE() << "no error for \"" << empty << "\"";
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "invalid string position");
        }
        EXPECT_THROW(manager().unload_library(empty), std::out_of_range);
        EXPECT_TRUE(log.lines().empty()) << empty;
    }
}

TEST_F(ShaderLibraryTest, MissingFilesAndUnknownUnloadsOnlyLog) {
    kvl::LogCapture log;
    manager().load_library("data/missing");
    EXPECT_TRUE(log.contains("INF", "[D3D:ShaderManager]failed loading shader file: \\data\\missing.korvel"));
    EXPECT_TRUE(manager().libraries().empty());

    manager().unload_library("data/never");
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().channel, "WRN");
    EXPECT_EQ(lines.back().text,
              "[D3D:ShaderManager] Unload of shader config file with name: \\data\\never failed. Not loaded. \n");
}

TEST_F(ShaderLibraryTest, TheLibraryLoadedLastWinsAndTemplatesFollowTheMap) {
    folder.write("templates.xml",
                 "<korvel_render_system><render_templates><render_template name=\"T\"><technique name=\"default\">"
                 "<method name=\"shared\"/></technique></render_template></render_templates></korvel_render_system>");
    engine->render_templates.load_config(idstring("templates.xml"), 0);
    kvl::RenderTemplate* t = engine->render_templates.find(idstring("T"));
    ASSERT_NE(t, nullptr);
    const size_t technique = size_t(engine->render_templates.technique_index(idstring("default")));
    auto template_shader = [&] { return manager().shader(t->entries().at(technique).second); };
    EXPECT_EQ(template_shader(), nullptr);

    ShaderLibraryFile a, b;
    a.add_simple_shader("shared", shader_quad_vertex_code, red_code);
    a.add_simple_shader("only_a", shader_quad_vertex_code, green_code);
    b.add_simple_shader("shared", shader_quad_vertex_code, blue_code);
    write_library("a", a);
    write_library("b", b);

    manager().load_library("a");
    ASSERT_NE(library_shader("\\a", "shared"), nullptr);
    EXPECT_EQ(template_shader(), library_shader("\\a", "shared"));
    manager().load_library("b");
    EXPECT_EQ(mapped_shader("shared"), library_shader("\\b", "shared"));
    EXPECT_EQ(mapped_shader("only_a"), library_shader("\\a", "only_a"));
    ASSERT_NE(template_shader(), nullptr);
    EXPECT_EQ(template_shader(), library_shader("\\b", "shared"));
    EXPECT_TRUE(kvl::wd3d::testing::shader_near_colour(draw_quad(*template_shader(), nullptr), blue));

    manager().unload_library("b");
    EXPECT_EQ(mapped_shader("shared"), library_shader("\\a", "shared"));
    ASSERT_NE(template_shader(), nullptr);
    EXPECT_EQ(template_shader(), library_shader("\\a", "shared"));
    EXPECT_TRUE(kvl::wd3d::testing::shader_near_colour(draw_quad(*template_shader(), nullptr), red));

    manager().unload_all();
    EXPECT_TRUE(manager().shader_map().empty());
    EXPECT_EQ(t->entries().at(technique).second, 0u);
}

TEST_F(ShaderLibraryTest, ABrokenPixelShaderLeavesOnlyItsShaderOut) {
    ShaderLibraryFile file;
    file.add_simple_shader("good", shader_quad_vertex_code, green_code);
    file.add_simple_shader("broken", shader_quad_vertex_code, "void main() { out_COLOR0 = no_such_value; }");
    write_library("lib", file);
    kvl::LogCapture log;
    manager().load_library("lib");
    EXPECT_EQ(lines_of(log, "ERR", "pixel shader"), 1);
    EXPECT_TRUE(log.contains("ERR", "[D3DResourceManager] Failed creating pixel shader."));
    EXPECT_TRUE(log.contains("ERR", "[D3DShaderLibrary] Failed loading shader: broken"));
    EXPECT_EQ(manager().libraries().count("\\lib"), 1u);
    EXPECT_EQ(mapped_shader("broken"), nullptr);
    ASSERT_NE(mapped_shader("good"), nullptr);
    EXPECT_TRUE(kvl::wd3d::testing::shader_near_colour(draw_quad(*mapped_shader("good"), nullptr), green));
    // The broken pass keeps the vertex shader it made until the library goes.
    EXPECT_EQ(device->shader_cache().vertex_shaders().begin()->second.use_count, 2u);
    manager().unload_library("lib");
    EXPECT_TRUE(device->shader_cache().vertex_shaders().empty());
}

TEST_F(ShaderLibraryTest, PassesThatCannotBeMadeLeaveTheirShaderOut) {
    ShaderLibraryFile file;
    file.add_simple_shader("good", shader_quad_vertex_code, red_code);
    ShaderPassRecord empty_code;
    empty_code.raw_code = true;
    file.add_entry("empty_code", file.add_shader({{{"default", {file.add_pass(empty_code)}}}}));
    ShaderPassRecord unterminated;
    unterminated.raw_code = true;
    unterminated.vertex_code = shader_quad_vertex_code;
    unterminated.pixel_code = red_code;
    file.add_entry("unterminated", file.add_shader({{{"default", {file.add_pass(unterminated)}}}}));
    ShaderPassRecord fine;
    fine.vertex_code = shader_quad_vertex_code;
    fine.pixel_code = red_code;
    file.add_entry("null_slot", file.add_shader({{{"default", {file.add_pass(fine), 0}}}}));
    file.add_entry("no_shader", 0);
    write_library("lib", file);

    kvl::LogCapture log;
    manager().load_library("lib");
    EXPECT_EQ(manager().libraries().count("\\lib"), 1u);
    ASSERT_EQ(manager().shader_map().size(), 1u);
    EXPECT_NE(mapped_shader("good"), nullptr);
    for (const char* left_out : {"empty_code", "unterminated", "null_slot", "no_shader"})
        EXPECT_TRUE(log.contains("ERR", std::string("[D3DShaderLibrary] Failed loading shader: ") + left_out))
            << left_out;
    EXPECT_TRUE(log.contains("ERR", "[D3DShader] Technique default has an empty pass slot."));
}

TEST_F(ShaderLibraryTest, IdenticalVertexCodeIsOneDirect3DShaderUntilBothLibrariesGo) {
    ShaderLibraryFile a, b;
    a.add_simple_shader("from_a", shader_quad_vertex_code, red_code);
    b.add_simple_shader("from_b", shader_quad_vertex_code, green_code);
    write_library("a", a);
    write_library("b", b);
    manager().load_library("a");
    manager().load_library("b");
    const auto& vertex_shaders = device->shader_cache().vertex_shaders();
    ASSERT_EQ(vertex_shaders.size(), 1u);
    EXPECT_EQ(vertex_shaders.begin()->second.use_count, 2u);
    EXPECT_EQ(device->shader_cache().pixel_shaders().size(), 2u);
    EXPECT_EQ(library_shader("\\a", "from_a")->find_pass(idstring("default"), 0)->vertex_shader->shader(),
              library_shader("\\b", "from_b")->find_pass(idstring("default"), 0)->vertex_shader->shader());

    manager().unload_library("a");
    ASSERT_EQ(vertex_shaders.size(), 1u);
    EXPECT_EQ(vertex_shaders.begin()->second.use_count, 1u);
    EXPECT_TRUE(kvl::wd3d::testing::shader_near_colour(draw_quad(*mapped_shader("from_b"), nullptr), green));
    manager().unload_library("b");
    EXPECT_TRUE(vertex_shaders.empty());
    EXPECT_TRUE(device->shader_cache().pixel_shaders().empty());
}

TEST_F(ShaderLibraryTest, AFileWithoutALibraryIsRefused) {
    ShaderLibraryFile file;
    file.without_library();
    ShaderPassRecord pass;
    pass.vertex_code = shader_quad_vertex_code;
    pass.pixel_code = red_code;
    file.add_pass(pass);
    write_library("nolib", file);
    kvl::LogCapture log;
    manager().load_library("nolib");
    EXPECT_TRUE(log.contains("ERR", "[D3DShaderManager] Failed loading shader library: nolib"));
    EXPECT_TRUE(manager().libraries().empty());
    EXPECT_TRUE(manager().load_order().empty());
}

TEST_F(ShaderLibraryTest, ADamagedStreamUndoesTheLoadSoALaterLoadReadsTheFileAgain) {
    ShaderLibraryFile file;
    file.add_simple_shader("s", shader_quad_vertex_code, red_code);
    const std::string bytes = file.bytes();
    folder.write("lib.korvel", bytes.substr(0, bytes.size() - 10));
    EXPECT_THROW(manager().load_library("lib"), std::exception);
    EXPECT_TRUE(manager().libraries().empty());
    EXPECT_TRUE(manager().load_order().empty());

    write_library("lib", file);
    kvl::LogCapture log;
    manager().load_library("lib");
    EXPECT_FALSE(log.contains("INF", "already loaded"));
    EXPECT_NE(mapped_shader("s"), nullptr);
}

TEST_F(ShaderLibraryTest, AConstantNoBinderServesUndoesTheWholeLoad) {
    ShaderLibraryFile file;
    file.add_simple_shader("a_good", shader_quad_vertex_code, red_code);
    file.add_simple_shader("b_unknown", shader_quad_vertex_code,
                           "#version 330 core\nuniform vec4 mystery_tint12;\n"
                           "void main() {\n    out_COLOR0 = mystery_tint12;\n}\n");
    write_library("lib", file);
    try {
        manager().load_library("lib");
        ADD_FAILURE() << "the load went through";
    } catch (const kvl::ErrorWithCStack& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("Unknown variable: mystery_tint"), std::string::npos) << text;
        EXPECT_EQ(text.find("mystery_tint12"), std::string::npos) << text;
    }
    EXPECT_TRUE(manager().libraries().empty());
    EXPECT_TRUE(manager().load_order().empty());
    EXPECT_TRUE(manager().shader_map().empty());
    EXPECT_TRUE(device->shader_cache().vertex_shaders().empty());
    EXPECT_TRUE(device->shader_cache().pixel_shaders().empty());

    ShaderLibraryFile mended;
    mended.add_simple_shader("a_good", shader_quad_vertex_code, red_code);
    write_library("lib", mended);
    manager().load_library("lib");
    EXPECT_NE(mapped_shader("a_good"), nullptr);
}

TEST_F(ShaderLibraryTest, TheDeviceRegistersTheShaderClassesForItsLifetime) {
    for (uint32_t id : {kvl_test::shader_library_type_id, kvl_test::shader_type_id, kvl_test::shader_pass_type_id}) {
        std::unique_ptr<kvl::PersistentObject> object(engine->factory.create(id));
        ASSERT_NE(object, nullptr) << std::hex << id;
        EXPECT_EQ(object->type_id(), id);
    }
    ShaderLibraryFile file;
    file.add_simple_shader("s", shader_quad_vertex_code, red_code);
    write_library("lib", file);
    manager().load_library("lib");
    device.reset();
    for (uint32_t id : {kvl_test::shader_library_type_id, kvl_test::shader_type_id, kvl_test::shader_pass_type_id})
        EXPECT_EQ(engine->factory.create(id), nullptr) << std::hex << id;
}

} // namespace
