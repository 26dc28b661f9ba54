#pragma once
// A scene model's ambient sounds: for each described {source, cue, bank}
// the application's sound world makes the sound, attaches it to the model's
// object of the source name (none when missing) and starts it. The sounds
// belong to a holder the model keeps among its owned objects, so they go
// with the model.
#include "scene/models/scene_model.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/media/sound.h"
#include "korvelx/scene/object3d.h"

#include <memory>
#include <vector>

class AmbientSoundHolder : public kvl::Object3D {
public:
    void add(std::unique_ptr<kvl::Sound> sound) { _sounds.push_back(std::move(sound)); }
    size_t size() const { return _sounds.size(); }

private:
    std::vector<std::unique_ptr<kvl::Sound>> _sounds;
};

// The sound of one description, started on the model's object; null (and
// logged) when the sound world cannot make it.
std::unique_ptr<kvl::Sound> make_ambient_sound(SceneModel& model, kvl::idstring source, kvl::idstring cue,
                                               kvl::idstring bank);

// The holder of every described sound that was made; null when there is none.
template <class Descriptions>
std::unique_ptr<kvl::Object3D> make_ambient_sounds(const Descriptions& descriptions, SceneModel& model) {
    std::unique_ptr<AmbientSoundHolder> holder;
    for (const auto& each : descriptions)
        if (std::unique_ptr<kvl::Sound> sound = make_ambient_sound(model, each.source, each.cue, each.bank)) {
            if (!holder) holder = std::make_unique<AmbientSoundHolder>();
            holder->add(std::move(sound));
        }
    return holder;
}
