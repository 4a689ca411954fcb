// Column headers over a list whose labels are laid out by column stops.
#pragma once

#include <QString>

#include "ui.h"

namespace ui {

// A header line just above list `ctrl`, its columns placed by the same
// stops as the list's labels (ESC 'p' <pixels> <l|c|r>); an empty label
// hides it.
int set_list_header(int panel, Ctrl ctrl, const QString& label);
QString list_header(int panel, Ctrl ctrl);   // as the operator reads it, columns separated by tabs

}  // namespace ui
