#pragma once
// A texture that stands for another: the device draws with the other's device copy.
#include "korvelx/materials/texture.h"

#include <cstdint>

namespace kvl {

class ProxyTexture : public Texture {
public:
    static constexpr uint32_t TYPE_ID = 0x733000C5;
    explicit ProxyTexture(Texture* target = nullptr) : _target(target) {}
    bool is_a(uint32_t id) const override { return id == TYPE_ID || Texture::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }
    void load(Archive&, ReferenceMap&) override {}
    void save(Archive&, CloneMapping&) override {}

    Texture* target() const { return _target; }
    void set_target(Texture* target) { _target = target; }

private:
    Texture* _target;
};

} // namespace kvl
