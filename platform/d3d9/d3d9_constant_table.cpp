// The D3DX constant table of a shader, built from its program's active uniforms. Set
// calls write the program's uniforms directly.
#include "platform/d3d9/d3d9_gl_device.h"
#include "platform/d3d9/d3d9_gl_uniforms.h"
#include "platform/d3d9/d3d9_recording.h"

#include <epoxy/gl.h>

#include <cstring>
#include <deque>

namespace d3d9 {

namespace {

struct UniformShape {
    D3DXPARAMETER_CLASS parameter_class;
    D3DXPARAMETER_TYPE type;
    D3DXREGISTER_SET set;
    UINT rows, columns;
};

// Matrices pass untransposed: a GLSL matCxR's column i holds the engine's row i, so the
// table shows C rows of R columns, one register per row.
bool uniform_shape(GLenum gl_type, UniformShape& shape) {
    auto numeric = [&](D3DXPARAMETER_TYPE type, D3DXREGISTER_SET set, UINT rows, UINT columns,
                       D3DXPARAMETER_CLASS parameter_class) {
        shape = {parameter_class, type, set, rows, columns};
        return true;
    };
    auto sampler = [&](D3DXPARAMETER_TYPE type) {
        shape = {D3DXPC_OBJECT, type, D3DXRS_SAMPLER, 1, 1};
        return true;
    };
    switch (gl_type) {
    case GL_FLOAT: return numeric(D3DXPT_FLOAT, D3DXRS_FLOAT4, 1, 1, D3DXPC_SCALAR);
    case GL_FLOAT_VEC2: return numeric(D3DXPT_FLOAT, D3DXRS_FLOAT4, 1, 2, D3DXPC_VECTOR);
    case GL_FLOAT_VEC3: return numeric(D3DXPT_FLOAT, D3DXRS_FLOAT4, 1, 3, D3DXPC_VECTOR);
    case GL_FLOAT_VEC4: return numeric(D3DXPT_FLOAT, D3DXRS_FLOAT4, 1, 4, D3DXPC_VECTOR);
    case GL_INT: return numeric(D3DXPT_INT, D3DXRS_INT4, 1, 1, D3DXPC_SCALAR);
    case GL_INT_VEC2: return numeric(D3DXPT_INT, D3DXRS_INT4, 1, 2, D3DXPC_VECTOR);
    case GL_INT_VEC3: return numeric(D3DXPT_INT, D3DXRS_INT4, 1, 3, D3DXPC_VECTOR);
    case GL_INT_VEC4: return numeric(D3DXPT_INT, D3DXRS_INT4, 1, 4, D3DXPC_VECTOR);
    case GL_BOOL: return numeric(D3DXPT_BOOL, D3DXRS_BOOL, 1, 1, D3DXPC_SCALAR);
    case GL_BOOL_VEC2: return numeric(D3DXPT_BOOL, D3DXRS_BOOL, 1, 2, D3DXPC_VECTOR);
    case GL_BOOL_VEC3: return numeric(D3DXPT_BOOL, D3DXRS_BOOL, 1, 3, D3DXPC_VECTOR);
    case GL_BOOL_VEC4: return numeric(D3DXPT_BOOL, D3DXRS_BOOL, 1, 4, D3DXPC_VECTOR);
    case GL_FLOAT_MAT2: return numeric(D3DXPT_FLOAT, D3DXRS_FLOAT4, 2, 2, D3DXPC_MATRIX_ROWS);
    case GL_FLOAT_MAT3: return numeric(D3DXPT_FLOAT, D3DXRS_FLOAT4, 3, 3, D3DXPC_MATRIX_ROWS);
    case GL_FLOAT_MAT4: return numeric(D3DXPT_FLOAT, D3DXRS_FLOAT4, 4, 4, D3DXPC_MATRIX_ROWS);
    case GL_FLOAT_MAT2x3: return numeric(D3DXPT_FLOAT, D3DXRS_FLOAT4, 2, 3, D3DXPC_MATRIX_ROWS);
    case GL_FLOAT_MAT2x4: return numeric(D3DXPT_FLOAT, D3DXRS_FLOAT4, 2, 4, D3DXPC_MATRIX_ROWS);
    case GL_FLOAT_MAT3x2: return numeric(D3DXPT_FLOAT, D3DXRS_FLOAT4, 3, 2, D3DXPC_MATRIX_ROWS);
    case GL_FLOAT_MAT3x4: return numeric(D3DXPT_FLOAT, D3DXRS_FLOAT4, 3, 4, D3DXPC_MATRIX_ROWS);
    case GL_FLOAT_MAT4x2: return numeric(D3DXPT_FLOAT, D3DXRS_FLOAT4, 4, 2, D3DXPC_MATRIX_ROWS);
    case GL_FLOAT_MAT4x3: return numeric(D3DXPT_FLOAT, D3DXRS_FLOAT4, 4, 3, D3DXPC_MATRIX_ROWS);
    case GL_SAMPLER_1D:
    case GL_SAMPLER_1D_SHADOW: return sampler(D3DXPT_SAMPLER1D);
    case GL_SAMPLER_2D:
    case GL_SAMPLER_2D_SHADOW: return sampler(D3DXPT_SAMPLER2D);
    case GL_SAMPLER_3D: return sampler(D3DXPT_SAMPLER3D);
    case GL_SAMPLER_CUBE:
    case GL_SAMPLER_CUBE_SHADOW: return sampler(D3DXPT_SAMPLERCUBE);
    default: return false;
    }
}

struct Constant {
    std::string name;
    GLenum gl_type = 0;
    GLint location = -1;
    UINT elements = 1; // 0 for one element of an array (a handle from GetConstantElement)
    UniformShape shape{};
    UINT register_index = 0;
    const Constant* parent = nullptr;
};

class ConstantTable final : public gl::RefCounted<ID3DXConstantTable> {
public:
    explicit ConstantTable(gl::GlProgram* program) : _program(program) {
        _program->add_ref();
        const GLuint name = program->gl_name();
        for (const auto& [uniform, size, type] : gl::active_uniforms(name)) {
            Constant constant;
            constant.name = uniform;
            // The layer's own uniforms and GL's built-ins are not the shader's constants.
            if (constant.name.rfind("kvl_", 0) == 0 || constant.name.rfind("gl_", 0) == 0)
                continue;
            constant.location = glGetUniformLocation(name, constant.name.c_str());
            if (constant.location < 0 || !uniform_shape(type, constant.shape))
                continue; // uniform-block members and types no register set holds
            if (constant.name.size() > 3 && constant.name.compare(constant.name.size() - 3, 3, "[0]") == 0)
                constant.name.resize(constant.name.size() - 3);
            constant.gl_type = type;
            constant.elements = UINT(size);
            if (constant.shape.set == D3DXRS_SAMPLER) {
                // A sampler's register is its texture unit, from layout(binding = N).
                GLint unit = 0;
                glGetUniformiv(name, constant.location, &unit);
                constant.register_index = UINT(unit);
            } else {
                constant.register_index = UINT(constant.location);
            }
            _constants.push_back(std::move(constant));
        }
    }

    ~ConstantTable() override { _program->release(); }

    void* GetBufferPointer() override { return const_cast<char*>(_program->code().c_str()); }
    DWORD GetBufferSize() override { return DWORD(_program->code().size() + 1); }

    HRESULT GetDesc(D3DXCONSTANTTABLE_DESC* desc) override {
        if (!desc)
            return D3DERR_INVALIDCALL;
        desc->Creator = "korvelx GLSL";
        desc->Version = _program->stage() == gl::Stage::vertex ? D3DVS_VERSION(3, 0) : D3DPS_VERSION(3, 0);
        desc->Constants = UINT(_constants.size());
        return D3D_OK;
    }

    HRESULT GetConstantDesc(D3DXHANDLE handle, D3DXCONSTANT_DESC* desc, UINT* count) override {
        const Constant* constant = find(handle);
        if (!constant)
            return D3DERR_INVALIDCALL;
        if (count && !desc) {
            *count = 1;
            return D3D_OK;
        }
        if (!desc)
            return D3DERR_INVALIDCALL;
        const UINT elements = std::max(1u, constant->elements);
        const bool sampler = constant->shape.set == D3DXRS_SAMPLER;
        desc->Name = constant->name.c_str();
        desc->RegisterSet = constant->shape.set;
        desc->RegisterIndex = constant->register_index;
        desc->RegisterCount = sampler ? elements : constant->shape.rows * elements;
        desc->Class = constant->shape.parameter_class;
        desc->Type = constant->shape.type;
        desc->Rows = constant->shape.rows;
        desc->Columns = constant->shape.columns;
        desc->Elements = constant->elements > 1 ? constant->elements : 1;
        desc->StructMembers = 0;
        desc->Bytes = sampler ? 4 : 4 * constant->shape.rows * constant->shape.columns * elements;
        desc->DefaultValue = nullptr;
        if (count)
            *count = 1;
        return D3D_OK;
    }

    UINT GetSamplerIndex(D3DXHANDLE handle) override {
        const Constant* constant = find(handle);
        if (!constant || constant->shape.set != D3DXRS_SAMPLER)
            return UINT(-1);
        return constant->register_index;
    }

    D3DXHANDLE GetConstant(D3DXHANDLE parent, UINT index) override {
        if (parent || index >= _constants.size())
            return nullptr;
        return _constants[index].name.c_str();
    }

    D3DXHANDLE GetConstantByName(D3DXHANDLE parent, const char* name) override {
        if (parent || !name)
            return nullptr;
        for (const Constant& constant : _constants)
            if (constant.name == name)
                return constant.name.c_str();
        return nullptr;
    }

    D3DXHANDLE GetConstantElement(D3DXHANDLE handle, UINT index) override {
        const Constant* constant = find(handle);
        if (!constant || constant->parent || index >= constant->elements)
            return nullptr;
        const std::string name = constant->name + "[" + std::to_string(index) + "]";
        for (const Constant& element : _elements)
            if (element.name == name)
                return element.name.c_str();
        Constant element = *constant;
        element.name = name;
        element.elements = 0;
        element.parent = constant;
        element.location = glGetUniformLocation(_program->gl_name(), name.c_str());
        if (element.shape.set == D3DXRS_SAMPLER)
            element.register_index += index;
        else
            element.register_index = UINT(element.location);
        _elements.push_back(std::move(element));
        return _elements.back().name.c_str();
    }

    HRESULT SetDefaults(IDirect3DDevice9* device) override { return checked(device) ? D3D_OK : D3DERR_INVALIDCALL; }

    HRESULT SetValue(IDirect3DDevice9* device, D3DXHANDLE handle, const void* data, UINT bytes) override {
        const Constant* constant = settable(device, handle);
        if (!constant || !data)
            return D3DERR_INVALIDCALL;
        if (constant->shape.type == D3DXPT_FLOAT)
            return write_floats(*constant, static_cast<const float*>(data), bytes / 4);
        return write_ints(*constant, static_cast<const int32_t*>(data), bytes / 4);
    }

    HRESULT SetBool(IDirect3DDevice9* device, D3DXHANDLE handle, BOOL value) override {
        return SetInt(device, handle, value ? 1 : 0);
    }

    HRESULT SetInt(IDirect3DDevice9* device, D3DXHANDLE handle, INT value) override {
        const Constant* constant = settable(device, handle);
        if (!constant)
            return D3DERR_INVALIDCALL;
        if (constant->shape.type == D3DXPT_FLOAT) {
            const float as_float = float(value);
            return write_floats(*constant, &as_float, 1);
        }
        return write_ints(*constant, &value, 1);
    }

    HRESULT SetFloat(IDirect3DDevice9* device, D3DXHANDLE handle, float value) override {
        return SetFloatArray(device, handle, &value, 1);
    }

    HRESULT SetFloatArray(IDirect3DDevice9* device, D3DXHANDLE handle, const float* values, UINT count) override {
        const Constant* constant = settable(device, handle);
        if (!constant || !values)
            return D3DERR_INVALIDCALL;
        if (constant->shape.type == D3DXPT_FLOAT)
            return write_floats(*constant, values, count);
        std::vector<int32_t> ints(values, values + count);
        return write_ints(*constant, ints.data(), count);
    }

    HRESULT SetVector(IDirect3DDevice9* device, D3DXHANDLE handle, const float* vector) override {
        return SetVectorArray(device, handle, vector, 1);
    }

    HRESULT SetVectorArray(IDirect3DDevice9* device, D3DXHANDLE handle, const float* vectors, UINT count) override {
        const Constant* constant = settable(device, handle);
        if (!constant || !vectors)
            return D3DERR_INVALIDCALL;
        // Each vector fills one register: the constant's columns of it.
        const UINT columns = constant->shape.columns;
        std::vector<float> packed;
        for (UINT i = 0; i < count; ++i)
            packed.insert(packed.end(), vectors + 4 * i, vectors + 4 * i + columns);
        return SetFloatArray(device, handle, packed.data(), UINT(packed.size()));
    }

    HRESULT SetMatrix(IDirect3DDevice9* device, D3DXHANDLE handle, const float* matrix) override {
        return SetMatrixArray(device, handle, matrix, 1);
    }

    HRESULT SetMatrixArray(IDirect3DDevice9* device, D3DXHANDLE handle, const float* matrices, UINT count) override {
        const Constant* constant = settable(device, handle);
        if (!constant || !matrices || constant->shape.type != D3DXPT_FLOAT)
            return D3DERR_INVALIDCALL;
        // Row r of each 4x4 engine matrix, cut to the constant's shape, in order.
        const UINT rows = constant->shape.rows, columns = constant->shape.columns;
        // Whole 4x4 matrices are already in that order.
        if (rows == 4 && columns == 4)
            return write_floats(*constant, matrices, 16 * count);
        std::vector<float> packed;
        packed.reserve(size_t(count) * rows * columns);
        for (UINT m = 0; m < count; ++m)
            for (UINT r = 0; r < rows; ++r)
                packed.insert(packed.end(), matrices + 16 * m + 4 * r, matrices + 16 * m + 4 * r + columns);
        return write_floats(*constant, packed.data(), UINT(packed.size()));
    }

private:
    const Constant* find(D3DXHANDLE handle) const {
        if (!handle)
            return nullptr;
        for (const Constant& constant : _constants)
            if (constant.name.c_str() == handle)
                return &constant;
        for (const Constant& element : _elements)
            if (element.name.c_str() == handle)
                return &element;
        // A handle may also be the constant's name.
        for (const Constant& constant : _constants)
            if (constant.name == handle)
                return &constant;
        for (const Constant& element : _elements)
            if (element.name == handle)
                return &element;
        return nullptr;
    }

    bool checked(IDirect3DDevice9* device) const {
        auto* gl_device = dynamic_cast<gl::GlDevice*>(device);
        if (!gl_device || gl_device != _program->device())
            return false;
        gl_device->check_thread();
        return true;
    }

    const Constant* settable(IDirect3DDevice9* device, D3DXHANDLE handle) const {
        if (!checked(device))
            return nullptr;
        const Constant* constant = find(handle);
        if (!constant || constant->shape.set == D3DXRS_SAMPLER || constant->location < 0)
            return nullptr;
        return constant;
    }

    // Writes whole elements from count values; a short last element keeps zeros.
    HRESULT write_floats(const Constant& constant, const float* values, UINT count) {
        const UINT per_element = constant.shape.rows * constant.shape.columns;
        const UINT elements = std::min(std::max(1u, constant.elements), (count + per_element - 1) / per_element);
        if (elements == 0)
            return D3D_OK;
        // The caller's values go to GL as they are; only a short array is padded with zeros.
        const size_t total = size_t(elements) * per_element;
        std::vector<float> padded;
        const float* v = values;
        if (count < total) {
            padded.assign(total, 0.0f);
            std::memcpy(padded.data(), values, sizeof(float) * count);
            v = padded.data();
        }
        // The alpha-tested twin of a pixel program, once built, holds the same values.
        bool written = true;
        _program->each_uniform_copy(constant.location, [&](unsigned program, int location) {
            written = gl::write_float_uniform(program, location, constant.gl_type, GLsizei(elements), v);
        });
        return written ? D3D_OK : D3DERR_INVALIDCALL;
    }

    HRESULT write_ints(const Constant& constant, const int32_t* values, UINT count) {
        const UINT per_element = constant.shape.columns;
        const UINT elements = std::min(std::max(1u, constant.elements), (count + per_element - 1) / per_element);
        if (elements == 0)
            return D3D_OK;
        // A few registers' worth converts on the stack.
        const size_t total = size_t(elements) * per_element;
        GLint local[64];
        std::vector<GLint> heap;
        GLint* data = local;
        if (total > std::size(local)) {
            heap.resize(total);
            data = heap.data();
        }
        for (size_t i = 0; i < total; ++i)
            data[i] = i >= count ? 0 : constant.shape.type == D3DXPT_BOOL ? (values[i] != 0) : values[i];
        _program->each_uniform_copy(constant.location, [&](unsigned program, int location) {
            gl::write_int_uniform(program, location, per_element, GLsizei(elements), data);
        });
        return D3D_OK;
    }

    gl::GlProgram* _program;
    std::vector<Constant> _constants;
    std::deque<Constant> _elements; // a deque keeps handed-out names where they are
};

} // namespace

HRESULT D3DXGetShaderConstantTable(const DWORD* function, ID3DXConstantTable** table) {
    if (!function || !table)
        return D3DERR_INVALIDCALL;
    *table = nullptr;
    if (recording::Recording* twin = recording::active())
        return recording::create_constant_table(*twin, function, table);
    gl::GlDevice* device = gl::GlDevice::current();
    if (!device)
        return D3DERR_INVALIDCALL;
    device->check_thread();
    gl::GlProgram* program = device->find_program(reinterpret_cast<const char*>(function));
    if (!program)
        return D3DXERR_INVALIDDATA;
    *table = new ConstantTable(program);
    return D3D_OK;
}

} // namespace d3d9
