#include "localizer.h"

#include "korvelx/config/database/main_database.h"
#include "korvelx/config/node.h"
#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/script/script_state.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/threads/thread_registry.h"
#include "korvelx/utility/xml/xml_document.h"

namespace {

const kvl::idstring STRINGS("strings");
const kvl::idstring STRING("string");
const kvl::idstring ID("id");
const kvl::idstring VALUE("value");

} // namespace

Localizer::Localizer() { register_instance(this); }

bool Localizer::load(const std::string& source, kvl::idstring group) {
    {
        const std::lock_guard<std::mutex> hold(_lock);
        if (_loaded_sources.count(source) != 0)
            return true;
    }
    // Only a bare name can be a database entry; paths never are.
    const bool bare_name = source.find_first_of("./") == std::string::npos;
    if (bare_name && load_database_entry(source, group))
        return true;
    return load_file(source, group);
}

bool Localizer::load_database_entry(const std::string& name, kvl::idstring group) {
    kvl::MainDatabase* database = kvl::MainDatabase::instance();
    if (!database)
        return false;
    const kvl::DatabaseEntry& entry = database->lookup(STRINGS, kvl::idstring(name.c_str()));
    if (!entry.valid())
        return false;
    kvl::Node node;
    database->read_entry_node(entry, node);
    Entries entries;
    for (const kvl::Node& child : node.children()) {
        if (child.name() != STRING)
            continue;
        const kvl::idstring id = child.has_parameter(ID) ? kvl::idstring(child.parameter(ID).c_str()) : kvl::idstring();
        const std::string text = child.has_parameter(VALUE) ? child.parameter(VALUE) : std::string();
        if (!id.empty() && !text.empty())
            entries.emplace_back(id, text);
    }
    add_loaded(name, entries, group);
    return true;
}

bool Localizer::load_file(const std::string& path, kvl::idstring group) {
    kvl::XMLDocument document;
    // A damaged file loads nothing and is named; the reader's text says
    // where (a bad byte: the string's id).
    try {
        if (!document.parse_from_file(path, 0))
            return false;
    } catch (const std::runtime_error& error) {
        kvl::log_err << "[Localizer] File " << path << " is damaged: " << error.what() << std::endl;
        return false;
    }
    Entries entries;
    for (const kvl::XMLNode* child : document.child_list()) {
        if (child->kind() != kvl::XMLNode::ELEMENT || child->name() != STRING)
            continue;
        const kvl::idstring id = child->parameter_id_or_default(ID, kvl::idstring());
        const std::string text = child->parameter_or_default(VALUE, std::string());
        if (!id.empty() && !text.empty())
            entries.emplace_back(id, text);
    }
    add_loaded(path, entries, group);
    return true;
}

void Localizer::add_loaded(const std::string& source, const Entries& entries, kvl::idstring group) {
    const std::lock_guard<std::mutex> hold(_lock);
    for (const auto& [id, text] : entries)
        add_unlocked(id, text, group);
    _loaded_sources.insert(source);
}

void Localizer::add(kvl::idstring id, const std::string& text, kvl::idstring group) {
    const std::lock_guard<std::mutex> hold(_lock);
    add_unlocked(id, text, group);
}

void Localizer::add_unlocked(kvl::idstring id, const std::string& text, kvl::idstring group) {
    _texts[id] = text;
    if (group.empty())
        return;
    Group& filed = _groups[group];
    if (filed.members.insert(id).second)
        filed.order.push_back(id);
}

std::vector<kvl::idstring> Localizer::ids(kvl::idstring group) const {
    const std::lock_guard<std::mutex> hold(_lock);
    const auto found = _groups.find(group);
    return found == _groups.end() ? std::vector<kvl::idstring>() : found->second.order;
}

bool Localizer::exists(kvl::idstring id) const {
    const std::lock_guard<std::mutex> hold(_lock);
    return _texts.count(id) != 0;
}

void Localizer::flush() {
    const std::lock_guard<std::mutex> hold(_lock);
    _texts.clear();
    _loaded_sources.clear();
    _groups.clear();
}

const kvl::ScriptRef* Localizer::post_processor() const {
    if (kvl::ThreadRegistry::in_thread(kvl::MAIN_THREAD))
        return _main_post_processor.can_deref() ? &_main_post_processor : nullptr;
    if (kvl::ThreadRegistry::in_thread(kvl::LOADING_THREAD))
        return _loading_post_processor.can_deref() ? &_loading_post_processor : nullptr;
    return nullptr;
}

std::string Localizer::text(kvl::idstring id, lua_State* caller) const {
    std::string stored;
    {
        const std::lock_guard<std::mutex> hold(_lock);
        const auto found = _texts.find(id);
        if (found == _texts.end()) {
            kvl::log_wrn << "[Application::Localizer] Identifier not found " << id << std::endl;
            return std::string();
        }
        stored = found->second;
    }
    // Each thread's own post-processor, run without the lock: it may call back.
    const kvl::ScriptRef* processor = post_processor();
    if (!processor)
        return stored;

    lua_State* L = caller && processor->can_deref(caller) ? caller : processor->state();
    std::string processed;
    // Protected, with the error reporter: a script error leaves with its
    // source lines and script stack, and the caller's stack stays as it was.
    kvl::script::with_stack_restored(L, [&] {
        processor->deref(L);
        const kvl::script::Stack results = kvl::script::call(kvl::script::StackValue(L, -1), stored);
        if (results.num_values() == 0)
            return;
        size_t length = 0;
        // lua_tolstring answers null for anything but a string or a number.
        const char* result = lua_tolstring(L, results.first(), &length);
        if (result)
            processed.assign(result, length);
    });
    return processed;
}

void Localizer::set_post_processor(lua_State* L, int index) {
    kvl::ScriptRef* target = nullptr;
    if (kvl::ThreadRegistry::in_thread(kvl::MAIN_THREAD))
        target = &_main_post_processor;
    else if (kvl::ThreadRegistry::in_thread(kvl::LOADING_THREAD))
        target = &_loading_post_processor;
    else
        KVL_CHECK_MSG(false, "Unknown thread used for Localizer:set_post_processor");
    if (lua_isnoneornil(L, index))
        target->release();
    else
        target->set(L, index);
}
