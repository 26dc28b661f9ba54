// The script classes "DecalSurfaceBase" and "DecalSurface".
#include "decals/decal_surface.h"

#include "korvelx/script/binding/method_stub.h"

void DecalSurfaceBase::register_script_methods(kvl::script::ClassBinding<DecalSurfaceBase>& binding) {
    binding.method<&DecalSurfaceBase::default_material>("default_material");
    binding.method<&DecalSurfaceBase::first_material>("first_material");
}

void DecalSurface::register_script_methods(kvl::script::ClassBinding<DecalSurface>& binding) {
    binding.method<&DecalSurface::default_material>("default_material");
    binding.method<&DecalSurface::first_material>("first_material");
    binding.method<&DecalSurface::set_mesh_material>("set_mesh_material");
    binding.method<&DecalSurface::set_mesh_enabled>("set_mesh_enabled");
}
