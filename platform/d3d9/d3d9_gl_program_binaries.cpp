// Program binaries: offered ones are linked in place of compiling, and the programs made
// while a span is open hand theirs back.
#include "platform/d3d9/d3d9_gl_device.h"
#include "platform/d3d9/d3d9_program_binaries.h"
#include "platform/d3d9/d3d9_recording.h"

#include <epoxy/gl.h>

#include <algorithm>

namespace d3d9 {

namespace {

gl::GlDevice* program_binaries_device() {
    if (recording::active())
        return nullptr;
    gl::GlDevice* device = gl::GlDevice::current();
    if (device)
        device->check_thread();
    return device;
}

bool program_binaries_offered_by_driver() {
    GLint formats = 0;
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
    return formats > 0;
}

std::string program_binaries_text(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? text : "";
}

} // namespace

std::string ProgramBinaryDriver() {
    if (!program_binaries_device() || !program_binaries_offered_by_driver())
        return {};
    return program_binaries_text(GL_VENDOR) + "|" + program_binaries_text(GL_RENDERER) + "|" +
           program_binaries_text(GL_VERSION);
}

void BeginProgramBinaries(std::vector<ProgramBinary> offered) {
    gl::GlDevice* device = program_binaries_device();
    if (!device)
        return;
    EndProgramBinaries();
    gl::GlDevice::ProgramBinarySpan& span = device->program_binary_span();
    span.open = true;
    span.offered = std::move(offered);
}

ProgramBinaryReport EndProgramBinaries() {
    gl::GlDevice* device = program_binaries_device();
    if (!device || !device->program_binary_span().open)
        return {};
    gl::GlDevice::ProgramBinarySpan span = std::move(device->program_binary_span());
    device->program_binary_span() = {};
    for (gl::GlProgram* program : span.made) {
        GLint length = 0;
        glGetProgramiv(program->gl_name(), GL_PROGRAM_BINARY_LENGTH, &length);
        ProgramBinary binary;
        binary.vertex = program->stage() == gl::Stage::vertex;
        binary.code = program->code();
        binary.bytes.resize(size_t(std::max(length, 0)));
        GLsizei written = 0;
        GLenum format = 0;
        if (length > 0)
            glGetProgramBinary(program->gl_name(), length, &written, &format, binary.bytes.data());
        binary.bytes.resize(size_t(std::max(written, 0)));
        binary.format = format;
        if (!binary.bytes.empty())
            span.report.binaries.push_back(std::move(binary));
        program->release();
    }
    return std::move(span.report);
}

namespace gl {

unsigned GlDevice::program_from_binary(Stage stage, const std::string& code) {
    ProgramBinarySpan& span = _binary_span;
    const auto offered = std::find_if(span.offered.begin(), span.offered.end(), [&](const ProgramBinary& binary) {
        return binary.vertex == (stage == Stage::vertex) && binary.code == code;
    });
    if (offered == span.offered.end())
        return 0;
    const GLuint program = glCreateProgram();
    glProgramParameteri(program, GL_PROGRAM_SEPARABLE, GL_TRUE);
    glProgramBinary(program, offered->format, offered->bytes.data(), GLsizei(offered->bytes.size()));
    span.offered.erase(offered);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        glDeleteProgram(program);
        ++span.report.refused;
        return 0;
    }
    ++span.report.from_binaries;
    return program;
}

void GlDevice::note_made_program(GlProgram* program) {
    ProgramBinarySpan& span = _binary_span;
    if (!span.open || std::find(span.made.begin(), span.made.end(), program) != span.made.end())
        return;
    program->add_ref();
    span.made.push_back(program);
}

} // namespace gl

} // namespace d3d9
