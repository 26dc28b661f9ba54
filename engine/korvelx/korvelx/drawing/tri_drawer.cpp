#include "korvelx/drawing/tri_drawer.h"

#include "korvelx/utility/timers/timer_manager.h"

#include <algorithm>

namespace kvl {

TriDrawer::~TriDrawer() {
    for (TriDrawerAtom* atom : main())
        delete atom;
    for (TriDrawerAtom* atom : _free)
        delete atom;
    for (TriDrawerAtom* atom : _retired)
        delete atom;
}

TriDrawerAtom* TriDrawer::get_atom(const TriDrawerSettings& settings, uint32_t vertex_estimate, float lifetime) {
    for (TriDrawerAtom* atom : main()) {
        if (atom->settings() == settings &&
            atom->vertices().size() + vertex_estimate < TriDrawerAtom::VERTEX_LIMIT &&
            atom->lifetime() >= lifetime * 0.5f && atom->lifetime() <= lifetime * 2.0f)
            return atom;
    }
    TriDrawerAtom* atom = nullptr;
    if (!_free.empty()) {
        atom = _free.back();
        _free.pop_back();
        atom->reset(settings, lifetime);
    } else {
        atom = new TriDrawerAtom(settings, lifetime);
    }
    atom->set_accepting(enabled());
    main().push_back(atom);
    schedule_render_state(0);
    return atom;
}

void TriDrawer::age_atoms() { age_atoms(TimerManager::instance()->main().delta()); }

void TriDrawer::age_atoms(float step) {
    _free.insert(_free.end(), _retired.begin(), _retired.end());
    _retired.clear();
    std::vector<TriDrawerAtom*>& active = main();
    bool changed = false;
    for (TriDrawerAtom* atom : active) {
        atom->set_lifetime(atom->lifetime() - step);
        if (atom->lifetime() < 0.0f) {
            _retired.push_back(atom);
            changed = true;
        }
    }
    if (!changed)
        return;
    active.erase(std::remove_if(active.begin(), active.end(), [](const TriDrawerAtom* atom) {
                     return atom->lifetime() < 0.0f;
                 }),
                 active.end());
    schedule_render_state(0);
}

void TriDrawer::draw(RenderDevice& device) {
    for (TriDrawerAtom* atom : render())
        atom->draw(device);
}

} // namespace kvl
