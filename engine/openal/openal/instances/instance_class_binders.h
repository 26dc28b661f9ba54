#pragma once
// The binders of the instance script classes sit with the application's
// other class binders. The application installs them, by class type id,
// before it makes its first instance; each class's first constructor then
// registers the installed binder. A class with none installed (a program
// without the application) binds itself.
#include "korvelx/script/binding/class_registry.h"
#include "korvelx/script/binding/script_reference.h"

#include <cstdint>

namespace openal {

void set_instance_class_binder(uint32_t type_id, kvl::ClassBinder binder);
// Null when none is installed for the class.
kvl::ClassBinder instance_class_binder(uint32_t type_id);

} // namespace openal

// Written after an instance class, before any of its constructors: its
// registration asks for the installed binder (instance_class_binders.cpp).
#define OPENAL_INSTALLED_CLASS_BINDER(Class, Base) template <> void kvl::ScriptReference<Class, Base>::register_binder();
