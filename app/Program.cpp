#include "Program.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <string>
#include <string_view>

#include "DataFolders.h"
#include "EndSignals.h"
#include "InstallCheck.h"
#include "Tes-4817.h"
#include "desktop.h"
#include "ui.h"

namespace {

// The man page is made from this text.
const char kUsage[] =
    "Usage: tessaro4817 [--sim] [--storage-root FOLDER] [messedemo]\n"
    "  or:  tessaro4817 --check-install [--sim] [--storage-root FOLDER]\n"
    "Controls and evaluates a Tessaro 4817 four-wire resistance meter over RS-232\n"
    "or GPIB: live measurements, the meter's configuration, its data logger,\n"
    "configuration and backup files. The window speaks German.\n"
    "\n"
    "Options:\n"
    "  --sim                  start a simulated meter for this run and reach it\n"
    "                         through the stored interface settings\n"
    "  --storage-root FOLDER  keep \"Com.stp\", \"paths.stp\" and the settings files\n"
    "                         in FOLDER instead of the documents folder\n"
    "  --check-install        show no window: report where the program finds its\n"
    "                         files and meter, then end (1 when something is missing)\n"
    "  --help                 this text\n"
    "  messedemo              (the first five letters are enough, any case) offer\n"
    "                         the demonstration sequence on the measurement panel\n";

// Installed, the icon theme has the icon, or the share folder beside the
// program; run from the build folder, the icons drawn there.
void set_program_icon() {
  const QDir bin(QCoreApplication::applicationDirPath());
  ui::set_program_identity(QStringLiteral("de.norvane.tessaro4817"), QStringLiteral("tessaro4817"),
                           {bin.filePath(QStringLiteral(TESSARO_ICONS_FROM_BIN)),
                            bin.filePath(QStringLiteral("../packaging/icons"))});
}

}  // namespace

int tessaro4817_main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--help") continue;
    std::fputs(kUsage, stdout);
    return 0;
  }
  RunOptions options;
  std::string error;
  if (!parse_run_options(argc, argv, options, &error)) {
    std::fprintf(stderr, "tessaro4817: %s\n", error.c_str());
    return 2;
  }
  set_program_names();
  // The check shows no window, so it runs without a display too.
  if (options.check_install && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ui::init(argc, argv);
  set_program_icon();
  if (options.check_install) return check_installation(options);
  // Before the simulator's folder exists, so that no signal leaves it behind.
  EndSignals end_signals;
  const int started = start_program(options);
  if (started == 1) ui::run_event_loop();
  end_program();
  // A signal ends the run as "Beenden" does, also during the first start's question.
  return started == 1 || end_signals.received() ? 0 : 1;
}
