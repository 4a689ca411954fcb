// Comparator configuration dialog: on/off, 2 or 4 limits, relative limits,
// fault behaviour, the limits themselves and the class counters.
#pragma once

// The modal dialog over state::compare: 0 when closed (OK or Cancel), -1
// without a session.
int compare_config();
