// One open session against a recording fake meter, over either transport,
// for the tests of the area operations: script answers, read back the
// messages the driver sent, make the n-th message fail.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeGpib.h"
#include "FakeSerial.h"
#include "NV4817.h"
#include "gpib_layer.h"
#include "nv4817_internal.h"
#include "serial_layer.h"

namespace area_test {

inline std::string transport_name(const ::testing::TestParamInfo<int>& info) {
  return info.param == NV4817_GPIB ? "Gpib" : "Rs232";
}

class AreaTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    forget();
    char id[NV4817_ANSWER_SIZE] = {};
    if (gpib()) {
      gpib::set_backend(bus);
      bus->on_query("*IDN?", {"NORVANE,TESSARO 4817,1,V1"});
      ASSERT_EQ(nv4817_init_gpib(8, 13, 0, id, &h), 0);
    } else {
      rs232::set_backend(serial);
      rs232::set_port_path(1, "fake");
      serial->set_responder(line.responder());
      line.on_query("*IDN?", {"NORVANE,TESSARO 4817,1,V1"});
      ASSERT_EQ(nv4817_init_serial(1, 38400, 1.0, id, 0, &h), 0);
    }
    clear_sent();
  }

  void TearDown() override {
    forget();
    gpib::set_backend(nullptr);
    rs232::set_backend(nullptr);
    rs232::reset_port_table();
  }

  bool gpib() const { return GetParam() == NV4817_GPIB; }

  // Answers for a query text, taken in order, the last one sticking.
  void answer(const std::string& query, std::vector<std::string> answers) {
    if (gpib())
      bus->on_query(query, answers);
    else
      line.on_query(query, answers);
  }

  // Messages sent since the last clear_sent, without their line feed.
  std::vector<std::string> sent() const {
    std::vector<std::string> all = gpib() ? bus->messages() : line.messages();
    std::vector<std::string> out;
    for (size_t i = gpib() ? 0 : skipped_; i < all.size(); ++i) {
      std::string m = all[i];
      EXPECT_TRUE(!m.empty() && m.back() == '\n') << m;
      if (!m.empty() && m.back() == '\n') m.pop_back();
      out.push_back(m);
    }
    return out;
  }

  void clear_sent() {
    if (gpib())
      bus->clear_calls();
    else
      skipped_ = line.messages().size();
  }

  // The n-th message from now (1 for the next) fails in the transport,
  // with the status returned by failure_status().
  void fail_message(int n) {
    for (int i = 1; i < n; ++i) {
      if (gpib())
        bus->fail_next("write", 0);
      else
        line.next_frame_reply("\x06");
    }
    if (gpib())
      bus->fail_next("write", gpib::ENOL);
    else
      line.next_frame_reply("\x15");
  }
  int failure_status() const { return gpib() ? NV4817_ERR_WRITE : NV4817_ERR_NAK; }

  int h = 0;
  std::shared_ptr<fake::FakeGpibBackend> bus = std::make_shared<fake::FakeGpibBackend>();
  std::shared_ptr<fake::FakeSerialBackend> serial = std::make_shared<fake::FakeSerialBackend>();
  fake::FakeMeterLine line;

 private:
  static void forget() {
    for (int port = 1; port <= rs232::kPortCount; ++port) rs232::CloseCom(port);
    gpib::CloseInstrDevs("nv4817");
    nv4817_forget_sessions();
  }
  size_t skipped_ = 0;
};

}  // namespace area_test
