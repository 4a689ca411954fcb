// The readout buffers go with the dialog: nothing of a readout outlives it.
#include <gtest/gtest.h>

#include "LoggerData.h"

TEST(LoggerData, FreeingDropsBothBuffersAndTheFlag) {
  dl_data.resize(5);
  dl_num_value.resize(5);
  dl_buffers_allocated = 1;
  free_logger_buffers();
  EXPECT_TRUE(dl_data.empty());
  EXPECT_TRUE(dl_num_value.empty());
  EXPECT_EQ(dl_buffers_allocated, 0);
}
