// The graph of the last logger readout.
#pragma once

// Shows the values of the last readout (dl_num_value, dl_mem_counts), with
// the statistics lines when the readout asked for statistics, as a modal
// graph dialog, and returns when the operator closes it: 1, or -1 when the
// dialog could not be loaded.
int show_graphic();
