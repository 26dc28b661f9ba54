#include "physics/physiceffects/fx_interface.h"

#include <algorithm>

FXInterface::FXInterface() { register_instance(this); }

FXInterface::~FXInterface() = default;

std::vector<FXListener*>& FXInterface::listeners() {
    static std::vector<FXListener*> list;
    return list;
}

void FXInterface::add_listener(FXListener* listener) {
    if (listener)
        listeners().push_back(listener);
}

void FXInterface::remove_listener(FXListener* listener) {
    auto& list = listeners();
    list.erase(std::remove(list.begin(), list.end(), listener), list.end());
}

void FXInterface::pre_effects_step(float time) {
    // A copy: a listener may leave while it is called.
    const std::vector<FXListener*> list = listeners();
    for (FXListener* listener : list)
        listener->pre_effects_step(time);
}

void FXInterface::post_effects_step(float time) {
    const std::vector<FXListener*> list = listeners();
    for (FXListener* listener : list)
        listener->post_effects_step(time);
}
