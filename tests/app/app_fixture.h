// A run of the program in a storage root, program folder and user's data
// folder of its own, with the simulated meter in-process and the pacing
// pauses off.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <string>

#include "Tes-4817.h"
#include "UiTest.h"
#include "records.h"

namespace apptest {

class ProgramRun : public UiTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  RunOptions options() const;
  std::string root() const;                       // the storage root of this test
  std::string program_dir() const;
  QString user_dir() const;                       // the user's data folder of this test
  QByteArray file_bytes(const char* name) const;  // "" when missing
  bool exists(const std::string& path) const;
  void write_com(const state::com_record& record);
  // The settings file of our own: serial port `port` opens `device`; GPIB
  // goes to the simulator's socket.
  void route_serial(int port, const std::string& device);
  void route_gpib(const std::string& socket);

  static state::com_record com_for_serial(int port, int baud);
  static state::com_record com_for_gpib(int address);

  // Texts of every popup shown so far, title and text, as the operator saw them.
  std::vector<std::pair<QString, QString>> messages() const;
  bool checked(const char* item) const;

  QTemporaryDir storage_, program_, user_;
};

// 16-bit / 32-bit little-endian integers inside a file image.
int le16(const QByteArray& bytes, int offset);
int le32(const QByteArray& bytes, int offset);

}  // namespace apptest
