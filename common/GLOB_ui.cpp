// The GLOB helpers that show something: the yes/no question and the PC print
// settings, both through ui/.
#include "GLOB.h"

#include "ui.h"

int LG_ConfirmPopup(const char* title, const char* question) {
  // "Ja" has the focus and takes Enter, Escape means "Nein"; no third button.
  return ui::generic_message_popup(ui::from_latin1(title), ui::from_latin1(question), QStringLiteral("Ja"),
                                   QStringLiteral("Nein"), QString(), 1, 1, 2);
}

void set_print_attributes() {
  ui::set_print_attr(ui::PRINT_AREA_HEIGHT, -1);
  ui::set_print_attr(ui::PRINT_AREA_WIDTH, 0);
  ui::set_print_attr(ui::PRINT_X_RESOLUTION, state::com.print_x_resolution);
  ui::set_print_attr(ui::PRINT_Y_RESOLUTION, state::com.print_y_resolution);
  ui::set_print_attr(ui::PRINT_ORIENTATION, state::com.print_orientation);
  ui::set_print_attr(ui::PRINT_COLOR_MODE, state::com.print_color_mode);
}
