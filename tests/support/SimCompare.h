// Comparing what a record set carries of the simulated meter's system
// settings: logger switch and block, access flags, printer settings.
#pragma once

#include <gtest/gtest.h>

#include "SettingsSystem.h"

inline void expect_same_carried_system(const tsim::SystemSettings& got,
                                       const tsim::SystemSettings& want) {
  EXPECT_EQ(got.logger_on, want.logger_on);
  EXPECT_EQ(got.active_block, want.active_block);
  EXPECT_EQ(got.access, want.access);
  EXPECT_EQ(got.printer.items, want.printer.items);
  EXPECT_EQ(got.printer.header_interval, want.printer.header_interval);
  EXPECT_EQ(got.printer.label, want.printer.label);
  EXPECT_EQ(got.printer.hours, want.printer.hours);
  EXPECT_EQ(got.printer.minutes, want.printer.minutes);
  EXPECT_EQ(got.printer.seconds, want.printer.seconds);
}
