// Small checks shared by the dialog tests: what the meter received, the last
// popup, and a picture of a panel.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "ui.h"
#include "ui_test.h"

namespace dlgtest {

// The messages without their line ends, as the command tables write them.
inline std::vector<std::string> lines(const std::vector<std::string>& messages) {
  std::vector<std::string> out;
  for (std::string m : messages) {
    while (!m.empty() && (m.back() == '\n' || m.back() == '\r')) m.pop_back();
    out.push_back(m);
  }
  return out;
}

// Title and text of the popups shown, in order.
inline std::vector<std::pair<QString, QString>> popups() {
  std::vector<std::pair<QString, QString>> out;
  for (const auto& s : ui::test::shown()) out.emplace_back(s.title, s.text);
  return out;
}

// A message popup that finds no scripted answer queued is closed with OK (it
// is still recorded, see popups()); inside a dialog's wait the queue comes
// first, so a test queues Answer::ok() there.
inline void close_messages_with_ok() {
  ui::test::script().set_responder([](const ui::test::Shown& s) -> std::optional<ui::test::Answer> {
    if (s.kind == ui::test::Kind::Message) return ui::test::Answer::ok();
    return std::nullopt;
  });
}


}  // namespace dlgtest
