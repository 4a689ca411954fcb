// Driver sessions on a simulated meter, as the tests open them.
#pragma once

#include "SimFixture.h"

// Closes every serial port and GPIB device and forgets the session table.
void forget_driver_sessions();

// Routes the driver to `fixture` and opens a session: RS-232 on port 2 over
// its pseudo-terminal at 38400 baud, or GPIB at address 8 with a 10 s
// time-out. Returns the handle (the status is checked with EXPECT).
int open_sim_session(SimFixture& fixture, int transport, int reset = 0, double timeout_s = 2.0,
                     char* id = nullptr);

// Forgets the sessions and puts the default backends and port table back.
void release_sim_routing();
