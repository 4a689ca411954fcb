// tessaro-cli with the protocol's pauses off, so that tests of a backup or a
// restore from the command line finish in seconds. Never shipped.
#include "Pacing.h"
#include "tessaro_cli.h"

int main(int argc, char** argv) {
  set_pacing_scale(0);
  return tessaro_cli_main(argc, argv);
}
