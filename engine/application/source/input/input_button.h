#pragma once
// One button's analog value and digital state with its edges, and one axis.
#include "korvelx/utility/maths/vector3.h"

struct InputButton {
    float value = 0.0f;
    float previous_value = 0.0f;
    // Off: setting the value leaves pressed and released alone (the wheel buttons).
    bool edges = true;
    float threshold = 0.7f;
    bool down = false;
    bool previous_down = false;
    bool pressed = false;
    bool released = false;

    void set_value(float x) {
        value = x;
        down = x > threshold;
        if (edges) {
            pressed = down && !previous_down;
            released = !down && previous_down;
        }
    }
};

struct InputAxis {
    kvl::Vector3 value{0.0f, 0.0f, 0.0f};
    kvl::Vector3 previous_value{0.0f, 0.0f, 0.0f};
};
