#include "physics/bodies/body_pool.h"

#include "physics/bodies/body.h"
#include "physics/physicssettings.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/scene/renderable_object3d.h"

#include <set>

namespace {

BodyPool* body_pool_instance = nullptr;
int32_t body_pool_users = 0;

void body_pool_hide(kvl::Object3D& object) {
    if (auto* renderable = dynamic_cast<kvl::RenderableObject3D*>(&object))
        renderable->set_visibility(false);
    for (kvl::Object3D* child : object.children())
        body_pool_hide(*child);
}

} // namespace

BodyPool::BodyPool() : _ring(16), _limit(current_limit()) {}

BodyPool* BodyPool::acquire() {
    if (!body_pool_instance)
        body_pool_instance = new BodyPool();
    ++body_pool_users;
    return body_pool_instance;
}

void BodyPool::release() {
    if (--body_pool_users == 0) {
        delete body_pool_instance;
        body_pool_instance = nullptr;
    }
}

BodyPool* BodyPool::shared() { return body_pool_instance; }

int32_t BodyPool::current_limit() {
    const PhysicsSettings* settings = PhysicsSettings::instance();
    if (!settings)
        return 500;
    switch (settings->physics_quality()) {
    case 0:
        return settings->pool_low_size();
    case 2:
        return settings->pool_high_size();
    default:
        return settings->pool_size();
    }
}

ps3_name_collision::Body* BodyPool::entry(size_t index) const {
    return index < _count ? _ring[(_first + index) % _ring.size()].get() : nullptr;
}

void BodyPool::add(ps3_name_collision::Body& body) {
    _limit = current_limit();
    ++_active;
    push(kvl::WeakPointer<ps3_name_collision::Body>(&body));
    drop_dead_front();
    while (_active > _limit && _count > 0) {
        drop_dead_front();
        if (_count == 0)
            break;
        ps3_name_collision::Body* oldest = entry(0);
        pop_front();
        evict(*oldest);
    }
    if (static_cast<size_t>(_active) * 2 < _count)
        compact();
}

void BodyPool::evict(ps3_name_collision::Body& body) {
    if (body.object())
        body_pool_hide(*body.object());
    body.set_enabled_bits(ps3_name_collision::Body::ENABLE_SCRIPT, false, true);
}

void BodyPool::push(const kvl::WeakPointer<ps3_name_collision::Body>& handle) {
    if (_count == _ring.size())
        grow();
    _ring[(_first + _count) % _ring.size()] = handle;
    ++_count;
}

void BodyPool::grow() {
    std::vector<kvl::WeakPointer<ps3_name_collision::Body>> bigger(_count <= 8 ? 16 : _ring.size() * 2);
    for (size_t i = 0; i < _count; ++i)
        bigger[i] = _ring[(_first + i) % _ring.size()];
    _ring.swap(bigger);
    _first = 0;
}

void BodyPool::compact() {
    std::vector<kvl::WeakPointer<ps3_name_collision::Body>> kept(_ring.size());
    std::set<const ps3_name_collision::Body*> seen;
    size_t n = 0;
    for (size_t i = 0; i < _count; ++i) {
        ps3_name_collision::Body* body = entry(i);
        if (body && body->actor() && seen.insert(body).second)
            kept[n++] = _ring[(_first + i) % _ring.size()];
    }
    _ring.swap(kept);
    _first = 0;
    _count = n;
}

void BodyPool::drop_dead_front() {
    while (_count > 0) {
        ps3_name_collision::Body* front = entry(0);
        if (front && front->actor())
            return;
        pop_front();
    }
}

void BodyPool::pop_front() {
    _ring[_first].set(nullptr);
    _first = (_first + 1) % _ring.size();
    --_count;
}
