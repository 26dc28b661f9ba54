#pragma once
// Camera definitions by name, read from the cameras file at start-up. A
// director asks for a camera by name and gets a new camera holding its own
// copy of the definition; the generation tells cameras that the definitions
// changed.
#include "camera/camera_controller.h"

#include "korvelx/collections/idstring.h"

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
