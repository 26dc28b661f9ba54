#pragma once
// What the console server needs to know of the engine's threads.
namespace kvl {

// Whether the thread manager has been created. Before it exists every line
// counts as a command's reply, as start-up runs on one thread.
bool thread_manager_exists();

} // namespace kvl
