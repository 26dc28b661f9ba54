#pragma once
// The clocks unit synchronisation reads: samples are stamped and bodies
// aged on the "game" timer, acknowledgement waits run on the "wall" timer.
#include "korvelx/utility/timers/timer_manager.h"

inline float sync_game_time() { return static_cast<float>(kvl::TimerManager::instance()->game().time()); }
inline float sync_wall_time() { return static_cast<float>(kvl::TimerManager::instance()->wall().time()); }
