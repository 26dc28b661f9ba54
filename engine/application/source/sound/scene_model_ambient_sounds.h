#pragma once
// A scene model's ambient sound: for a described {source, cue, bank} the
// application's sound world makes the sound, attaches it to the model's
// object of the source name (none when missing) and starts it. The model
// keeps it and switches it with itself.
#include "scene/models/scene_model.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/media/sound.h"

#include <memory>

// The sound of one description, started on the model's object; null (and
// logged) when the sound world cannot make it.
std::unique_ptr<kvl::Sound> make_ambient_sound(SceneModel& model, kvl::idstring source, kvl::idstring cue,
                                               kvl::idstring bank);
