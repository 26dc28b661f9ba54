#pragma once
// What the world asks of the instances it registered beyond their script
// operations: the per-frame update, their debug drawing, whether they use a
// wave, and the echo link the world sets and clears. The sound engine's
// instance kinds give it; an instance without it is never updated by the
// world and so never finishes on its own.
namespace kvl {
class LineObject3D;
class SoundInstance;
} // namespace kvl

namespace openal {

class Wave;

class WorldInstance {
public:
    virtual ~WorldInstance() = default;
    // True once the instance is done; the world then removes it.
    virtual bool update() = 0;
    virtual void debug_draw(kvl::LineObject3D&) {}
    virtual bool uses_wave(const Wave&) const { return false; }
    // The instance that plays this one's echo (or none), the echo's delay,
    // and whether an echo is linked at all.
    virtual void set_echo_link(kvl::SoundInstance*, float, bool) {}
};

} // namespace openal
