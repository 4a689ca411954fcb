// Calls registered driver operations with inputs taken from a fuzz input,
// and checks what every caller relies on: a text output stays inside the
// size the operation declares and is terminated there.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

namespace fuzz {

// Up to `max_calls` operations, chosen and fed by `input`, on session `handle`.
void call_driver_operations(int handle, FuzzedDataProvider& input, int max_calls);

}  // namespace fuzz
