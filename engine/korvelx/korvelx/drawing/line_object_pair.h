#pragma once
// LineObjectPair: two line objects that take turns. Lines drawn into the
// current one stay on screen for about one period; when the period has
// passed the other object becomes current and is cleared for new lines,
// while the old one keeps showing until its own turn comes again.
#include "korvelx/drawing/line_object3d.h"

#include <array>
#include <cstdint>
#include <memory>

namespace kvl {

class LineObjectPair {
public:
    explicit LineObjectPair(float period);
    LineObjectPair(const LineObjectPair&) = delete;
    LineObjectPair& operator=(const LineObjectPair&) = delete;
    ~LineObjectPair();

    // Adds dt seconds; once the elapsed time is strictly above the period it
    // restarts at 0 and the other object becomes current, cleared.
    void update(float dt);

    LineObject3D& current() { return *_objects[_current]; }
    LineObject3D& object(uint32_t index) { return *_objects[index & 1]; }
    uint32_t current_index() const { return _current; }
    float elapsed() const { return _elapsed; }
    float period() const { return _period; }

private:
    std::array<std::unique_ptr<LineObject3D>, 2> _objects;
    uint32_t _current = 0;
    float _elapsed = 0.0f;
    float _period;
};

} // namespace kvl
