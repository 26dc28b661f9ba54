#pragma once
// AnimationData: the head object of an animation file, its length and the
// animatables whose controllers make up the animation. The animation reader
// copies the length into the animation it builds.
#include "korvelx/objects/persistent_object.h"

#include <cstdint>
#include <vector>

namespace kvl {

class Animatable;

class AnimationData : public PersistentObject {
public:
    static constexpr uint32_t TYPE_ID = 0x5DC011B8;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || PersistentObject::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    // The name, the header word (kept as read), f32 length, u32 count and the
    // animatables' reference ids.
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;

    uint32_t header_word = 0;
    float length = 0.0f;
    std::vector<Animatable*> animatables;
};

} // namespace kvl
