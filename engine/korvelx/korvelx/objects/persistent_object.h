#pragma once
// PersistentObject: the base of everything stored in object files. A record
// begins with the object's name (its characters and one zero byte); derived
// classes read and write their own fields after it. The virtual operations
// keep the order that cloning and the object-file reader rely on.
#include "korvelx/objects/clonable.h"
#include "korvelx/collections/idstring.h"

namespace kvl {

class Archive;
class CloneMapping;
class ObjectDatabase;
class ReferenceCollector;
class ReferenceMap;

class PersistentObject : public Clonable {
public:
    static constexpr uint32_t TYPE_ID = 0x2EB43C77;

    PersistentObject() = default;
    PersistentObject(const PersistentObject&) = default;
    PersistentObject& operator=(const PersistentObject&) = default;
    ~PersistentObject() override = default;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || Clonable::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    // Hands every object that must be cloned with this one to the collector.
    virtual void collect_references(ReferenceCollector& collector);
    // A new copy owned by the caller, or null for an object that its users
    // share instead of copying.
    virtual PersistentObject* clone();
    // Redirects every reference to its counterpart in the mapping.
    virtual void patch_references(CloneMapping& mapping);
    // Runs on each new clone once every clone of the operation is patched.
    virtual void post_clone();
    // Reads the record; the base reads the name.
    virtual void load(Archive& archive, ReferenceMap& references);
    // Writes the record that load reads; references become the ids the
    // writer's mapping gives them.
    virtual void save(Archive& archive, CloneMapping& references);
    // Runs on every object of a stream once all are loaded and resolved.
    virtual void post_load();
    // The database that loads the object, given before its load.
    virtual void set_database(ObjectDatabase* database);

    idstring name() const { return _name; }
    void set_name(idstring name) { _name = name; }

protected:
    idstring _name;
};

} // namespace kvl
