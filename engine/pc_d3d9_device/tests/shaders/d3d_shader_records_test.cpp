// The library, shader and pass records read and written through the object-file
// reader: layouts, references, and damaged records from outside.
#include "pc_d3d9_device/shaders/d3d_shader_data.h"
#include "pc_d3d9_device/shaders/d3d_shader_library.h"
#include "pc_d3d9_device/shaders/d3d_shader_pass.h"

#include "korvelx/objects/object_factory.h"
#include "korvelx/utility/log.h"

#include "object_file.h"
#include "record_bytes.h"
#include "shader_library_file.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kvl::idstring;
using kvl::wd3d::D3DShader;
using kvl::wd3d::D3DShaderLibrary;
using kvl::wd3d::D3DShaderPass;
using kvl_test::ShaderLibraryFile;
using kvl_test::ShaderPassRecord;

class ShaderRecordsTest : public ::testing::Test {
protected:
    ShaderRecordsTest() {
        factory.register_type(kvl_test::shader_library_type_id, &kvl::create_persistent<D3DShaderLibrary>);
        factory.register_type(kvl_test::shader_type_id, &kvl::create_persistent<D3DShader>);
        factory.register_type(kvl_test::shader_pass_type_id, &kvl::create_persistent<D3DShaderPass>);
    }

    template <class T>
    static T* find(const kvl::test::LoadedObjects& objects, size_t skip = 0) {
        for (const auto& object : objects)
            if (auto* typed = dynamic_cast<T*>(object.get()); typed && skip-- == 0)
                return typed;
        return nullptr;
    }

    kvl::ObjectFactory factory;
};

TEST_F(ShaderRecordsTest, AnEmptyPassIsTwoZeroCountsAndTheCodeBlocks) {
    D3DShaderPass pass;
    pass.vertex_shader_code = {'v', 0};
    pass.pixel_shader_code = {'p', 'p', 0};
    kvl::CloneMapping ids;
    const std::string expected = std::string(8, '\0') + kvl_test::words({2}) + std::string("v\0", 2) +
                                 kvl_test::words({3}) + std::string("pp\0", 3);
    EXPECT_EQ(kvl::test::record_of(pass, ids), expected);
    ShaderPassRecord written;
    written.vertex_code = "v";
    written.pixel_code = "pp";
    EXPECT_EQ(kvl_test::shader_pass_record(written), expected);
}

TEST_F(ShaderRecordsTest, ALibraryReadsWithItsReferencesAndSavesTheSameBytes) {
    ShaderLibraryFile file;
    ShaderPassRecord pass;
    pass.render_states = {{22, 0, 1, ""}, {27, 1, 0, "blend"}, {7, 2, 0, "ignored"}};
    pass.samplers = {{3, {{5, 0, 2, ""}, {6, 1, 0, "filter"}}}};
    pass.vertex_code = "void main() { gl_Position = vec4(0.0); }";
    pass.pixel_code = "void main() { out_COLOR0 = vec4(1.0); }";
    const uint32_t first = file.add_pass(pass);
    const uint32_t second = file.add_pass(ShaderPassRecord{{}, {}, "vs", "ps", false});
    const uint32_t shader = file.add_shader({{{"default", {first, second}}, {"shadow_caster", {second}}}});
    file.add_entry("alpha", shader);
    file.add_entry("beta", 0);
    const std::string bytes = file.bytes();

    const kvl::test::LoadedObjects objects = kvl::test::read_object_file(bytes);
    ASSERT_EQ(objects.size(), 4u);
    auto* library = find<D3DShaderLibrary>(objects);
    auto* loaded = find<D3DShader>(objects);
    auto* pass_one = find<D3DShaderPass>(objects);
    auto* pass_two = find<D3DShaderPass>(objects, 1);
    ASSERT_TRUE(library && loaded && pass_one && pass_two);
    EXPECT_TRUE(library->name().empty());
    ASSERT_EQ(library->shaders.size(), 2u);
    EXPECT_EQ(library->shaders.at(idstring("alpha")), loaded);
    EXPECT_EQ(library->shaders.at(idstring("beta")), nullptr);

    EXPECT_EQ(loaded->find_pass(idstring("default"), 0), pass_one);
    EXPECT_EQ(loaded->find_pass(idstring("default"), 1), pass_two);
    EXPECT_EQ(loaded->find_pass(idstring("shadow_caster"), 0), pass_two);
    EXPECT_EQ(loaded->find_pass(idstring("default"), 2), nullptr) << "past the technique's passes";
    EXPECT_EQ(loaded->find_pass(idstring("glow"), 0), nullptr);
    EXPECT_EQ(loaded->pass_count(idstring("default")), 2u);
    EXPECT_EQ(loaded->pass_count(idstring("glow")), 0u);

    ASSERT_EQ(pass_one->render_states.size(), 3u);
    EXPECT_EQ(pass_one->render_states[0].value, 1u);
    EXPECT_EQ(pass_one->render_states[1].variable, idstring("blend"));
    EXPECT_EQ(pass_one->render_states[2].kind, 2);
    ASSERT_EQ(pass_one->sampler_states.size(), 1u);
    EXPECT_EQ(pass_one->sampler_states[0].sampler, 3u);
    EXPECT_EQ(pass_one->sampler_states[0].states[1].variable, idstring("filter"));
    EXPECT_EQ(pass_one->vertex_shader_code.size(), pass.vertex_code.size() + 1);
    EXPECT_EQ(pass_one->vertex_shader_code.back(), 0);

    EXPECT_EQ(kvl::test::rewrite_object_file(objects, {1, first, second, shader}), bytes);
}

TEST_F(ShaderRecordsTest, StateAndSamplerNumbersOutsideTheDeviceTablesAreSkippedWithOneLine) {
    ShaderLibraryFile file;
    ShaderPassRecord pass;
    pass.render_states = {{500, 0, 1, ""}, {22, 0, 1, ""}, {210, 1, 0, "v"}};
    pass.samplers = {{20, {{1, 0, 1, ""}}}, {2, {{16, 0, 1, ""}, {5, 0, 3, ""}}}};
    file.add_pass(pass);
    kvl::LogCapture log;
    const kvl::test::LoadedObjects objects = kvl::test::read_object_file(file.bytes());
    auto* loaded = find<D3DShaderPass>(objects);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->render_states.size(), 1u);
    EXPECT_EQ(loaded->render_states[0].state, 22u);
    ASSERT_EQ(loaded->sampler_states.size(), 1u);
    EXPECT_EQ(loaded->sampler_states[0].sampler, 2u);
    ASSERT_EQ(loaded->sampler_states[0].states.size(), 1u);
    EXPECT_EQ(loaded->sampler_states[0].states[0].state, 5u);
    int errors = 0;
    for (const auto& line : log.lines())
        errors += line.channel == "ERR";
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(log.contains("ERR", "[D3DShaderPass] Skipped 4 state settings"));
}

TEST_F(ShaderRecordsTest, DamagedRecordsFailBeforeAnythingIsSizedByThem) {
    using kvl_test::words;
    const struct {
        const char* what;
        uint32_t type_id;
        std::string record;
    } cases[] = {
        {"library count", kvl_test::shader_library_type_id, words({0xFFFFFFFF})},
        {"technique count", kvl_test::shader_type_id, words({0x40000000})},
        {"pass count", kvl_test::shader_type_id, words({1}) + std::string("t\0", 2) + words({0xFFFFFFF0})},
        {"render-state count", kvl_test::shader_pass_type_id, words({0x7FFFFFFF})},
        {"sampler count", kvl_test::shader_pass_type_id, words({0, 0xFFFFFFFF})},
        {"sampler state count", kvl_test::shader_pass_type_id, words({0, 1, 0, 0x10000000})},
        {"vertex code size", kvl_test::shader_pass_type_id, words({0, 0, 0xFFFFFFFF})},
        {"pixel code size", kvl_test::shader_pass_type_id, words({0, 0, 1}) + std::string(1, '\0') + words({100})},
        {"unterminated name", kvl_test::shader_pass_type_id, words({1, 3}) + std::string("\x01name", 5)},
    };
    for (const auto& c : cases) {
        ShaderLibraryFile file;
        file.without_library();
        file.add(c.type_id, c.record);
        EXPECT_THROW(kvl::test::read_object_file(file.bytes()), std::exception) << c.what;
    }
}

TEST_F(ShaderRecordsTest, EveryTruncationOfALibraryFailsCleanly) {
    ShaderLibraryFile file;
    ShaderPassRecord pass;
    pass.render_states = {{22, 1, 0, "cull"}};
    pass.samplers = {{0, {{5, 0, 2, ""}}}};
    pass.vertex_code = "vertex";
    pass.pixel_code = "pixel";
    file.add_entry("s", file.add_shader({{{"default", {file.add_pass(pass)}}}}));
    const std::string bytes = file.bytes();
    ASSERT_NO_THROW(kvl::test::read_object_file(bytes));
    for (size_t size = 0; size < bytes.size(); ++size)
        EXPECT_THROW(kvl::test::read_object_file(bytes.substr(0, size)), std::exception) << size;
}

} // namespace
