#pragma once
// A viewport onto the world. Like a scene viewport it owns a director that
// decides what it sees: every frame, before the viewport draws, the director
// writes its camera's view and the viewport renders through the engine
// camera the director drives.
#include "application_viewport.h"
#include "camera/director.h"

class World;

class WorldViewPort : public kvl::ScriptReference<WorldViewPort, ApplicationViewPort> {
public:
    static constexpr uint32_t TYPE_ID = 0x6F61008F;
    static constexpr const char* TYPE_NAME = "WorldViewPort";
    static void register_script_methods(kvl::script::ClassBinding<WorldViewPort>& binding);

    // The world is not owned and outlives its viewports.
    WorldViewPort(World& world, float x, float y, float width, float height)
        : ScriptReference(x, y, width, height), _world(world) {}

    World& world() const { return _world; }
    Director* director() { return &_director; }
    void update(int32_t frame_number) override;
    // The viewport's debug drawing: its director's camera.
    void debug_draw() { _director.debug_draw(); }

private:
    World& _world;
    Director _director;
};
