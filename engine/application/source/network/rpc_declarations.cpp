#include "network/rpc_declarations.h"

#include "korvelx/utility/log.h"
#include "korvelx/utility/text/md5.h"
#include "korvelx/utility/xml/xml_document.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>

namespace {

const std::string* rpc_attribute(const kvl::XMLNode& node, const char* key) {
    auto found = node.find_parameter(kvl::idstring(key));
    return found == node.parameter_list().end() ? nullptr : &found->second;
}

int32_t rpc_int_attribute(const kvl::XMLNode& node, const char* key, int32_t fallback) {
    const std::string* text = rpc_attribute(node, key);
    return text ? std::atoi(text->c_str()) : fallback;
}

float rpc_float_attribute(const kvl::XMLNode& node, const char* key, float fallback) {
    const std::string* text = rpc_attribute(node, key);
    return text ? static_cast<float>(std::atof(text->c_str())) : fallback;
}

bool rpc_bool_attribute(const kvl::XMLNode& node, const char* key, bool fallback) {
    const std::string* text = rpc_attribute(node, key);
    return text ? *text == "true" : fallback;
}

kvl::idstring rpc_name_attribute(const kvl::XMLNode& node, const char* key) {
    const std::string* text = rpc_attribute(node, key);
    return text ? kvl::idstring::from_string(*text) : kvl::idstring();
}

bool is_element(const kvl::XMLNode& node, const char* name) {
    return node.kind() == kvl::XMLNode::ELEMENT && std::string(node.name().c_str() ? node.name().c_str() : "") == name;
}

const char* const k_unit_first_text = "unit parameter first that specifies which unit to look in.";

// Whether the packer's step count over span, trunc(span / step + 0.5) in
// single precision, is a number an integer holds: a negative step or a span
// beyond a float's range would make its conversion undefined.
bool countable_steps(float span, float step) {
    const float quotient = span / step + 0.5f;
    return quotient > -2147483648.0f && quotient < 2147483648.0f;
}

// Float and vector3: raw when exact, when the step is 0, or when the range
// holds 2,000,000,000 steps or more.
void build_float_packer(const kvl::XMLNode& node, RpcParameter& parameter, kvl::FloatPacker& packer) {
    const float min = rpc_float_attribute(node, "min", -100000.0f);
    const float max = rpc_float_attribute(node, "max", 100000.0f);
    const float step = rpc_float_attribute(node, "step", 0.01f);
    const bool exact = rpc_bool_attribute(node, "exact", false);
    if (exact || step == 0.0f)
        return;
    const long double steps = (static_cast<long double>(max) - min) / step;
    if (!(steps < 2000000000.0L))
        return;
    if (!countable_steps(max - min, step)) {
        kvl::log_err << "[network.xml] Parameter " << parameter.name << ": steps of " << step << " from " << min
                     << " to " << max << " cannot be counted; it is sent unquantised" << std::endl;
        return;
    }
    parameter.quantised = true;
    packer = kvl::FloatPacker(min, max, step);
}

} // namespace

void RpcParameter::parse(const kvl::XMLNode& node, bool& has_unit) {
    const std::string* type_text = rpc_attribute(node, "type");
    const std::string word = type_text ? *type_text : std::string();
    name = rpc_name_attribute(node, "name");
    static const std::pair<const char*, int32_t> k_words[] = {
        {"bool", RPC_BOOL},           {"int", RPC_INT},
        {"float", RPC_FLOAT},         {"vector3", RPC_VECTOR3},
        {"unit_vector", RPC_UNIT_VECTOR}, {"rotation", RPC_ROTATION},
        {"string", RPC_STRING},       {"longstring", RPC_LONGSTRING},
        {"unit", RPC_UNIT},           {"body", RPC_BODY},
        {"object3d", RPC_OBJECT3D},   {"animation_state", RPC_ANIMATION_STATE},
        {"effect", RPC_EFFECT},       {"physic_effect", RPC_PHYSIC_EFFECT},
        {"soundbank", RPC_SOUNDBANK}, {"cue", RPC_CUE},
        {"table", RPC_TABLE},         {"xuid", RPC_XUID},
        {"xnaddr", RPC_XNADDR},       {"xsessioninfo", RPC_XSESSIONINFO},
    };
    type = RPC_UNKNOWN;
    for (const auto& [text, code] : k_words)
        if (word == text) {
            type = code;
            break;
        }
    switch (type) {
    case RPC_INT:
        int_packer = kvl::IntPacker(rpc_int_attribute(node, "min", -1000000), rpc_int_attribute(node, "max", 1000000));
        break;
    case RPC_FLOAT:
        build_float_packer(node, *this, float_packer);
        break;
    case RPC_VECTOR3:
        build_float_packer(node, *this, vector_packer);
        break;
    case RPC_UNIT_VECTOR: {
        const float step = rpc_float_attribute(node, "step", 0.0f);
        const int32_t bits = rpc_int_attribute(node, "bits", 13);
        const bool counted = step == 0.0f || countable_steps(2.0f, step);
        if (!counted)
            kvl::log_err << "[network.xml] Parameter " << name << ": unit_vector steps of " << step
                         << " cannot be counted; its bits are used" << std::endl;
        if (step != 0.0f && counted) {
            unit_vector_packer = kvl::FloatPacker(-1.0f, 1.0f, step);
        } else {
            const int32_t k = (bits - 1) / 2;
            const int32_t count = k > 0 && k < 31 ? int32_t((1u << k) - 1u) : 0;
            unit_vector_packer =
                kvl::FloatPacker::with_count(count, -1.0f, 1.0f, count > 0 ? 2.0f / float(count) : 0.0f);
        }
        break;
    }
    case RPC_ROTATION: {
        const int32_t bits = rpc_int_attribute(node, "bits", 26);
        // Components of 1..30 bits; other counts cannot be packed.
        rotation_packer = kvl::RotationPacker(std::clamp(bits, 5, 92));
        break;
    }
    case RPC_UNIT:
        has_unit = true;
        break;
    case RPC_OBJECT3D:
        if (!has_unit)
            kvl::log_err << "[network.xml] A method which takes an Object3D parameter must take a "
                         << k_unit_first_text << std::endl;
        break;
    case RPC_ANIMATION_STATE:
        if (!has_unit)
            kvl::log_err << "[network.xml] A method which takes an animation_state parameter must take a "
                         << k_unit_first_text << std::endl;
        break;
    case RPC_UNKNOWN:
        kvl::log_err << "[network.xml] Unknown parameter type " << word << std::endl;
        break;
    default:
        break;
    }
}

int32_t RpcDeclarations::hash_from_digest(const uint8_t digest[4]) {
    uint32_t h = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(digest[0])));
    for (int i = 1; i < 4; ++i)
        h = (h << 8) | static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(digest[i])));
    return static_cast<int32_t>(h);
}

int32_t RpcDeclarations::hash_tree(const kvl::XMLNode& root) {
    kvl::MD5 md5;
    // A fixed text first, the same on every peer.
    md5.update("KVLN", 4);
    std::vector<const kvl::XMLNode*> stack{&root};
    while (!stack.empty()) {
        const kvl::XMLNode* node = stack.back();
        stack.pop_back();
        const kvl::idstring name = node->name();
        if (name.c_str())
            md5.update_string(name.c_str());
        if (node->kind() != kvl::XMLNode::TEXT)
            for (const auto& [key, value] : node->parameter_list()) {
                if (key.c_str())
                    md5.update_string(key.c_str());
                md5.update_string(value);
            }
        for (const kvl::XMLNode* child : node->child_list())
            stack.push_back(child);
    }
    const std::string digest = md5.digest();
    return hash_from_digest(reinterpret_cast<const uint8_t*>(digest.data()));
}

void RpcDeclarations::load_network_xml(const std::string& path) {
    kvl::XMLDocument document;
    bool parsed = false;
    try {
        parsed = document.parse_from_file(path, 0);
    } catch (const std::exception&) {
        parsed = false;
    }
    if (!parsed) {
        kvl::log_err << "[Network] Could not parse xml " << path << std::endl;
        return;
    }
    // The document is its own root element.
    _declaration_hash = hash_tree(document);
    kvl::log_inf << "[Network] Hash " << _declaration_hash << std::endl;
    declare(document);
}

void RpcDeclarations::declare(const kvl::XMLNode& root) {
    for (const kvl::XMLNode* child : root.child_list()) {
        if (is_element(*child, "rpc")) {
            for (const kvl::XMLNode* entry : child->child_list()) {
                if (is_element(*entry, "message")) {
                    RpcMessage message;
                    message.name = rpc_name_attribute(*entry, "name");
                    message.receiver = rpc_name_attribute(*entry, "receiver");
                    const std::string* delivery = rpc_attribute(*entry, "delivery");
                    message.delivery = !delivery ? 2 : *delivery == "unreliable" ? 0 : *delivery == "reliable" ? 1 : 2;
                    const std::string* check = rpc_attribute(*entry, "check");
                    message.check = !check                          ? 0
                                    : *check == "client_to_server" ? 1
                                    : *check == "server_to_client" ? 2
                                                                    : 0;
                    bool has_unit = false;
                    for (const kvl::XMLNode* param : entry->child_list())
                        if (is_element(*param, "param")) {
                            message.parameters.emplace_back();
                            message.parameters.back().parse(*param, has_unit);
                        }
                    _messages.push_back(std::move(message));
                } else if (is_element(*entry, "table")) {
                    RpcTable table;
                    table.name = rpc_name_attribute(*entry, "name");
                    bool has_unit = false;
                    for (const kvl::XMLNode* var : entry->child_list())
                        if (is_element(*var, "var")) {
                            table.vars.emplace_back();
                            table.vars.back().parse(*var, has_unit);
                        }
                    _tables.push_back(std::move(table));
                    _table_index[_tables.back().name] = static_cast<int32_t>(_tables.size() - 1);
                }
            }
        } else if (is_element(*child, "config")) {
            if (rpc_attribute(*child, "client_ping_timeout")) {
                _client_ping_timeout = rpc_int_attribute(*child, "client_ping_timeout", 0);
                kvl::log_inf << "[Network] Changing ping client timeout to : " << *_client_ping_timeout << std::endl;
            }
        } else if (is_element(*child, "steam")) {
            for (const kvl::XMLNode* setting : child->child_list()) {
                if (!is_element(*setting, "setting"))
                    continue;
                const std::string* name = rpc_attribute(*setting, "name");
                if (!name)
                    continue;
                static const std::pair<const char*, int32_t> k_send_types[] = {
                    {"unreliable_send", unreliable_send},
                    {"unreliable_send_nd", unreliable_send_nd},
                    {"reliable_send", reliable_send},
                    {"reliable_send_wb", reliable_send_wb},
                };
                for (const auto& [text, value] : k_send_types)
                    if (*name == text)
                        _steam_send_type = value;
            }
        }
    }
    refuse_table_cycles();
}

void RpcDeclarations::refuse_table_cycles() {
    // Whether table `to` can reach table `target` through table parameters.
    std::function<bool(int32_t, int32_t, std::set<int32_t>&)> reaches = [&](int32_t from, int32_t target,
                                                                            std::set<int32_t>& seen) {
        if (from == target)
            return true;
        if (!seen.insert(from).second)
            return false;
        for (const RpcParameter& var : _tables[size_t(from)].vars) {
            if (var.type != RPC_TABLE)
                continue;
            const int32_t next = table_index(var.name);
            if (next >= 0 && reaches(next, target, seen))
                return true;
        }
        return false;
    };
    for (size_t t = 0; t < _tables.size(); ++t) {
        for (RpcParameter& var : _tables[t].vars) {
            if (var.type != RPC_TABLE)
                continue;
            const int32_t next = table_index(var.name);
            std::set<int32_t> seen;
            if (next >= 0 && reaches(next, static_cast<int32_t>(t), seen)) {
                kvl::log_err << "[network.xml] Table " << _tables[t].name << " holds itself through table "
                             << var.name << std::endl;
                var.type = RPC_UNKNOWN;
            }
        }
    }
}

int32_t RpcDeclarations::message_index(kvl::idstring name) const {
    int32_t found = -1;
    for (size_t i = 0; i < _messages.size(); ++i)
        if (_messages[i].name == name)
            found = static_cast<int32_t>(i);
    return found;
}

int32_t RpcDeclarations::table_index(kvl::idstring name) const {
    auto found = _table_index.find(name);
    return found == _table_index.end() ? -1 : found->second;
}
