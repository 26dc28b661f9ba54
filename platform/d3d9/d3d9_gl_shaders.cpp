// Shaders: GLSL code blocks compiled into separable programs with the layer's prelude.
#include "platform/d3d9/d3d9_buffer.h"
#include "platform/d3d9/d3d9_gl_device.h"
#include "platform/d3d9/d3d9_gl_uniforms.h"

#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>
#include <string>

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
// target. out_COLOR0 is always declared (the alpha test reads it); the others only
// when the code names them: three outputs a shader never writes made Mesa's compile of
// a small pixel program some 8 % longer, and an output the code never writes leaves
// its target undefined whether it is declared or not.
std::string pixel_prelude(const std::string& code) {
    std::string prelude = "layout(location = 0) out vec4 out_COLOR0;\n";
    for (char target : {'1', '2', '3'})
        if (code.find(std::string("out_COLOR") + target) != std::string::npos)
            prelude += std::string("layout(location = ") + target + ") out vec4 out_COLOR" + target + ";\n";
    return prelude;
}
// The alpha-tested twin of a pixel program: after the shader's main the alpha test
// (x: the compare function, y: the reference 0-255) discards what fails it. Only draws
// with the test on use it: llvmpipe compiles a program with a discard about ten times
// as slowly as one without.
const char* const alpha_test_prelude =
    "uniform ivec2 kvl_alpha_test;\n"
    "#define main kvl_shader_main\n";
const char* const alpha_test_epilogue =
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

std::string with_prelude(Stage stage, const std::string& code, bool alpha_test) {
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
    std::string prelude = stage == Stage::vertex ? vertex_prelude : pixel_prelude(body);
    std::string epilogue = stage == Stage::vertex ? vertex_epilogue : "";
    if (stage == Stage::pixel && alpha_test) {
        prelude += alpha_test_prelude;
        epilogue = alpha_test_epilogue;
    }
    return version + common_prelude + prelude + "#line " + std::to_string(body_line) + "\n" + body + epilogue;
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

unsigned compile_program(Stage stage, const std::string& code, std::string& log, bool alpha_test) {
    const std::string source = with_prelude(stage, code, alpha_test);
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
        for (const ActiveVariable& attribute : active_attributes(program))
            _attributes.emplace_back(attribute.name, glGetAttribLocation(program, attribute.name.c_str()));
    }
}

GlProgram::~GlProgram() {
    _device->forget_program(this);
    if (_device->on_device_thread()) {
        glDeleteProgram(_program);
        if (_alpha_tested)
            glDeleteProgram(_alpha_tested);
    }
    _device->Release();
}

unsigned GlProgram::alpha_tested() {
    if (_alpha_tested || _alpha_tested_failed || _stage != Stage::pixel)
        return _alpha_tested;
    std::string log;
    _alpha_tested = compile_program(Stage::pixel, _code, log, true);
    if (!_alpha_tested) {
        // The code compiled without the test, so this is the driver's failure: draws go on
        // untested rather than not at all.
        _alpha_tested_failed = true;
        std::fprintf(stderr, "[D3D9:GL] the alpha-tested pixel program did not build: %s\n", log.c_str());
        return 0;
    }
    alpha_test_location = glGetUniformLocation(_alpha_tested, "kvl_alpha_test");
    alpha_test[0] = int(D3DCMP_ALWAYS);
    alpha_test[1] = 0;
    glProgramUniform2i(_alpha_tested, alpha_test_location, alpha_test[0], alpha_test[1]);
    copy_uniforms_to_twin();
    return _alpha_tested;
}

void GlProgram::copy_uniforms_to_twin() {
    for (const auto& [uniform, size, type] : active_uniforms(_program)) {
        std::string name = uniform;
        if (name.rfind("gl_", 0) == 0)
            continue;
        const bool array = name.size() > 3 && name.compare(name.size() - 3, 3, "[0]") == 0;
        if (array)
            name.resize(name.size() - 3);
        // Every element has a location of its own: a write from any element on maps.
        for (GLint element = 0; element < size; ++element) {
            const std::string element_name = array ? name + "[" + std::to_string(element) + "]" : name;
            const GLint own = glGetUniformLocation(_program, element_name.c_str());
            const GLint twin = glGetUniformLocation(_alpha_tested, element_name.c_str());
            if (own < 0 || twin < 0)
                continue;
            _twin_locations.emplace_back(own, twin);
            // Samplers take their units from layout(binding) in both programs.
            if (const unsigned columns = int_uniform_columns(type)) {
                GLint ints[4] = {};
                glGetUniformiv(_program, own, ints);
                write_int_uniform(_alpha_tested, twin, columns, 1, ints);
            } else if (float_uniform(type)) {
                float floats[16] = {};
                glGetUniformfv(_program, own, floats);
                write_float_uniform(_alpha_tested, twin, type, 1, floats);
            }
        }
    }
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
