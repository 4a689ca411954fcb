// Operations of the meter's configuration and data areas. Each one checks
// its session handle and parameters in a fixed order, then sends its
// commands through nv4817_send_scpi / nv4817_receive_scpi.
#pragma once
