#pragma once
// Camera definitions by name, read from the cameras file at start-up. A
// director asks for a camera by name and gets a new camera holding its own
// copy of the definition; the generation tells cameras that the definitions
// changed.
#include "camera/controllers/camera_controller.h"

#include "korvelx/collections/idstring.h"

#include "lua.h"

#include <map>
#include <memory>
#include <string>

class CameraControllerInfo;

class CameraDatabaseInterface {
public:
    virtual ~CameraDatabaseInterface() = default;
    virtual void load(const std::string& path) = 0;
    // A new camera of the named definition, owned by the caller.
    virtual CameraController* create(kvl::idstring name, const CameraCreationRecord& record) = 0;
    virtual void reload(const std::string& path) = 0;
    // Changes a stored definition's controllers of that name; the parameter
    // value is at index of L.
    virtual void set_parameter(kvl::idstring definition, kvl::idstring controller, kvl::idstring parameter,
                               lua_State* L, int index) = 0;
    virtual int32_t generation() const = 0;
    virtual const CameraControllerInfo* find(kvl::idstring name) const = 0;
    // The stored type id; 0 when the name is not stored.
    virtual uint32_t type_of(kvl::idstring name) const = 0;
};

class CameraDatabase final : public CameraDatabaseInterface {
public:
    CameraDatabase();
    ~CameraDatabase() override;

    // Replaces the definitions by the file's; its reading errors are the XML
    // reader's.
    void load(const std::string& path) override;
    // An unknown name is reported and fails as a failed check.
    CameraController* create(kvl::idstring name, const CameraCreationRecord& record) override;
    // Reads the file again with the XML reader's errors kept quiet: one that
    // cannot be read leaves no definitions. Either way the generation moves
    // on, so every camera re-copies its definition at its next update.
    void reload(const std::string& path) override;
    // The controllers' and their blends' set_parameter, target set first,
    // then a new generation; a definition that is not stored changes nothing.
    void set_parameter(kvl::idstring definition, kvl::idstring controller, kvl::idstring parameter, lua_State* L,
                       int index) override;
    int32_t generation() const override { return _generation; }
    const CameraControllerInfo* find(kvl::idstring name) const override;
    uint32_t type_of(kvl::idstring name) const override;

    // Reads a parsed cameras document; the definitions it replaces are gone.
    void parse(const kvl::XMLNode& root);
    void clear();
    size_t size() const { return _definitions.size(); }

private:
    struct Definition {
        uint32_t type_id = 0;
        std::unique_ptr<CameraControllerInfo> info;
    };
    std::map<kvl::idstring, Definition> _definitions;
    int32_t _generation = 0;
};

// The process's camera database.
CameraDatabaseInterface& camera_database();
