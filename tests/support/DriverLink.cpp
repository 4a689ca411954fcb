/*
 * Opens driver sessions on a simulated meter for the tests. Each open first closes every serial
 * port and GPIB device and clears the driver's session table. It then routes either serial port 2
 * to the fixture's pseudo-terminal or GPIB to a backend on the fixture's socket.
 * release_sim_routing undoes that routing after a test.
 */
#include "DriverLink.h"

#include <gtest/gtest.h>

#include <memory>

#include "NV4817.h"
#include "gpib_layer.h"
#include "gpib_sim_backend.h"
#include "nv4817_internal.h"
#include "serial_layer.h"

void forget_driver_sessions() {
  for (int port = 1; port <= rs232::kPortCount; ++port) rs232::CloseCom(port);
  gpib::CloseInstrDevs("nv4817");
  nv4817_forget_sessions();
}

int open_sim_session(SimFixture& fixture, int transport, int reset, double timeout_s, char* id) {
  forget_driver_sessions();
  char scratch[NV4817_ANSWER_SIZE] = {};
  // The scratch buffer lets a caller pass no id and still give the init call an answer buffer of
  // NV4817_ANSWER_SIZE.
  if (!id) id = scratch;
  int handle = 0;
  int status = 0;
  if (transport == NV4817_RS232) {
    rs232::set_backend(nullptr);
    rs232::set_port_path(2, fixture.pty_link);
    status = nv4817_init_serial(2, 38400, timeout_s, id, reset, &handle);
  } else {
    gpib::set_backend(std::make_shared<gpib::SimLinkGpibBackend>(fixture.gpib_socket));
    status = nv4817_init_gpib(8, gpib::T10s, reset, id, &handle);
  }
  EXPECT_EQ(status, 0);
  return handle;
}

void release_sim_routing() {
  forget_driver_sessions();
  rs232::reset_port_table();
  gpib::set_backend(nullptr);
}
