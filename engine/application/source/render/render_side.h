#pragma once
// Waits until the render thread has drawn what it was given, so that it
// holds no pointer into what the caller is about to destroy. Nothing happens
// without an application or a renderer, or with an unthreaded one.
void drain_render_side();
