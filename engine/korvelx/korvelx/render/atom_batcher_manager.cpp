// The batcher manager: instance structs from their file, batchers by key,
// the active list of a pass and its render.
#include "korvelx/render/atombatcher.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/materials/material.h"
#include "korvelx/scene/model_render_context.h"
#include "korvelx/render/modelinstance.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <array>
#include <functional>
#include <tuple>

namespace kvl::atombatcher {

namespace {
// Interned names compare by address; the empty and the null name are one key.
const void* batch_key_name(idstring name) { return name.is_null() ? idstring("").c_str() : name.c_str(); }
} // namespace

bool BatchKey::operator<(const BatchKey& o) const {
    const std::less<const void*> before;
    const std::array<const void*, 4> mine{a, b, c, d}, theirs{o.a, o.b, o.c, o.d};
    for (size_t i = 0; i < 4; ++i) {
        if (before(mine[i], theirs[i]))
            return true;
        if (before(theirs[i], mine[i]))
            return false;
    }
    return std::tie(e, f) < std::tie(o.e, o.f);
}

AtomBatcherManager::AtomBatcherManager() { register_instance(this); }

AtomBatcherManager::AtomBatcherManager(const std::string& path) {
    register_instance(this);
    Node root;
    try {
        xmlparse::open_file(root, path);
    } catch (const ErrorWithCStack& error) {
        log_wrn << "[AtomBatcherManager] No instance structs read from " << path << ": " << error.what() << std::endl;
        return;
    }
    read_instance_structs_from(root);
}

void AtomBatcherManager::read_instance_structs(const std::string& text) {
    Node root;
    parse_xml_into(root, text);
    read_instance_structs_from(root);
}

void AtomBatcherManager::read_instance_structs_from(const Node& root) {
    static const idstring struct_tag("instance_struct"), name_key("name");
    for (const Node& element : root.children()) {
        if (element.name() != struct_tag || !element.has_parameter(name_key))
            continue;
        const idstring name = element.parameter_id(name_key);
        if (_structs.count(name))
            continue;
        auto parameters = std::make_unique<InstanceParameters>();
        parameters->load_xml(element, name);
        // Without a positive count every atom would make a batch of its own
        // that draws nothing.
        if (!parameters->batches()) {
            log_err << "[AtomBatcherManager] Instance struct " << name.c_str()
                    << " refused: instances_per_batch must be a positive integer" << std::endl;
            continue;
        }
        _structs.emplace(name, std::move(parameters));
    }
}

AtomBatcherManager::~AtomBatcherManager() {
    for (auto& entry : _batches)
        delete entry.second;
    _batches.clear();
    _databases.clear();
    _active.clear();
    _structs.clear();
    _instances.clear();
    _pending.clear();
}

const InstanceParameters* AtomBatcherManager::instance_struct(idstring name) const {
    const auto found = _structs.find(name);
    return found == _structs.end() ? nullptr : found->second.get();
}

void AtomBatcherManager::add_instance(ModelInstance& instance, idstring struct_name, idstring group) {
    std::vector<std::vector<AtomBatcher*>>& lists = instance.batchers();
    const InstanceParameters* parameters = instance_struct(struct_name);
    if (!parameters) {
        lists.clear();
        log_err << "[AtomBatcherManager::add_instance] Failed finding instance struct: " << struct_name.c_str()
                << std::endl;
        return;
    }
    const bool grouped = !group.is_null() && !group.empty();
    ModelTemplateSource* templates = model_render_context().templates;
    const size_t techniques = templates ? templates->technique_names().size() : 0;
    const std::vector<std::vector<RenderAtom>>& atoms = instance.technique_atoms();
    std::vector<std::vector<AtomBatcher*>> built(techniques);
    for (size_t t = 0; t < techniques && t < atoms.size(); ++t) {
        const std::vector<RenderAtom>& list = atoms[t];
        if (list.empty())
            continue;
        const RenderAtom& first = list.front();
        GeometryProducer* producer = first.geometry.empty() ? nullptr : first.geometry.front();
        BatchKey key;
        key.a = grouped ? nullptr : producer;
        key.b = grouped ? nullptr : first.indices;
        key.c = batch_key_name(grouped ? group : idstring(""));
        ObjectDatabase* database = producer ? producer->database() : nullptr;
        if (!database)
            fail_instancing_check(__LINE__, "key.database", "no object database");
        for (const RenderAtom& atom : list) {
            Material* material = batched_atom_material(atom);
            const idstring material_name = material ? material->name() : idstring("");
            key.d = batch_key_name(material_name);
            key.e = static_cast<int32_t>(atom.first_index);
            key.f = static_cast<int32_t>(atom.primitive_count);
            auto found = _batches.find(key);
            if (found == _batches.end()) {
                const idstring template_name = material ? material->render_template_name() : idstring();
                if (template_name.is_null() || template_name.empty())
                    fail_instancing_check(__LINE__, "material->render_template_name().nonempty()",
                                          "Material " + material_name.to_string() + " has no render template " +
                                              " in atom " + atom.instance_key.to_string());
                auto batcher = std::make_unique<AtomBatcher>(this, atom, *parameters, template_name);
                batcher->set_name(idstring::from_string(
                    "AtomBatcher::" + (grouped ? group.to_string() : instance.name().to_string()) +
                    "::" + material_name.to_string()));
                found = _batches.emplace(key, batcher.release()).first;
                _databases.emplace(key, database);
            }
            built[t].push_back(found->second);
        }
    }
    lists = std::move(built);
}

void AtomBatcherManager::render(RenderDevice& device) {
    for (AtomBatcher* batcher : _active)
        batcher->render(device, _current_slot);
    _active.clear();
}

void AtomBatcherManager::cleanup_unused() {
    for (auto it = _batches.begin(); it != _batches.end();) {
        if (_instances.count(it->first) == 0) {
            delete it->second;
            _databases.erase(it->first);
            it = _batches.erase(it);
        } else {
            ++it;
        }
    }
    _pending.clear();
}

} // namespace kvl::atombatcher
