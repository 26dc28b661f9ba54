#pragma once
// The device copies of engine textures: reference counted (each entry of the resource
// manager's texture map holds one), bound for sampling through d3d_texture after update.
#include "pc_d3d9_device/shaders/d3d_variable_binder_textures.h"
#include "platform/d3d9/d3d9.h"

#include <cstdint>
#include <exception>

namespace kvl {
class ShaderParameterSource;
class Texture;
} // namespace kvl

namespace kvl::wd3d {

class ReferenceCounted {
public:
    ReferenceCounted() : _uncaught_at_construction(std::uncaught_exceptions()) {}
    // Destroying an object that is still referenced is a failed check.
    virtual ~ReferenceCounted() noexcept(false);
    ReferenceCounted(const ReferenceCounted&) = delete;
    ReferenceCounted& operator=(const ReferenceCounted&) = delete;

    void add_reference() { ++_references; }
    // The count after lowering it.
    int32_t remove_reference() { return --_references; }
    int32_t references() const { return _references; }

protected:
    int32_t _references = 0;

private:
    int _uncaught_at_construction;
};

// A device copy is what a sampler binding samples.
class D3DKvlTexture : public ReferenceCounted, public D3DSamplerTexture {
public:
    ~D3DKvlTexture() noexcept(false) override = default;
    // What to bind for sampling; null binds nothing.
    d3d9::IDirect3DBaseTexture9* d3d_texture() override = 0;
    virtual void* null_query() { return nullptr; }
    // Before every binding for sampling, with the drawn item's source or null.
    void update(Texture* texture, ShaderParameterSource* source) override {
        (void)texture;
        (void)source;
    }
    // What the statistics take off when a shared copy is unloaded.
    virtual uint32_t byte_size() { return 0; }
};

// Takes one reference on a Direct3D object for its holder and gives it back at the end.
template <class T> class D3DReference {
public:
    D3DReference() = default;
    explicit D3DReference(T* object) : _object(object) {}
    ~D3DReference() { reset(); }
    D3DReference(const D3DReference&) = delete;
    D3DReference& operator=(const D3DReference&) = delete;
    D3DReference(D3DReference&& other) noexcept : _object(other._object) { other._object = nullptr; }
    D3DReference& operator=(D3DReference&& other) noexcept {
        if (this != &other) {
            reset();
            _object = other._object;
            other._object = nullptr;
        }
        return *this;
    }

    T* get() const { return _object; }
    T** out() {
        reset();
        return &_object;
    }
    void reset() {
        if (_object)
            _object->Release();
        _object = nullptr;
    }
    explicit operator bool() const { return _object != nullptr; }

private:
    T* _object = nullptr;
};

} // namespace kvl::wd3d
