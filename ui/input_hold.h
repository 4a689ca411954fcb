// Which input may pass while the program is busy and only one control takes
// input. A real pointer's click reaches the top-level window (its QWindow)
// before any widget, and a key reaches the window before the focus widget;
// an application-wide filter sees each of them there first, so the decision
// looks through the window to the widget the event is headed for.
#pragma once

class QEvent;
class QObject;
class QWidget;

namespace ui {

// Whether `event`, seen by an application-wide event filter at `watched`,
// may pass while only `allowed` (and its own parts) takes input: a click or
// the wheel at its place, keys while it has the focus, its Alt+letter. Other
// input is refused; events that are no input pass.
bool admits(QObject* watched, QEvent* event, QWidget* allowed);

}  // namespace ui
