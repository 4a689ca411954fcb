// Device printer configuration dialog: what the meter's own serial printer
// prints with each value, how often, and whether it runs.
#pragma once

// Modal; returns 0 when closed by OK, -1 by Cancel or without a session.
int print_config();
