#pragma once
// The engine's view of a loaded sound bank: the sound engine's banks derive
// from it, so that the device can hand one out without the engine knowing
// what a bank holds.
namespace kvl {

class SoundBank {
public:
    virtual ~SoundBank() = default;
};

} // namespace kvl
