// platform: the signals that ask the program to quit. Ctrl+C in the terminal (SIGINT), a
// plain kill (SIGTERM) and the end of the session (SIGHUP, a logout or a closed terminal)
// are taken as the window's close button is: the program is asked to quit at its next
// wait, saves what it saves on the way out and ends with the same status. A host looks at
// the flag in its waits; the handler itself only sets it.
#pragma once

namespace dos {

// Catches the three signals while it lives and puts back the handlers it found.
class QuitSignals {
 public:
  QuitSignals();
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;
};

// True while a caught signal waits to be taken.
bool quit_signal_pending();
// True, once, when a caught signal came since the last take.
bool take_quit_signal();

}  // namespace dos
