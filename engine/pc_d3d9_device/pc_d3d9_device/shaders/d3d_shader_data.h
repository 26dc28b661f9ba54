#pragma once
// A shader of a shader library: named techniques, each an ordered list of passes.
// The record holds references to the pass objects, which the library's object
// database owns; the device subclass makes the passes' shader objects.
#include "korvelx/collections/idstring.h"
#include "korvelx/objects/persistent_object.h"

#include <cstdint>
#include <vector>

namespace kvl::wd3d {

class D3DRenderDevice;
class D3DShaderPass;
class D3DShaderPassData;

class D3DShaderData : public PersistentObject {
public:
    static constexpr uint32_t TYPE_ID = 0x7F3552D1;

    struct Technique {
        idstring name;
        // Drawing order; a slot is null when the file gave reference 0.
        std::vector<D3DShaderPassData*> passes;
    };

    bool is_a(uint32_t id) const override { return id == TYPE_ID || PersistentObject::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    PersistentObject* clone() override { return nullptr; }
    // The record has no name: it starts with the technique count.
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;

    std::vector<Technique> techniques;
};

class D3DShader : public D3DShaderData {
public:
    // Makes the shader objects of every pass in order; false at the first pass that
    // fails (a null slot fails too: the technique cannot be drawn whole).
    bool device_load(D3DRenderDevice& device);
    // Pass number `pass` of the first technique named `technique`; null without such a
    // technique, or when the number is past its passes or names an empty slot.
    D3DShaderPass* find_pass(idstring technique, uint32_t pass) const;
    // The number of passes of the first technique named so; 0 without one.
    uint32_t pass_count(idstring technique) const;
};

} // namespace kvl::wd3d
