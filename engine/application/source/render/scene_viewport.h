#pragma once
// A viewport onto one of the application's scenes other than the world. Its
// director decides what it sees: every frame, before the viewport draws, the
// director writes its camera's view and the viewport renders through the
// engine camera the director drives (none after "release_camera").
#include "application_viewport.h"
#include "camera/director.h"

class SceneViewPort : public kvl::ScriptReference<SceneViewPort, ApplicationViewPort> {
public:
    static constexpr uint32_t TYPE_ID = 0x5CE4E7F0;
    static constexpr const char* TYPE_NAME = "SceneViewPort";
    static void register_script_methods(kvl::script::ClassBinding<SceneViewPort>& binding);

    SceneViewPort(float x, float y, float width, float height) : ScriptReference(x, y, width, height) {}

    Director* director() { return &_director; }
    void update(int32_t frame_number) override;

private:
    Director _director;
};
