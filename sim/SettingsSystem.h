// Settings and run-time state of the meter's system side: data logger,
// access flags, printer, memories, display, registers, clock, keyboard.
#pragma once

namespace tsim {

// Everything here that "*SAV" stores and "*RCL" restores.
struct SystemSettings {};

// State that is not a setting (logger contents, memories and their labels,
// clock offset, keyboard lock, printer run state).
struct SystemRuntime {};

}  // namespace tsim
