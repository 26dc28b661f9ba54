#pragma once
// The instance factory: turns a definition into an instance of the kind its
// chosen variation names, following distance and parameter maps.
#include "openal/objects/play_options.h"

namespace openal {

class Instance;
class SoundDefinition;
class SoundObject;
class Source;
class World;

// None when nothing is to be made; the world registers and owns the result.
Instance* create_instance(World* world, SoundObject* sound, SoundDefinition* requested, SoundDefinition* definition,
                          Source* source, const PlayOptions& options);

} // namespace openal
