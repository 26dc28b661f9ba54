#include "world/unit_database.h"

#include "scene/mass_units/mass_unit_manager_interface.h"
#include "world/slot_mask.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/filesystem.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_document.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <vector>

namespace {
namespace unit_database_detail {

bool is_element(const kvl::XMLNode& node, kvl::idstring name) {
    return node.kind() == kvl::XMLNode::ELEMENT && node.name() == name;
}

bool ends_with_xml(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".xml";
}

std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder + name;
    return folder + "/" + name;
}

// "none" 0 to "save" 6; another text leaves the kind as it is.
void read_sync(const std::string& text, int32_t& sync) {
    static const char* const names[] = {"none", "spawn", "bodies", "client", "husk", "unit", "save"};
    for (int32_t kind = 0; kind < 7; ++kind)
        if (text == names[kind]) sync = kind;
}

void read_network(const kvl::XMLNode& node, UnitData& data) {
    static const kvl::idstring SYNC("sync"), REMOTE_UNIT("remote_unit"), SYNC_ROTATION("sync_rotation"),
        SYNC_TABLE("sync_table"), NAME("name");
    if (node.has_parameter(SYNC)) read_sync(node.parameter_or_default(SYNC, std::string()), data.network_sync);
    data.remote_unit = node.parameter_id_or_default(REMOTE_UNIT, data.remote_unit);
    node.get_bool_parameter(SYNC_ROTATION, data.sync_rotation);
    for (const kvl::XMLNode* child : node.child_list())
        if (is_element(*child, SYNC_TABLE)) data.sync_tables.push_back(child->parameter_id_or_default(NAME, {}));
}

} // namespace unit_database_detail
} // namespace

UnitDatabase::UnitDatabase() = default;
UnitDatabase::~UnitDatabase() = default;

void UnitDatabase::load(kvl::FileSystem& files, const std::string& path) { load_folder(files, path); }

void UnitDatabase::load_folder(kvl::FileSystem& files, const std::string& folder) {
    // Name order: the same files give the same types whatever the disk's order.
    std::vector<std::string> names;
    files.list(names, folder, false);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        if (unit_database_detail::ends_with_xml(name)) load_file(files, unit_database_detail::joined(folder, name), name);
    std::vector<std::string> folders;
    files.list(folders, folder, true);
    std::sort(folders.begin(), folders.end());
    for (const std::string& name : folders)
        load_folder(files, unit_database_detail::joined(folder, name));
}

void UnitDatabase::load_file(kvl::FileSystem& files, const std::string& path, const std::string& file_name) {
    kvl::Archive archive = files.open(path, "r", "", 0);
    if (!kvl::is_valid_archive(archive)) {
        kvl::log_err << "[UnitDatabase] Cannot open " << path << std::endl;
        return;
    }
    kvl::XMLDocument document;
    document.set_file_name(path);
    try {
        if (!document.parse(archive)) {
            kvl::log_err << "[UnitDatabase] Cannot read " << path << std::endl;
            return;
        }
    } catch (const std::exception& error) {
        kvl::log_err << "[UnitDatabase] Cannot read " << path << ": " << error.what() << std::endl;
        return;
    }
    if (document.name() != kvl::idstring("unit"))
        return;
    const std::string base = file_name.substr(0, file_name.size() - 4);
    load_unit(document, kvl::idstring(base.c_str()));
}

void UnitDatabase::load_unit(const kvl::XMLNode& node, kvl::idstring default_name) {
    using unit_database_detail::is_element;
    static const kvl::idstring NAME("name"), OBJECT("object"), SLOT("slot"), STATE_MACHINE("state_machine"),
        EXTENSION("extension"), CLASS("class"), NETWORK("network"), MASS("mass"), MOVER("mover");
    auto data = std::make_unique<UnitData>();
    data->name = node.parameter_id_or_default(NAME, default_name);
    data->object = node.parameter_id_or_default(OBJECT, {});
    data->state_machine = node.parameter_id_or_default(STATE_MACHINE, {});
    int slot = 0;
    node.get_int_parameter(SLOT, slot);
    if (slot < 0 || slot >= SlotMask::NUM_SLOTS)
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "slot < NUM_SLOTS",
                                 "[UnitDatabase] Unit " + std::string(data->name.c_str()) + " has slot " +
                                     std::to_string(slot));
    data->slot = slot;
    for (const kvl::XMLNode* child : node.child_list()) {
        if (is_element(*child, MOVER)) {
            if (std::unique_ptr<MoverData> mover = MoverData::from_node(*child))
                data->movers.push_back(std::move(mover));
        } else if (is_element(*child, EXTENSION))
            data->extensions.push_back(
                {child->parameter_id_or_default(NAME, {}), child->parameter_id_or_default(CLASS, {})});
        else if (is_element(*child, NETWORK))
            unit_database_detail::read_network(*child, *data);
        else if (is_element(*child, MASS))
            if (MassUnitManagerInterface* mass_units = MassUnitManagerInterface::instance())
                mass_units->register_unit_type(data->name, *child);
    }
    const kvl::idstring name = data->name;
    _units[name] = std::move(data);
}

const UnitData* UnitDatabase::get_unit_data(kvl::idstring name) const {
    const auto found = _units.find(name);
    return found == _units.end() ? nullptr : found->second.get();
}
