// Renders a panel into the build's screenshot folder, for a reviewer to
// look at, and checks that a real picture of at least the given size came
// out.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QString>

#include "ui.h"

#ifndef TESSARO_SCREENSHOT_DIR
#error "TESSARO_SCREENSHOT_DIR names the folder for the pictures"
#endif

inline void shoot(int panel, const char* name, int min_width = 100, int min_height = 50) {
  // The layout follows the shown and hidden groups; a request climbs one
  // nesting level of boxes per pass of the event loop.
  for (int pass = 0; pass < 3; ++pass) ui::process_events();
  QDir().mkpath(QStringLiteral(TESSARO_SCREENSHOT_DIR));
  const QString path = QDir(QStringLiteral(TESSARO_SCREENSHOT_DIR)).filePath(QString(name) + ".png");
  ASSERT_EQ(ui::render_png(panel, 0, path), 0) << name;
  const QImage image(path);
  ASSERT_FALSE(image.isNull()) << name;
  EXPECT_GT(image.width(), min_width) << name;
  EXPECT_GT(image.height(), min_height) << name;
}
