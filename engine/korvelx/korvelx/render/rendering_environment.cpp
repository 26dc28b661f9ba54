#include "korvelx/render/rendering_environment.h"

#include "korvelx/script/binding/variant_map.h"

namespace kvl {

RenderingEnvironment::RenderingEnvironment(bool threaded)
    : render_settings(new VariantMap), _threaded(threaded) {
    register_instance(this);
}

RenderingEnvironment::~RenderingEnvironment() { delete render_settings; }

void RenderingEnvironment::set_technique(idstring name) {
    technique_name = name;
    technique_index = s_technique_indexer ? s_technique_indexer(name) : -1;
}

void RenderingEnvironment::set_technique_indexer(TechniqueIndexer indexer) { s_technique_indexer = indexer; }

} // namespace kvl
