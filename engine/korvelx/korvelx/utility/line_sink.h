#pragma once
// Where debug geometry sends coloured line segments (a line object once the
// scene layer has one).
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>

namespace kvl {

class LineSink {
public:
    virtual ~LineSink() = default;
    virtual void add_line(const Vector3& from, const Vector3& to, uint32_t argb) = 0;
};

} // namespace kvl
