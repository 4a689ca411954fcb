// main() of test programs that show panels: an offscreen application in ui
// test mode, where popups take scripted answers and never block.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

#include "UiTest.h"
#include "ui.h"

void install_gtest_ui_failure_handler() {
  ui::test::set_failure_handler([](const QString& what) { ADD_FAILURE() << "ui: " << what.toStdString(); });
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::unique_ptr<QTemporaryDir> runtime;
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    runtime = std::make_unique<QTemporaryDir>();   // created with mode 0700
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
  }
  ui::init(argc, argv);
  ui::test::set_test_mode(true);
  install_gtest_ui_failure_handler();
  return RUN_ALL_TESTS();
}
