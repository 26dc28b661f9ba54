// Effect shapes as body-finder volumes placed at a source.
#include "physics/physiceffects/effect_definitions.h"

#include "physics/physiceffects/effect_instances.h"
#include "physics/physiceffects/effect_manager.h"
#include "physics/queries/body_finder.h"
#include "scene/models/water_sampler.h"
#include "world/unit.h"

#include "korvelx/collections/collector.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/utility/log.h"

#include <cmath>

namespace PhysicsEffects {

namespace shape_detail {

template <class T>
class AppendCollector : public kvl::Collector<T*> {
public:
    explicit AppendCollector(std::vector<T*>& out) : _out(out) {}
    void collect(T*& thing) override { _out.push_back(thing); }

private:
    std::vector<T*>& _out;
};

bool finite(float f) { return std::isfinite(f); }
bool finite(const kvl::Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void ignore_source_unit(BodyFinder& finder, const EffectTarget& source) {
    if (Unit* unit = source.unit.get())
        finder._ignore_unit = unit;
}

} // namespace shape_detail

void Shape::find_bodies(EffectManager& manager, const EffectTarget& source,
                        std::vector<ps3_name_collision::Body*>& bodies) {
    BodyFinder finder;
    setup_finder(finder, manager, source);
    finder._slot_mask = slots;
    shape_detail::AppendCollector<ps3_name_collision::Body> collector(bodies);
    finder.find_bodies(collector);
}

void Shape::find_units(EffectManager& manager, const EffectTarget& source, std::vector<Unit*>& units) {
    BodyFinder finder;
    setup_finder(finder, manager, source);
    finder._slot_mask = slots;
    shape_detail::AppendCollector<Unit> collector(units);
    finder.find_units(collector);
}

bool Shape::contains(EffectManager& manager, const EffectTarget& source, const kvl::Vector3& position) {
    BodyFinder finder;
    setup_finder(finder, manager, source);
    return finder._kind != FINDER_NONE && finder.contains(position, 0.0f);
}

void SphereShape::setup_finder(BodyFinder& finder, EffectManager& manager, const EffectTarget& source) {
    const float r = manager.evaluate(radius);
    // A value an expression made unusable leaves the finder without a volume.
    if (!shape_detail::finite(r))
        return;
    finder.set_sphere(source.matrix().translation(), r);
    shape_detail::ignore_source_unit(finder, source);
}

void ConeShape::setup_finder(BodyFinder& finder, EffectManager& manager, const EffectTarget& source) {
    const float r = manager.evaluate(radius);
    kvl::Vector3 d = manager.evaluate_vector(dir);
    const float l = manager.evaluate(length);
    if (!shape_detail::finite(r) || !shape_detail::finite(d) || !shape_detail::finite(l))
        return;
    const float d_length = d.length();
    // The direction only points: its length does not move the tip.
    d = d_length < 0.0001f ? kvl::Vector3() : d * (1.0f / d_length);
    const kvl::Vector3 origin = source.matrix().translation();
    finder.set_cone(origin, origin + d * l, r);
    shape_detail::ignore_source_unit(finder, source);
}

void CylinderShape::setup_finder(BodyFinder& finder, EffectManager& manager, const EffectTarget& source) {
    const float r = manager.evaluate(radius);
    const kvl::Vector3 d = manager.evaluate_vector(dir);
    const float l = manager.evaluate(length);
    if (!shape_detail::finite(r) || !shape_detail::finite(d) || !shape_detail::finite(l))
        return;
    const kvl::Vector3 origin = source.matrix().translation();
    finder.set_cylinder(origin, origin + d * l, r);
    shape_detail::ignore_source_unit(finder, source);
}

void BoundingVolumeShape::setup_finder(BodyFinder& finder, EffectManager&, const EffectTarget& source) {
    kvl::Object3D* object = source.object.get();
    // A water sampler stands for the volume of water it reports.
    if (auto* sampler = dynamic_cast<WaterSamplerInterface*>(object))
        object = sampler->water_volume();
    if (!object) {
        kvl::log_err << "[PhysicEffectManager] No object to define bounding volume in shape " << name << std::endl;
        return;
    }
    finder.set_object(*object);
    shape_detail::ignore_source_unit(finder, source);
}

} // namespace PhysicsEffects
