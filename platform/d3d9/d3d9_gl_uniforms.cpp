#include "platform/d3d9/d3d9_gl_uniforms.h"

#include <epoxy/gl.h>

namespace d3d9::gl {

namespace {

// glGetActiveUniform and glGetActiveAttrib take the same arguments.
std::vector<ActiveVariable> active_variables(unsigned program, GLenum count_query, GLenum length_query,
                                             PFNGLGETACTIVEUNIFORMPROC get) {
    GLint count = 0, longest = 0;
    glGetProgramiv(program, count_query, &count);
    glGetProgramiv(program, length_query, &longest);
    std::string buffer(size_t(longest > 1 ? longest : 1), '\0');
    std::vector<ActiveVariable> variables;
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        get(program, GLuint(i), longest, &length, &size, &type, buffer.data());
        variables.push_back({std::string(buffer.data(), size_t(length)), size, type});
    }
    return variables;
}

} // namespace

std::vector<ActiveVariable> active_uniforms(unsigned program) {
    return active_variables(program, GL_ACTIVE_UNIFORMS, GL_ACTIVE_UNIFORM_MAX_LENGTH, glGetActiveUniform);
}

std::vector<ActiveVariable> active_attributes(unsigned program) {
    return active_variables(program, GL_ACTIVE_ATTRIBUTES, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, glGetActiveAttrib);
}

bool float_uniform(unsigned gl_type) {
    switch (gl_type) {
    case GL_FLOAT:
    case GL_FLOAT_VEC2:
    case GL_FLOAT_VEC3:
    case GL_FLOAT_VEC4:
    case GL_FLOAT_MAT2:
    case GL_FLOAT_MAT3:
    case GL_FLOAT_MAT4:
    case GL_FLOAT_MAT2x3:
    case GL_FLOAT_MAT2x4:
    case GL_FLOAT_MAT3x2:
    case GL_FLOAT_MAT3x4:
    case GL_FLOAT_MAT4x2:
    case GL_FLOAT_MAT4x3: return true;
    default: return false;
    }
}

unsigned int_uniform_columns(unsigned gl_type) {
    switch (gl_type) {
    case GL_INT:
    case GL_BOOL: return 1;
    case GL_INT_VEC2:
    case GL_BOOL_VEC2: return 2;
    case GL_INT_VEC3:
    case GL_BOOL_VEC3: return 3;
    case GL_INT_VEC4:
    case GL_BOOL_VEC4: return 4;
    default: return 0;
    }
}

bool write_float_uniform(unsigned program, int location, unsigned gl_type, int count, const float* v) {
    const GLsizei n = count;
    if (!float_uniform(gl_type))
        return false;
    switch (gl_type) {
    case GL_FLOAT: glProgramUniform1fv(program, location, n, v); break;
    case GL_FLOAT_VEC2: glProgramUniform2fv(program, location, n, v); break;
    case GL_FLOAT_VEC3: glProgramUniform3fv(program, location, n, v); break;
    case GL_FLOAT_VEC4: glProgramUniform4fv(program, location, n, v); break;
    case GL_FLOAT_MAT2: glProgramUniformMatrix2fv(program, location, n, GL_FALSE, v); break;
    case GL_FLOAT_MAT3: glProgramUniformMatrix3fv(program, location, n, GL_FALSE, v); break;
    case GL_FLOAT_MAT4: glProgramUniformMatrix4fv(program, location, n, GL_FALSE, v); break;
    case GL_FLOAT_MAT2x3: glProgramUniformMatrix2x3fv(program, location, n, GL_FALSE, v); break;
    case GL_FLOAT_MAT2x4: glProgramUniformMatrix2x4fv(program, location, n, GL_FALSE, v); break;
    case GL_FLOAT_MAT3x2: glProgramUniformMatrix3x2fv(program, location, n, GL_FALSE, v); break;
    case GL_FLOAT_MAT3x4: glProgramUniformMatrix3x4fv(program, location, n, GL_FALSE, v); break;
    case GL_FLOAT_MAT4x2: glProgramUniformMatrix4x2fv(program, location, n, GL_FALSE, v); break;
    default: glProgramUniformMatrix4x3fv(program, location, n, GL_FALSE, v); break;
    }
    return true;
}

void write_int_uniform(unsigned program, int location, unsigned columns, int count, const int* data) {
    switch (columns) {
    case 1: glProgramUniform1iv(program, location, count, data); break;
    case 2: glProgramUniform2iv(program, location, count, data); break;
    case 3: glProgramUniform3iv(program, location, count, data); break;
    default: glProgramUniform4iv(program, location, count, data); break;
    }
}

} // namespace d3d9::gl
