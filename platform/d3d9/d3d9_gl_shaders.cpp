// Shaders: GLSL code blocks compiled into separable programs with the layer's prelude.
#include "platform/d3d9/d3d9_buffer.h"
#include "platform/d3d9/d3d9_gl_device.h"

#include <epoxy/gl.h>

#include <cstring>

namespace d3d9::gl {

namespace {

// Every stage: the extensions the rules rely on (layout(binding = N) on samplers).
const char* const common_prelude =
    "#extension GL_ARB_separate_shader_objects : require\n"
    "#extension GL_ARB_shading_language_420pack : require\n";

// The vertex stage: the shader's main is wrapped so that the layer can move the
// position by half a pixel (Direct3D's pixel centres).
const char* const vertex_prelude =
    "out gl_PerVertex { vec4 gl_Position; };\n"
    "uniform vec2 kvl_pixel_offset;\n"
    "#define main kvl_shader_main\n";
const char* const vertex_epilogue =
    "\n#undef main\n"
    "void main() {\n"
    "    kvl_shader_main();\n"
    "    gl_Position.xy += kvl_pixel_offset * gl_Position.w;\n"
    "}\n";

// The pixel stage: the colour outputs are out_COLOR0 to out_COLOR3, one per render
// target; after the shader's main the alpha
// test (x: the compare function, y: the reference 0-255) discards what fails it.
const char* const pixel_prelude =
    "layout(location = 0) out vec4 out_COLOR0;\n"
    "layout(location = 1) out vec4 out_COLOR1;\n"
    "layout(location = 2) out vec4 out_COLOR2;\n"
    "layout(location = 3) out vec4 out_COLOR3;\n"
    "uniform ivec2 kvl_alpha_test;\n"
    "#define main kvl_shader_main\n";
const char* const pixel_epilogue =
    "\n#undef main\n"
    "void main() {\n"
    "    kvl_shader_main();\n"
    "    int a = int(floor(clamp(out_COLOR0.a, 0.0, 1.0) * 255.0 + 0.5));\n"
    "    int r = kvl_alpha_test.y;\n"
    "    bool pass = true;\n"
    "    switch (kvl_alpha_test.x) {\n"
    "    case 1: pass = false; break;\n"
    "    case 2: pass = a < r; break;\n"
    "    case 3: pass = a == r; break;\n"
    "    case 4: pass = a <= r; break;\n"
    "    case 5: pass = a > r; break;\n"
    "    case 6: pass = a != r; break;\n"
    "    case 7: pass = a >= r; break;\n"
    "    }\n"
    "    if (!pass) discard;\n"
    "}\n";

std::string with_prelude(Stage stage, const std::string& code) {
    // The code's own #version line stays first; without one it is GLSL 3.30 core.
    std::string version = "#version 330 core\n";
    std::string body = code;
    int body_line = 1;
    if (body.rfind("#version", 0) == 0) {
        const size_t end = body.find('\n');
        version = end == std::string::npos ? body + "\n" : body.substr(0, end + 1);
        body = end == std::string::npos ? std::string() : body.substr(end + 1);
        body_line = 2;
    }
    // #line keeps the info log's line numbers those of the code block.
    return version + common_prelude + (stage == Stage::vertex ? vertex_prelude : pixel_prelude) + "#line " +
           std::to_string(body_line) + "\n" + body + (stage == Stage::vertex ? vertex_epilogue : pixel_epilogue);
}

std::string program_log(GLuint program) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(size_t(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, length, nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    return log;
}

} // namespace

unsigned compile_program(Stage stage, const std::string& code, std::string& log) {
    const std::string source = with_prelude(stage, code);
    const char* text = source.c_str();
    // glCreateShaderProgramv compiles, marks separable and links in one call; its
    // program's log holds the compiler's messages too.
    const GLuint program =
        glCreateShaderProgramv(stage == Stage::vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, 1, &text);
    if (!program) {
        log = "the driver could not create a shader program";
        return 0;
    }
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        log = program_log(program);
        if (log.empty())
            log = "the shader did not compile";
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

GlProgram::GlProgram(GlDevice* device, Stage stage, std::string code, unsigned program)
    : _device(device), _stage(stage), _code(std::move(code)), _program(program) {
    _device->AddRef();
    if (stage == Stage::vertex) {
        pixel_offset_location = glGetUniformLocation(program, "kvl_pixel_offset");
        GLint count = 0, longest = 0;
        glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &count);
        glGetProgramiv(program, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &longest);
        std::string name(size_t(std::max(longest, 1)), '\0');
        for (GLint i = 0; i < count; ++i) {
            GLsizei length = 0;
            GLint size = 0;
            GLenum type = 0;
            glGetActiveAttrib(program, GLuint(i), longest, &length, &size, &type, name.data());
            const std::string attribute(name.data(), size_t(length));
            _attributes.emplace_back(attribute, glGetAttribLocation(program, attribute.c_str()));
        }
    } else {
        alpha_test_location = glGetUniformLocation(program, "kvl_alpha_test");
        alpha_test[0] = int(D3DCMP_ALWAYS);
        glProgramUniform2i(program, alpha_test_location, alpha_test[0], alpha_test[1]);
    }
}

GlProgram::~GlProgram() {
    _device->forget_program(this);
    if (_device->on_device_thread())
        glDeleteProgram(_program);
    _device->Release();
}

int GlProgram::attribute_location(const std::string& name) const {
    for (const auto& [attribute, location] : _attributes)
        if (attribute == name)
            return location;
    return -1;
}

template <class Interface>
GlShader<Interface>::~GlShader() {
    _program->device()->unbind(this);
    _program->release();
}
template class GlShader<IDirect3DVertexShader9>;
template class GlShader<IDirect3DPixelShader9>;

HRESULT GlDevice::create_shader(Stage stage, const DWORD* function, GlProgram*& program, ID3DXBuffer** errors) {
    check_thread();
    if (errors)
        *errors = nullptr;
    if (!function)
        return D3DERR_INVALIDCALL;
    const std::string code(reinterpret_cast<const char*>(function));
    if (GlProgram* existing = find_program(code); existing && existing->stage() == stage) {
        existing->add_ref();
        program = existing;
        note_made_program(program);
        return D3D_OK;
    }
    unsigned name = _binary_span.open ? program_from_binary(stage, code) : 0;
    if (!name) {
        std::string log;
        name = compile_program(stage, code, log);
        if (!name) {
            if (errors)
                *errors = make_text_buffer(log);
            return D3DERR_INVALIDCALL;
        }
        if (_binary_span.open)
            ++_binary_span.report.compiled;
    }
    program = new GlProgram(this, stage, code, name);
    _programs.push_back(program);
    note_made_program(program);
    return D3D_OK;
}

HRESULT GlDevice::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader, ID3DXBuffer** errors) {
    if (!shader)
        return D3DERR_INVALIDCALL;
    GlProgram* program = nullptr;
    const HRESULT result = create_shader(Stage::vertex, function, program, errors);
    if (SUCCEEDED(result))
        *shader = new GlVertexShader(program);
    return result;
}

HRESULT GlDevice::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader, ID3DXBuffer** errors) {
    if (!shader)
        return D3DERR_INVALIDCALL;
    GlProgram* program = nullptr;
    const HRESULT result = create_shader(Stage::pixel, function, program, errors);
    if (SUCCEEDED(result))
        *shader = new GlPixelShader(program);
    return result;
}

} // namespace d3d9::gl
