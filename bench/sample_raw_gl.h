// The raw GL loop the sample's benches run beside the engine's frames, on
// the engine's own EGL context: the sample's lit diffuse GLSL, meshes as the
// device holds them, drawn into a target of the engine's viewport size with
// the camera's matrices. Also the sample's numbers read through its running
// interpreter and a count of the pixels a frame drew.
#pragma once

#include "application/application.h"

#include "korvelx/scene/camera.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/maths/matrix4.h"

#include "sample_data.h"

#include "lauxlib.h"

#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

// The numbers a Lua chunk returns on the program's interpreter.
inline std::vector<double> sample_lua_numbers(Application& application, const std::string& chunk, int count) {
    lua_State* L = application.interpreter()->state();
    const int top = lua_gettop(L);
    std::vector<double> numbers;
    if (luaL_loadstring(L, chunk.c_str()) == 0 && lua_pcall(L, 0, count, 0) == 0)
        for (int i = 0; i < count; ++i)
            numbers.push_back(lua_tonumber(L, top + 1 + i));
    lua_settop(L, top);
    return numbers;
}

// The camera a Lua expression names, or null.
inline kvl::Camera* sample_lua_camera(Application& application, const std::string& expression) {
    lua_State* L = application.interpreter()->state();
    const int top = lua_gettop(L);
    luaL_loadstring(L, ("return " + expression).c_str());
    kvl::Camera* camera = nullptr;
    if (lua_pcall(L, 0, 1, 0) == 0)
        camera = kvl::script::reference_cast<kvl::Camera>(L, -1);
    lua_settop(L, top);
    return camera;
}

// Pixels of the bound read target that are not the clear colour, over the
// current viewport: both ways must draw the scene for their rates to count.
inline double sample_drawn_pixels() {
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    std::vector<uint8_t> pixels(size_t(viewport[2]) * size_t(viewport[3]) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(viewport[0], viewport[1], viewport[2], viewport[3], GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    const uint8_t* corner = pixels.data();
    size_t drawn = 0;
    for (size_t at = 0; at < pixels.size(); at += 4)
        drawn += std::memcmp(&pixels[at], corner, 3) != 0;
    return double(drawn);
}

struct SampleRawMesh {
    GLuint buffers[2] = {0, 0};
    GLsizei index_count = 0;
};

class SampleRawGl {
public:
    // The target takes the size of the engine's current viewport; the
    // engine's bindings come back when this goes.
    SampleRawGl() {
        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        width = viewport[2];
        height = viewport[3];
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &_previous_vao);
        glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &_previous_pipeline);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &_previous_framebuffer);

        glGenFramebuffers(1, &_framebuffer);
        glGenRenderbuffers(2, _targets);
        glBindRenderbuffer(GL_RENDERBUFFER, _targets[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, _targets[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _targets[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _targets[1]);

        // The sample's lit diffuse shader, with the output the device declares.
        std::string pixel = kvl_test::sample_lit_diffuse_pixel;
        pixel.insert(pixel.find('\n') + 1, "out vec4 out_COLOR0;\n");
        _program = glCreateProgram();
        _vertex_shader = compile(GL_VERTEX_SHADER, kvl_test::sample_lit_vertex);
        _pixel_shader = compile(GL_FRAGMENT_SHADER, pixel);
        glAttachShader(_program, _vertex_shader);
        glAttachShader(_program, _pixel_shader);
        glBindAttribLocation(_program, 0, "in_POSITION0");
        glBindAttribLocation(_program, 1, "in_NORMAL0");
        glBindAttribLocation(_program, 2, "in_TEXCOORD0");
        glLinkProgram(_program);
        glGetProgramiv(_program, GL_LINK_STATUS, &_linked);
        _view_proj_at = glGetUniformLocation(_program, "view_proj_matrix");
        _world_at = glGetUniformLocation(_program, "world_matrix");
        _diffuse_at = glGetUniformLocation(_program, "diffuse_color");
        _light_dir_at = glGetUniformLocation(_program, "global_light_dir");
        _light_col_at = glGetUniformLocation(_program, "global_light_col");

        glGenVertexArrays(1, &_vao);
        glBindVertexArray(_vao);
        glBindProgramPipeline(0);
        glViewport(0, 0, width, height);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CCW);
        glClearDepth(1.0);
        glClearStencil(0);
    }
    ~SampleRawGl() {
        glUseProgram(0);
        glDeleteProgram(_program);
        glDeleteShader(_vertex_shader);
        glDeleteShader(_pixel_shader);
        for (SampleRawMesh& mesh : _meshes)
            glDeleteBuffers(2, mesh.buffers);
        glBindVertexArray(GLuint(_previous_vao));
        glDeleteVertexArrays(1, &_vao);
        glBindProgramPipeline(GLuint(_previous_pipeline));
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(_previous_framebuffer));
        glDeleteFramebuffers(1, &_framebuffer);
        glDeleteRenderbuffers(2, _targets);
    }
    SampleRawGl(const SampleRawGl&) = delete;
    SampleRawGl& operator=(const SampleRawGl&) = delete;

    bool ready() const { return _linked && width > 0 && height > 0 && glGetError() == GL_NO_ERROR; }

    // The mesh as the device holds it: float positions, normals as unsigned
    // bytes (0 to 1 for -1 to 1), float texture coordinates.
    SampleRawMesh upload(const kvl_test::SceneMeshData& data) {
        struct Vertex {
            float position[3];
            uint8_t normal[4];
            float uv[2];
        };
        std::vector<Vertex> vertices(data.vertex_count());
        for (size_t v = 0; v < vertices.size(); ++v) {
            std::memcpy(vertices[v].position, &data.positions[3 * v], 12);
            for (int c = 0; c < 3; ++c)
                vertices[v].normal[c] = uint8_t((data.normals[3 * v + c] * 0.5f + 0.5f) * 255.0f + 0.5f);
            vertices[v].normal[3] = 255;
            std::memcpy(vertices[v].uv, &data.uvs[2 * v], 8);
        }
        SampleRawMesh& mesh = _meshes.emplace_back();
        glGenBuffers(2, mesh.buffers);
        glBindBuffer(GL_ARRAY_BUFFER, mesh.buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.buffers[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(data.indices.size() * 2), data.indices.data(),
                     GL_STATIC_DRAW);
        mesh.index_count = GLsizei(data.indices.size());
        _stride = sizeof(Vertex);
        _normal_offset = offsetof(Vertex, normal);
        _uv_offset = offsetof(Vertex, uv);
        return mesh;
    }

    // Clears the target and sets the light: `light` is the sun's colour,
    // then its direction, then the clear colour.
    void begin(const std::vector<double>& light) {
        glClearColor(float(light[6]), float(light[7]), float(light[8]), 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glUseProgram(_program);
        glUniform3f(_light_dir_at, float(light[3]), float(light[4]), float(light[5]));
        glUniform3f(_light_col_at, float(light[0]), float(light[1]), float(light[2]));
    }

    // One draw call of the mesh at `world`.
    void draw(const SampleRawMesh& mesh, const kvl::Matrix4& world, const kvl::Matrix4& view_proj,
              const float* diffuse) {
        // Row vectors: p * world * view * projection, which GL reads
        // column-major as the transposed matrix the shader applies.
        const kvl::Matrix4 world_view_proj = world * view_proj;
        glUniformMatrix4fv(_view_proj_at, 1, GL_FALSE, &world_view_proj.m[0][0]);
        glUniformMatrix4fv(_world_at, 1, GL_FALSE, &world.m[0][0]);
        glUniform4fv(_diffuse_at, 1, diffuse);
        glBindBuffer(GL_ARRAY_BUFFER, mesh.buffers[0]);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.buffers[1]);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, _stride, nullptr);
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, _stride, reinterpret_cast<const void*>(_normal_offset));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, _stride, reinterpret_cast<const void*>(_uv_offset));
        glDrawElements(GL_TRIANGLES, mesh.index_count, GL_UNSIGNED_SHORT, nullptr);
    }

    GLsizei width = 0, height = 0;

private:
    static GLuint compile(GLenum kind, const std::string& code) {
        const GLuint shader = glCreateShader(kind);
        const char* text = code.c_str();
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        return shader;
    }

    GLint _previous_vao = 0, _previous_pipeline = 0, _previous_framebuffer = 0;
    GLuint _framebuffer = 0, _targets[2] = {0, 0};
    GLuint _program = 0, _vertex_shader = 0, _pixel_shader = 0, _vao = 0;
    GLint _linked = 0;
    GLint _view_proj_at = -1, _world_at = -1, _diffuse_at = -1, _light_dir_at = -1, _light_col_at = -1;
    GLsizei _stride = 0;
    size_t _normal_offset = 0, _uv_offset = 0;
    std::vector<SampleRawMesh> _meshes;
};

} // namespace bench
