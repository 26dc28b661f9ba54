#include "korvelx/objects/author_tag.h"

#include "korvelx/objects/record_fields.h"

namespace kvl {

void AuthorTag::load(Archive& archive, ReferenceMap& references) {
    PersistentObject::load(archive, references);
    archive.read_string(first_text);
    archive.read_string(second_text);
    value = read_u32(archive);
}

void AuthorTag::save(Archive& archive, CloneMapping& references) {
    PersistentObject::save(archive, references);
    archive.checked_write(first_text.c_str(), static_cast<uint32_t>(first_text.size() + 1));
    archive.checked_write(second_text.c_str(), static_cast<uint32_t>(second_text.size() + 1));
    write_u32(archive, value);
}

} // namespace kvl
