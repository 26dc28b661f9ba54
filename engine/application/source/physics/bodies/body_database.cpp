#include "physics/bodies/body_database.h"

#include "korvelx/utility/log.h"

BodyDatabase::~BodyDatabase() { delete_builders(); }

void BodyDatabase::add(std::unique_ptr<BodyBuilder> builder) {
    const kvl::idstring name = builder->body_template().name;
    _entry_indices[name] = static_cast<int32_t>(_builders.size());
    if (builder->phantom())
        _phantom_indices[name] = _phantom_count++;
    else
        _body_indices[name] = _body_count++;
    _builders.push_back(std::move(builder));
}

int32_t BodyDatabase::body_index(kvl::idstring name) const {
    static const kvl::idstring world("@world");
    if (name == world)
        return -1;
    const auto found = _body_indices.find(name);
    if (found == _body_indices.end()) {
        kvl::log_wrn << "[BodyDatabase:body_index] Cant find body \"" << name.c_str() << "\"" << std::endl;
        return -2;
    }
    return found->second;
}

int32_t BodyDatabase::phantom_index(kvl::idstring name) const {
    const auto found = _phantom_indices.find(name);
    if (found == _phantom_indices.end()) {
        kvl::log_wrn << "[BodyDatabase:phantom_index] Cant find phantom \"" << name.c_str() << "\"" << std::endl;
        return -2;
    }
    return found->second;
}

int32_t BodyDatabase::entry_index(kvl::idstring name) const {
    const auto found = _entry_indices.find(name);
    return found == _entry_indices.end() ? -2 : found->second;
}

void BodyDatabase::delete_builders() { _builders.clear(); }
