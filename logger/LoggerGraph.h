// The graph of the last logger readout.
#pragma once

// Shows the values of the last readout as a modal graph dialog and returns
// when the operator closes it.
int show_graphic();
