#include "korvelx/controllers/animation_data.h"

#include "korvelx/controllers/animation.h"
#include "korvelx/objects/clone_mapping.h"
#include "korvelx/objects/record_fields.h"
#include "korvelx/objects/reference_map.h"

namespace kvl {

void AnimationData::load(Archive& archive, ReferenceMap& references) {
    PersistentObject::load(archive, references);
    header_word = read_u32(archive);
    length = read_f32(archive);
    const uint32_t count = read_u32(archive);
    archive.check_count(count, 4);
    animatables.assign(count, nullptr);
    for (Animatable*& animatable : animatables)
        references.request_ref(read_u32(archive), &animatable);
}

void AnimationData::save(Archive& archive, CloneMapping& references) {
    PersistentObject::save(archive, references);
    write_u32(archive, header_word);
    write_f32(archive, length);
    write_u32(archive, static_cast<uint32_t>(animatables.size()));
    for (Animatable* animatable : animatables)
        write_u32(archive, references.reference_id(animatable));
}

} // namespace kvl
