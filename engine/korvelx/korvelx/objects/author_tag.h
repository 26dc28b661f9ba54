#pragma once
// AuthorTag: two texts and a number that object files may carry. The engine
// keeps and re-saves them without reading them.
#include "korvelx/objects/persistent_object.h"

#include <cstdint>
#include <string>

namespace kvl {

class AuthorTag final : public PersistentObject {
public:
    static constexpr uint32_t TYPE_ID = 0x7623C465;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || PersistentObject::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    // The record: both texts with their zero bytes, then u32 value.
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;

    std::string first_text;
    std::string second_text;
    uint32_t value = 0;
};

} // namespace kvl
