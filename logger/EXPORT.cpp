#include "EXPORT.h"

// Filled by the export work.
ascii_export ascii_exp{};
int measure_store_mode = 0;
char remark_text[101];

void show_export_panel() {}
int export_measure_value(const char*) { return -1; }
void close_export_file() {}
int export_datalogger_file(const char*, const QString&, const char*, QString* error) {
  if (error) *error = QStringLiteral("not built");
  return -1;
}
void load_user_export_panel() {}
