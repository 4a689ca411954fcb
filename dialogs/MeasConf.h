// Measurement configuration dialog, and the one routine that sends the
// whole measurement configuration to the meter.
#pragma once

// The modal dialog over state::measurement_configuration: 0 when OK has sent
// the configuration, -1 on Cancel (or without a session).
int measurement_config();

// Refuses forbidden combinations of state::measurement_configuration, then
// sends it whole to the meter. 1 when sent; -1 when refused or a driver
// step failed, after telling the operator. The measurement panel's quick
// settings call it after each change.
int transmit_meas_config();

// Fills the rings "RANGE" (automatic and the seven ranges, valued 0 to 7),
// "AUTO_LOW" and "AUTO_HIGH" (the seven ranges) of a panel; the measurement
// panel has them too.
void fill_range_rings(int panel);
