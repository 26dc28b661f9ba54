#pragma once
// A record's references to other objects, each a u32 reference id in the
// order given: read, written and remapped for clones as one list.
#include "korvelx/objects/clone_mapping.h"
#include "korvelx/objects/record_fields.h"
#include "korvelx/objects/reference_map.h"
#include "korvelx/utility/files/archive.h"

namespace kvl {

template <class... T>
void read_references(Archive& archive, ReferenceMap& references, T*&... slots) {
    (references.request_ref(read_u32(archive), &slots), ...);
}

template <class... T>
void write_references(Archive& archive, CloneMapping& references, const T*... objects) {
    (write_u32(archive, references.reference_id(objects)), ...);
}

template <class... T>
void remap_references(CloneMapping& mapping, T*&... slots) {
    ((slots = mapping.lookup(slots)), ...);
}

} // namespace kvl
