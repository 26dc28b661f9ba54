#include "camera/camera_database.h"

#include "camera/target/target_camera.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_document.h"

CameraDatabase::CameraDatabase() = default;
CameraDatabase::~CameraDatabase() = default;

CameraDatabaseInterface& camera_database() {
    static CameraDatabase database;
    return database;
}

void CameraDatabase::clear() { _definitions.clear(); }

void CameraDatabase::load(const std::string& path) {
    kvl::XMLDocument document;
    document.parse_from_file(path, 0);
    parse(document);
}

void CameraDatabase::parse(const kvl::XMLNode& root) {
    static const kvl::idstring CAMERA("camera"), TYPE("type"), NAME("name"), TARGET("target");
    clear();
    for (const kvl::XMLNode* child : root.child_list()) {
        if (child->kind() != kvl::XMLNode::ELEMENT || child->name() != CAMERA)
            continue;
        const std::string type = child->parameter_or_default(TYPE, std::string());
        if (kvl::idstring(type.c_str()) != TARGET) {
            kvl::log_err << "[cameras_xml] Unknown camera type " << type << std::endl;
            continue;
        }
        auto info = std::make_unique<TargetCameraInfo>();
        info->configure(*child);
        _definitions[child->parameter_id_or_default(NAME, kvl::idstring())] = {TargetCamera::TYPE_ID, std::move(info)};
    }
}

namespace {
namespace camera_database_detail {

// Puts the XML reader's rethrow flag back as it was when the scope ends.
class RethrowRestore {
public:
    RethrowRestore() : _saved(kvl::rethrow_xml_errors()) {}
    ~RethrowRestore() { kvl::set_rethrow_xml_errors(_saved); }
    RethrowRestore(const RethrowRestore&) = delete;
    RethrowRestore& operator=(const RethrowRestore&) = delete;

private:
    bool _saved;
};

} // namespace camera_database_detail
} // namespace

void CameraDatabase::reload(const std::string& path) {
    camera_database_detail::RethrowRestore restore;
    kvl::set_rethrow_xml_errors(false);
    clear();
    ++_generation;
    load(path);
}

void CameraDatabase::set_parameter(kvl::idstring definition, kvl::idstring controller, kvl::idstring parameter,
                                   lua_State* L, int index) {
    const auto found = _definitions.find(definition);
    if (found == _definitions.end() || found->second.type_id != TargetCamera::TYPE_ID)
        return;
    found->second.info->set_parameter(controller, parameter, L, index);
    ++_generation;
}

CameraController* CameraDatabase::create(kvl::idstring name, const CameraCreationRecord& record) {
    const auto found = _definitions.find(name);
    if (found == _definitions.end()) {
        kvl::log_err << "[CameraDatabase] No camera named " << name.c_str() << std::endl;
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "found != _definitions.end()",
                                 std::string("No camera named ") + name.c_str());
    }
    return new TargetCamera(record, static_cast<const TargetCameraInfo&>(*found->second.info));
}

const CameraControllerInfo* CameraDatabase::find(kvl::idstring name) const {
    const auto found = _definitions.find(name);
    return found == _definitions.end() ? nullptr : found->second.info.get();
}

uint32_t CameraDatabase::type_of(kvl::idstring name) const {
    const auto found = _definitions.find(name);
    return found == _definitions.end() ? 0 : found->second.type_id;
}
