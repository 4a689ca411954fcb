// The stop of a long transfer: the operator's stop lasts one transfer, the
// program's end every one after it.
#include <gtest/gtest.h>

#include "TransferStop.h"

namespace {

TEST(TransferStop, AnOperatorsStopLastsOneTransferTheProgramsEndEveryOne) {
  transfer_stop::request();
  EXPECT_TRUE(transfer_stop::requested());
  transfer_stop::clear();   // the next transfer begins
  EXPECT_FALSE(transfer_stop::requested());

  // Ending: a transfer that begins afterwards (it clears first) stops too.
  transfer_stop::request_for_good();
  transfer_stop::clear();
  EXPECT_TRUE(transfer_stop::requested());
  transfer_stop::clear();
  EXPECT_TRUE(transfer_stop::requested());

  // That run is over: a new one stops only when asked again.
  transfer_stop::end_for_good();
  EXPECT_FALSE(transfer_stop::requested());
  transfer_stop::request();
  transfer_stop::clear();
  EXPECT_FALSE(transfer_stop::requested());
}

}  // namespace
