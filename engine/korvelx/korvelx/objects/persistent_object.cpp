#include "korvelx/objects/persistent_object.h"

#include "korvelx/utility/files/archive.h"

#include <string>

namespace kvl {

void PersistentObject::collect_references(ReferenceCollector&) {}

PersistentObject* PersistentObject::clone() { return nullptr; }

void PersistentObject::patch_references(CloneMapping&) {}

void PersistentObject::post_clone() {}

void PersistentObject::load(Archive& archive, ReferenceMap&) { _name = archive.read_idstring(); }

void PersistentObject::save(Archive& archive, CloneMapping&) {
    const char* text = _name.is_null() ? "" : _name.c_str();
    archive.checked_write(text, static_cast<uint32_t>(std::char_traits<char>::length(text) + 1));
}

void PersistentObject::post_load() {}

void PersistentObject::set_database(ObjectDatabase*) {}

} // namespace kvl
