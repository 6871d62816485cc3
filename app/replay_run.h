// app: the runs that the replay options ask for, on the window's host.
#pragma once

#include <string>

#include "platform/sdl/sdl_host.h"

namespace vilppu::app {

// The game in the window, recording itself into `replay_path` (written however the run
// ends, the settings file's way). Returns the run's exit status.
int run_recorded(dos::SdlHost& host, const std::string& replay_path);

// --replay FILE: shows the recorded run at its pace; Space pauses and resumes, Right arrow
// switches 8 times the speed on and off, Esc ends. Returns 0, or 65 for a bad file.
int watch_replay(dos::SdlHost& host, const std::string& path);

}  // namespace vilppu::app
