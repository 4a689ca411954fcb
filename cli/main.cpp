/*
 * Hands the process's arguments to tessaro_cli_main and exits with its status.
 */
#include "tessaro_cli.h"

int main(int argc, char** argv) { return tessaro_cli_main(argc, argv); }
