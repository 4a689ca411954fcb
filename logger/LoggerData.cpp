/*
 * Defines the shared buffers and statistics of the last logger readout; free_logger_buffers
 * empties both buffers and resets the readout choice.
 */
#include "LoggerData.h"

std::vector<dl_record> dl_data;
std::vector<float> dl_num_value;
int dl_mem_counts = 0;
int dl_buffers_allocated = 0;
double dblmin = 0.0, dblmax = 0.0, dblavg = 0.0, dbldev = 0.0;
dl_readout_choice dl_readout;

void free_logger_buffers() {
  dl_data = {};
  dl_num_value = {};
  dl_buffers_allocated = 0;
  dl_readout = {};
}
