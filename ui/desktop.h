// The program's place on the desktop: the desktop entry it belongs to, its
// windows' icon, and keyboard access to buttons.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "ui.h"

namespace ui {

// The desktop entry's name (also the application id on Wayland) and the
// icon of every window: the icon theme's `icon_name`, else the PNGs
// "<size>x<size>/apps/<icon_name>.png" (or without "apps/") in the first of
// `folders` that has them.
void set_program_identity(const QString& desktop_name, const QString& icon_name, const QStringList& folders);
// Where the windows' icon came from: "theme", the folder, or nothing.
QString program_icon_source();
QList<int> program_icon_sizes();   // the sizes it comes in, ascending

// A key (such as "F5") anywhere in the panel's window presses button `ctrl`
// as a click would, while it is enabled and shown.
int set_control_shortcut(int panel, Ctrl ctrl, const QString& keys);

}  // namespace ui
