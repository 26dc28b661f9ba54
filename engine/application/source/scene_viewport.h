#pragma once
// A viewport onto one of the application's scenes other than the world.
#include "application_viewport.h"

class SceneViewPort : public ApplicationViewPort {
public:
    SceneViewPort(float x, float y, float width, float height) : ApplicationViewPort(x, y, width, height) {}
};
