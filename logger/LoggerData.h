// The buffers of the last logger readout: one record per value read, with
// its date, time and display text, and the value in ohms. They live from
// one readout to the next or to the closing of the readout dialog; the
// graph and the export work on them.
#pragma once

#include <vector>

struct dl_record {
  char date[11];    // "15.01.13", or "15.01.2013" after the year was widened
  char time[15];    // "16:18:17:00"
  char value[34];   // the meter's value text, then its display form
};
static_assert(sizeof(dl_record) == 60);

extern std::vector<dl_record> dl_data;      // dl_mem_counts + 1 records
extern std::vector<float> dl_num_value;     // dl_mem_counts + 1 values
extern int dl_mem_counts;                   // values read: upload.to - upload.from + 1
extern int dl_buffers_allocated;            // 1 while both buffers hold a readout
// The logger statistics of the last readout that read them.
extern double dblmin, dblmax, dblavg, dbldev;

// What the last readout read. The export and the graph follow it, not the
// dialog's fields, which the operator may have changed since.
struct dl_readout_choice {
  int block = 0;
  int from = 1, to = 0;
  int values_only = 0;
  int with_statistics = 0;
};
extern dl_readout_choice dl_readout;

// Drops the buffers (closing the dialog, or before a new readout).
void free_logger_buffers();
