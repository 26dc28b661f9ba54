#include "korvelx/drawing/line_object_pair.h"

namespace kvl {

LineObjectPair::LineObjectPair(float period)
    : _objects{std::make_unique<LineObject3D>(), std::make_unique<LineObject3D>()}, _period(period) {}

LineObjectPair::~LineObjectPair() = default;

void LineObjectPair::update(float dt) {
    _elapsed += dt;
    if (_elapsed > _period) {
        _elapsed = 0.0f;
        _current ^= 1;
        _objects[_current]->clear();
    }
}

} // namespace kvl
