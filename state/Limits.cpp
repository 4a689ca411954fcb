#include "Limits.h"

#include <charconv>
#include <cstdio>
#include <system_error>

#include <QString>

#include "records.h"
#include "ui.h"

namespace {

// The limit in the unit that suits its size, e.g. "15.000 kOhm". Written
// with to_chars: a Qt program runs under the user's locale, and a German one
// would otherwise print a decimal comma.
void limit_text(double ohms, char* out, std::size_t size) {
  double shown = ohms;
  int decimals = 2;
  const char* unit = " Ohm";
  if (ohms >= 100000) {
    shown = ohms / 1000, decimals = 2, unit = " kOhm";
  } else if (ohms >= 10000) {
    shown = ohms / 1000, decimals = 3, unit = " kOhm";
  } else if (ohms >= 1000) {
    shown = ohms / 1000, decimals = 4, unit = " kOhm";
  } else if (ohms >= 10) {
    decimals = 2;
  } else if (ohms >= 1) {
    decimals = 4;
  } else {
    shown = ohms * 1000, decimals = 2, unit = " mOhm";
  }
  char number[64];
  const auto result =
      std::to_chars(number, number + sizeof number - 1, shown, std::chars_format::fixed, decimals);
  *(result.ec == std::errc() ? result.ptr : number) = '\0';
  std::snprintf(out, size, "%s%s", number, unit);
}

}  // namespace

bool limits_in_order(const state::compare_record& c) {
  if (c.limit_count == 4) return c.limit[0] > c.limit[1] && c.limit[1] > c.limit[2] && c.limit[2] > c.limit[3];
  return c.limit[1] > c.limit[2];
}

int check_limits() {
  const auto& c = state::compare;
  if (limits_in_order(c)) return 1;
  if (c.limit_count == 4) {
    ui::message_popup(QStringLiteral("Fehler-Meldung :"),
                      QStringLiteral("Grenzen sind inconsistent.\n\nBitte Grenze Eingabe ändern\n\n"
                                     "Grenzwert '>>' > Grenzwert '>',\n"
                                     "Grenzwert '>' > Grenzwert '<'\n\nusw."));
    return -1;
  }
  ui::message_popup(QStringLiteral("Fehler-Meldung :"),
                    QStringLiteral("Grenzen sind inconsistent.\n\nBitte Grenze Eingabe ändern\n\n"
                                   "Grenzwert '>' > Grenzwert '<'"));
  return -1;
}

int format_limit_for_display() {
  for (int i = 0; i < 4; ++i) {
    // Room for the longest number limit_text() writes and its unit.
    char text[72];
    limit_text(state::compare.limit[i], text, sizeof text);
    char shown[80];
    std::snprintf(shown, sizeof shown, "%s%s", i < 2 ? "R>" : "R<", text);
    state::set_record_text(state::compare.limit_text[i], shown);
  }
  return 0;
}
