#pragma once
// The stream the collision-mesh cooking writes into: the physics layer's
// write buffer, the same one the game's cooking uses.
#include "platform/physics/memory_streams.h"

namespace datacompiler {
using MemoryWriteBuffer = ::MemoryWriteBuffer;
} // namespace datacompiler
