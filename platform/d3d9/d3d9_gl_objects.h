#pragma once
// The GL objects behind the layer's interfaces. Every resource holds a reference to its
// device, so the device (and its context) outlives what was made with it.
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_gl_textures.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace d3d9::gl {

class GlDevice;

// Vertex and index buffers: one GL buffer, locked by mapping.
class GlBuffer {
public:
    GlBuffer(GlDevice* device, UINT length, DWORD usage, D3DPOOL pool);
    ~GlBuffer();
    // Deletes the GL buffer while the device is certainly alive.
    void destroy();
    HRESULT lock(UINT offset, UINT size, void** data, DWORD flags);
    HRESULT unlock();
    unsigned gl_name() const { return _name; }
    UINT length() const { return _length; }
    DWORD usage() const { return _usage; }
    D3DPOOL pool() const { return _pool; }
    GlDevice* device() const { return _device; }

private:
    GlDevice* _device;
    UINT _length;
    DWORD _usage;
    D3DPOOL _pool;
    unsigned _name = 0;
    bool _locked = false;
};

class GlVertexBuffer final : public RefCounted<IDirect3DVertexBuffer9> {
public:
    GlVertexBuffer(GlDevice* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
    ~GlVertexBuffer() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override { return _buffer.lock(offset, size, data, flags); }
    HRESULT Unlock() override { return _buffer.unlock(); }
    unsigned gl_name() const { return _buffer.gl_name(); }

private:
    GlBuffer _buffer;
    DWORD _fvf;
};

class GlIndexBuffer final : public RefCounted<IDirect3DIndexBuffer9> {
public:
    GlIndexBuffer(GlDevice* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~GlIndexBuffer() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override { return _buffer.lock(offset, size, data, flags); }
    HRESULT Unlock() override { return _buffer.unlock(); }
    unsigned gl_name() const { return _buffer.gl_name(); }
    D3DFORMAT format() const { return _format; }

private:
    GlBuffer _buffer;
    D3DFORMAT _format;
};

class GlVertexDeclaration final : public RefCounted<IDirect3DVertexDeclaration9> {
public:
    struct Attribute {
        D3DVERTEXELEMENT9 element;
        std::string name; // in_POSITION0, in_TEXCOORD3, ...
        int components;
        unsigned gl_type;
        bool normalized;
    };
    GlVertexDeclaration(GlDevice* device, const D3DVERTEXELEMENT9* elements);
    ~GlVertexDeclaration() override;
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override;
    const std::vector<Attribute>& attributes() const { return _attributes; }

private:
    GlDevice* _device;
    std::vector<Attribute> _attributes;
};

// The attribute name a declaration element binds to: "in_" + usage + index.
std::string attribute_name(BYTE usage, BYTE usage_index);

enum class Stage { vertex, pixel };

// One separable program; the shader interfaces are views of it.
class GlProgram {
public:
    GlProgram(GlDevice* device, Stage stage, std::string code, unsigned program);
    ~GlProgram();
    void add_ref() { ++_references; }
    void release() {
        if (--_references == 0)
            delete this;
    }
    GlDevice* device() const { return _device; }
    Stage stage() const { return _stage; }
    unsigned gl_name() const { return _program; }
    const std::string& code() const { return _code; }
    // The attribute location of a declaration's name, or -1 (vertex programs).
    int attribute_location(const std::string& name) const;

    // Pixel programs: the alpha-tested twin (the same code with the alpha test after its
    // main), built the first time a draw with the test on uses the program, with the
    // program's uniform values. 0 when it cannot be built.
    unsigned alpha_tested();
    // Calls write(program, location) for the program and, once built, for its twin at
    // the twin's location of the same uniform.
    template <class Write>
    void each_uniform_copy(int location, Write write) const {
        write(_program, location);
        if (_alpha_tested)
            for (const auto& [own, twin] : _twin_locations)
                if (own == location) {
                    write(_alpha_tested, twin);
                    break;
                }
    }

    // The layer's own uniforms and their last values.
    int pixel_offset_location = -1;
    float pixel_offset[2] = {0, 0};
    int alpha_test_location = -1; // in the twin
    int alpha_test[2] = {0, 0};

private:
    // Copies every uniform's value into the twin and notes where the twin holds it.
    void copy_uniforms_to_twin();

    std::atomic<int> _references{1};
    GlDevice* _device;
    Stage _stage;
    std::string _code;
    unsigned _program;
    unsigned _alpha_tested = 0;
    bool _alpha_tested_failed = false;
    std::vector<std::pair<int, int>> _twin_locations; // the program's location, the twin's
    std::vector<std::pair<std::string, int>> _attributes;
};

template <class Interface>
class GlShader final : public RefCounted<Interface> {
public:
    explicit GlShader(GlProgram* program) : _program(program) {}
    ~GlShader() override;
    GlProgram* program() const { return _program; }

private:
    GlProgram* _program;
};
extern template class GlShader<IDirect3DVertexShader9>;
extern template class GlShader<IDirect3DPixelShader9>;
using GlVertexShader = GlShader<IDirect3DVertexShader9>;
using GlPixelShader = GlShader<IDirect3DPixelShader9>;

// Compiles GLSL code into a separable program with the layer's prelude (and for a pixel
// program with alpha_test, the alpha test after its main). Answers 0 and the info log on
// failure.
unsigned compile_program(Stage stage, const std::string& code, std::string& log, bool alpha_test = false);

} // namespace d3d9::gl
