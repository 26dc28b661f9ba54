#pragma once
#include "render/render_interface.h"

// Waits until the render thread has drawn what it was given, so that it
// holds no pointer into what the caller is about to destroy. Nothing happens
// without an application or a renderer, or with an unthreaded one.
void drain_render_side();

// Runs the callback where the renderer drives its device, this thread
// waiting: once what was posted before has run and the scene's render copies
// are brought up to date, as at a frame's synchronisation point. The pipe is
// held throughout, so a loading screen drawing meanwhile from its own thread
// neither flushes nor posts a frame in between.
void run_on_render_side(RenderInterfaceBase& renderer, RenderInterfaceBase::RenderThreadCallback callback,
                        void* user_data);
