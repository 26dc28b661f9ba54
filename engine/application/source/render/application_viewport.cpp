#include "application_viewport.h"

ApplicationViewPort::ApplicationViewPort(float x, float y, float width, float height) {
    set_rectangle(kvl::RelativeViewport{x, y, width, height});
}
