// Control bytes of the meter's RS-232 framing, shared by the driver and the
// simulated meter so both speak the same bytes.
#pragma once

namespace rs232_framing {

constexpr char STX = 0x02;  // starts a message
constexpr char ETX = 0x03;  // ends a message
constexpr char EOT = 0x04;  // host: "send your answer"; meter: "nothing to send"
constexpr char ACK = 0x06;  // accepted
constexpr char NAK = 0x15;  // rejected

}  // namespace rs232_framing
