#pragma once
// A 3x3 matrix: nine floats, three rows of three.

namespace kvl {

struct Matrix3 {
    float m[3][3] = {};

    void assign(const float values[9]) {
        for (int i = 0; i < 9; ++i)
            m[i / 3][i % 3] = values[i];
    }
};

} // namespace kvl
