#include "physics/queries/raycast_debug.h"

#include "application/application.h"

#include "korvelx/drawing/line_object_pair.h"
#include "korvelx/korvel.h"

bool raycast_debug_flag(const char* name) {
    Application* application = Application::instance();
    if (!application)
        return false;
    const bool* flag = application->debug_flag(kvl::idstring(name));
    return flag && *flag;
}

kvl::LineObject3D* raycast_line_object(int index) { return kvl::Korvel::line_object(index); }

kvl::LineObject3D* raycast_timed_lines() {
    kvl::LineObjectPair* pair = kvl::Korvel::timed_lines();
    return pair ? &pair->current() : nullptr;
}
