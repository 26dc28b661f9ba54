#pragma once
// Small persistent classes for the scene tests: a vector controller that
// yields a value set by the test, and a counted object that copies itself.
#include "korvelx/controllers/controller.h"
#include "korvelx/objects/clone_mapping.h"
#include "korvelx/objects/record_fields.h"
#include "korvelx/objects/reference_collector.h"
#include "korvelx/objects/reference_map.h"

namespace kvl::test {

// Yields its value at every time; the record is the name and three floats.
class HeldVector3Controller : public Vector3Controller {
public:
    static constexpr uint32_t TYPE_ID = 0x0C0FFEE1;
    bool is_a(uint32_t id) const override { return id == TYPE_ID || Vector3Controller::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }
    void evaluate(const float&, Vector3& out) override { out = value; }
    void load(Archive& archive, ReferenceMap& references) override {
        Vector3Controller::load(archive, references);
        value = read_vector3(archive);
    }
    void save(Archive& archive, CloneMapping& references) override {
        Vector3Controller::save(archive, references);
        write_vector3(archive, value);
    }
    Vector3 value;
};

// Yields its rotation at every time.
class HeldRotationController : public RotationController {
public:
    static constexpr uint32_t TYPE_ID = 0x0C0FFEE2;
    bool is_a(uint32_t id) const override { return id == TYPE_ID || RotationController::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }
    void evaluate(const float&, GQuat& out) override { out = value; }
    GQuat value;
};

// Counts live instances; copies itself and its one reference when cloned,
// unless it is marked shared.
class CountedObject : public PersistentObject {
public:
    static constexpr uint32_t TYPE_ID = 0x0C0FFEE3;
    static inline int live = 0;
    CountedObject() { ++live; }
    CountedObject(const CountedObject& source) : PersistentObject(source), shared(source.shared), other(source.other) { ++live; }
    ~CountedObject() override { --live; }
    bool is_a(uint32_t id) const override { return id == TYPE_ID || PersistentObject::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }
    void collect_references(ReferenceCollector& collector) override { collector.collect(other); }
    PersistentObject* clone() override { return shared ? nullptr : new CountedObject(*this); }
    void patch_references(CloneMapping& mapping) override { other = mapping.lookup(other); }
    bool shared = false;
    CountedObject* other = nullptr;
};

} // namespace kvl::test
