#pragma once
// The effects' view of the physics: the current physics scene, and two hooks
// around each step of the physical effects that pass the step on to every
// registered listener in registration order. The start-up makes it unless
// the context's "physx_effects" is "disabled".
#include "korvelx/utility/singleton.h"

#include <vector>

class PhysicsScene;

class FXListener {
public:
    virtual ~FXListener() = default;
    virtual void pre_effects_step(float time) = 0;
    virtual void post_effects_step(float time) = 0;
};

class FXInterface : public kvl::Singleton<FXInterface> {
public:
    FXInterface();
    ~FXInterface();
    FXInterface(const FXInterface&) = delete;
    FXInterface& operator=(const FXInterface&) = delete;

    PhysicsScene* scene() const { return _scene; }
    void set_scene(PhysicsScene* scene) { _scene = scene; }
    void clear_scene() { _scene = nullptr; }

    void pre_effects_step(float time);
    void post_effects_step(float time);

    // The program-wide listener list; it starts empty.
    static void add_listener(FXListener* listener);
    static void remove_listener(FXListener* listener);

private:
    static std::vector<FXListener*>& listeners();
    PhysicsScene* _scene = nullptr;
};
