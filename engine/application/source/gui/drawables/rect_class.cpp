// The script class "Rect": every method of "Object", then the shared ones.
#include "gui/drawables/drawable_methods.h"
#include "gui/drawables/rect.h"

void gui::Rect::register_script_methods(kvl::script::ClassBinding<Rect>& binding) {
    drawable_methods::bind(binding, false);
}
