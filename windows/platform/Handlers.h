// Running the windows' handlers: every failure that leaves one goes to the
// failure box, and a handler may repaint without taking queued input.
#pragma once

#include <exception>
#include <utility>

#include <QObject>

#include "windows/platform/MessageBoxes.h"

namespace quillmere::windows::platform {
// Runs a handler, reporting a failure that leaves it (ReportFailure).
template <typename Fn>
void Guarded(Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    ReportFailure(e);
  }
}

// Runs `handler` of `owner` on each `signal` of `sender`, with the signal's
// arguments (a handler may take fewer, or none); a failure leaving it goes to
// the failure box.
template <typename Sender, typename Signal, typename Owner, typename... Args>
void Bind(Sender* sender, Signal signal, Owner* owner, void (Owner::*handler)(Args...)) {
  QObject::connect(sender, signal, owner, [owner, handler](Args... args) {
    Guarded([&] { (owner->*handler)(std::forward<Args>(args)...); });
  });
}

// Paints what is pending without dispatching queued user input.
void ProcessEventsExceptInput();

}  // namespace quillmere::windows::platform
