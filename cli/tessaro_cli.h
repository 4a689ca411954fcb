// tessaro-cli as a function, so that a test build can run it with the
// protocol's pauses shortened; the shipped program is a plain main over it.
#pragma once

int tessaro_cli_main(int argc, char** argv);
