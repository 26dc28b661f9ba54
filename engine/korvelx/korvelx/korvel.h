#pragma once
// Korvel: the engine core's one object, made by the application at start-up
// and destroyed at shut-down. It owns the render templates, the object
// factory (filled with every class an object file may hold) and the named
// on-screen debug outputs; it registers the image parsers, picks the vector
// routines for this processor and makes the shared debug-drawing set: five
// line objects, a pair that swaps every period, and the 2-D screen context.
#include "korvelx/objects/object_factory.h"
#include "korvelx/materials/render_template_database.h"
#include "korvelx/drawing/screen2d.h"
#include "korvelx/utility/console/debug_outputs.h"
#include "korvelx/utility/singleton.h"

#include "platform/threads/critical_section.h"

namespace kvl {

class LineObject3D;
class LineObjectPair;

// The flat screen that the render interface, the freezer, the atom batcher
// and the gui share, with the lock they take around it.
struct ScreenContext {
    Screen2D screen;
    platform::CriticalSection lock{4000};
};

class Korvel : public Singleton<Korvel> {
public:
    // The debug line objects by what the drawing brush calls them.
    enum DebugLines {
        LINES_NORMAL = 0,
        LINES_NO_Z = 1,
        LINES_PERMANENT = 2,
        LINES_SCREEN = 3,
        LINES_UNPAUSED = 4,
        DEBUG_LINE_OBJECT_COUNT = 5,
    };
    // The timed pair's period in seconds.
    static constexpr float TIMED_LINES_PERIOD = 1.0f;

    Korvel();
    virtual ~Korvel();
    Korvel(const Korvel&) = delete;
    Korvel& operator=(const Korvel&) = delete;

    // The debug-drawing set; null outside the engine's lifetime.
    static LineObject3D* line_object(int index);
    static LineObjectPair* timed_lines();
    static ScreenContext* screen_context();

    // Declared before everything that may write to them, so they go last.
    DebugOutputs debug_outputs;
    RenderTemplateDatabase render_templates;
    ObjectFactory factory;
};

// Fills the factory with the engine's persistent classes, in the order an
// engine registers them (the first registration of an id stays).
void register_engine_types(ObjectFactory& factory);

} // namespace kvl
