// The script class "Object".
#include "gui/gui_object_methods.h"

void gui::Object::register_script_methods(kvl::script::ClassBinding<Object>& binding) {
    object_methods::bind(binding);
}
