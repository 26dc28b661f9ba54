#include "physics/queries/raycast_debug.h"

#include "application/application.h"

#include "korvelx/drawing/line_object_pair.h"
#include "korvelx/korvel.h"

bool DebugFlagWatch::on() {
    Application* application = Application::instance();
    if (!application)
        return false;
    if (_serial != application->debug_flags_serial()) {
        _flag = application->debug_flag(kvl::idstring(_name));
        _serial = application->debug_flags_serial();
    }
    return _flag && *_flag;
}

kvl::LineObject3D* raycast_line_object(int index) { return kvl::Korvel::line_object(index); }

kvl::LineObject3D* raycast_timed_lines() {
    kvl::LineObjectPair* pair = kvl::Korvel::timed_lines();
    return pair ? &pair->current() : nullptr;
}
