// Printing a panel with the print settings (to PDF, as on a machine without
// a printer), pictures of panels, the busy cursor.
#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "PanelTest.h"
#include "ui.h"

namespace {

using ui::test::Answer;

// Width and height of the first page, in points, from the PDF's MediaBox.
QSizeF media_box(const QString& pdf) {
  // Returns an empty size when the file cannot be opened or has no MediaBox, and the caller
  // rejects that through isEmpty.
  QFile f(pdf);
  if (!f.open(QIODevice::ReadOnly)) return {};
  static const QRegularExpression box(QStringLiteral("/MediaBox \\[([\\d.]+) ([\\d.]+) ([\\d.]+) ([\\d.]+)\\]"));
  // The file is read as Latin-1 so that binary PDF bytes cannot break the decoding. Only the first
  // MediaBox found counts.
  const auto m = box.match(QString::fromLatin1(f.readAll()));
  if (!m.hasMatch()) return {};
  // The box is [x0 y0 x1 y1], so the width is x1 - x0 and the height is y1 - y0. For example, [0 0
  // 595 842] gives 595 x 842.
  return {m.captured(3).toDouble() - m.captured(1).toDouble(), m.captured(4).toDouble() - m.captured(2).toDouble()};
}

// Fixture that loads TESTDLG into p. The temporary folder `dir` holds the output files and goes
// away together with the fixture.
class Output : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    p = ui::load_panel(0, "TESTDLG");
    ASSERT_GT(p, 0);
  }
  QTemporaryDir dir;
  int p = 0;
};

TEST_F(Output, PrintsToPdfInEveryColourModeAndOrientation) {
  struct Case {
    int orientation, color_mode;
  } cases[] = {{0, 2}, {1, 2}, {0, 1}, {1, 0}};
  for (const Case& c : cases) {
    const QString pdf = dir.filePath(QStringLiteral("out_%1_%2.pdf").arg(c.orientation).arg(c.color_mode));
    ui::set_print_output_file(pdf);
    ui::set_print_attr(ui::PRINT_ORIENTATION, c.orientation);
    ui::set_print_attr(ui::PRINT_COLOR_MODE, c.color_mode);
    // print_control shows the print dialog; this scripted answer accepts it, so printing goes
    // ahead into the file set above.
    ui::test::script().answer_next(Answer::yes());
    ASSERT_EQ(ui::print_control(p, 0), 0);

    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << pdf.toStdString();
    // The PDF header together with a size above 1000 bytes shows that a page was really written,
    // not just an empty file.
    EXPECT_TRUE(f.read(5) == "%PDF-");
    EXPECT_GT(f.size(), 1000);
    const QSizeF page = media_box(pdf);
    ASSERT_FALSE(page.isEmpty());
    // Orientation 1 must give a page wider than it is tall, and orientation 0 must not.
    EXPECT_EQ(page.width() > page.height(), c.orientation == 1) << page.width() << "x" << page.height();
  }
  // The last dialog shown was the print dialog, so printing went through that dialog.
  EXPECT_EQ(ui::test::shown().back().kind, ui::test::Kind::Print);
}

TEST_F(Output, CancelledPrintDialogPrintsNothing) {
  const QString pdf = dir.filePath("none.pdf");
  ui::set_print_output_file(pdf);
  ui::test::script().answer_next(Answer::cancel());
  // A cancelled dialog makes print_control return 1, and it must leave no file behind.
  EXPECT_EQ(ui::print_control(p, "LIST"), 1);
  EXPECT_FALSE(QFile::exists(pdf));
}

TEST_F(Output, PrintAttributesRejectValuesOutOfRange) {
  EXPECT_LT(ui::set_print_attr(ui::PRINT_COLOR_MODE, 3), 0);
  EXPECT_LT(ui::set_print_attr(ui::PRINT_ORIENTATION, -1), 0);
  EXPECT_LT(ui::set_print_attr(ui::PRINT_X_RESOLUTION, 0), 0);
  // The rejected calls changed nothing: colour mode and X resolution still read 2 and 300.
  EXPECT_EQ(ui::print_attr(ui::PRINT_COLOR_MODE), 2);
  EXPECT_EQ(ui::print_attr(ui::PRINT_X_RESOLUTION), 300);
}

TEST_F(Output, RendersPanelAndControlToPng) {
  const QString whole = dir.filePath("panel.png"), button = dir.filePath("ok.png");
  ASSERT_EQ(ui::render_png(p, 0, whole), 0);
  ASSERT_EQ(ui::render_png(p, "OK", button), 0);
  const QImage a(whole), b(button);
  ASSERT_FALSE(a.isNull());
  ASSERT_FALSE(b.isNull());
  // The picture of the whole panel must have more pixels than the picture of its OK button alone.
  EXPECT_GT(a.width() * a.height(), b.width() * b.height());
  // Rendering into a folder that does not exist fails with a negative result.
  EXPECT_LT(ui::render_png(p, 0, dir.filePath("no/such/folder/x.png")), 0);
}

TEST_F(Output, BusyCursorIsOnOrOffNotCounted) {
  // Two calls to switch on and one to switch off: the busy state is a flag, not a nesting count.
  ui::set_busy(true);
  ui::set_busy(true);
  ASSERT_TRUE(QApplication::overrideCursor());
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  ui::set_busy(false);
  EXPECT_FALSE(ui::is_busy());
  // Switching off removes the override cursor altogether.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
