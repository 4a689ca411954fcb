// Printing a control with the PC print settings, and pictures of panels.
#include "detail.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QWidget>

namespace ui {

using namespace detail;

namespace {

// Process-wide settings read by every later print_control. Colour mode 2 prints colour, 1 grey and
// 0 black and white; orientation 1 is landscape.
struct PrintSettings {
  int area_height = -1;
  int area_width = 0;
  int x_resolution = 300;
  int y_resolution = 300;
  int orientation = 0;
  int color_mode = 2;
  QString output_file;
};

PrintSettings& settings() {
  static PrintSettings s;
  return s;
}

// A Ctrl with id 0 and no name means the whole panel.
QWidget* target(int panel, const Ctrl& ctrl) {
  if (ctrl.id == 0 && ctrl.name.empty()) {
    PanelRec* p = find_panel(panel);
    return p ? p->widget.data() : nullptr;
  }
  return control_widget(panel, ctrl);
}

// The size on paper: -1 fills the paper in that direction, 0 follows the
// other direction in proportion, a positive value is taken in printer dots.
QSizeF print_size(QSizeF widget, QSizeF page, int height_attr, int width_attr) {
  // Example: a widget of 200x100 on a 1000x800 page, height -1 and width 0. That gives h 800 and w
  // 1600; fit is min(1, 0.625, 1) = 0.625, so the result is 1000x500.
  double h = height_attr < 0 ? page.height() : height_attr;
  double w = width_attr < 0 ? page.width() : width_attr;
  // Both 0 gives the largest size with the widget's proportions; the same example scales by min(5,
  // 8) = 5, to 1000x500.
  if (height_attr == 0 && width_attr == 0) {
    const double s = std::min(page.width() / widget.width(), page.height() / widget.height());
    return widget * s;
  }
  if (width_attr == 0) w = widget.width() * h / widget.height();
  if (height_attr == 0) h = widget.height() * w / widget.width();
  // Never beyond the paper: shrink both, keeping the proportions.
  const double fit = std::min({1.0, page.width() / w, page.height() / h});
  return QSizeF(w, h) * fit;
}

bool confirmed(QPrinter& printer) {
  // At the program's end printing is cancelled without asking.
  if (modal_windows_cancelled()) return false;
  if (!test::test_mode()) {
    QPrintDialog dlg(&printer);
    return dlg.exec() == QDialog::Accepted;
  }
  // In test mode the print dialog is a popup whose text is the output file name. Only Enter,
  // button 1 or the label "OK" confirm; anything else, or no answer, cancels.
  test::Shown s{test::Kind::Print, QStringLiteral("Drucken"), printer.outputFileName(), {QStringLiteral("OK"), QStringLiteral("Abbrechen")}, 0, {}};
  const std::optional<test::Answer> a = scripted_answer(s);
  const bool ok = a && (a->type == test::Answer::Enter || (a->type == test::Answer::Button && a->button == 1) ||
                        (a->type == test::Answer::Label && a->text == QStringLiteral("OK")));
  s.result = ok ? 1 : 0;
  record(s);
  return ok;
}

}  // namespace

int set_print_attr(PrintAttr attr, int value) {
  PrintSettings& s = settings();
  switch (attr) {
    case PRINT_AREA_HEIGHT: s.area_height = value; break;
    case PRINT_AREA_WIDTH: s.area_width = value; break;
    // Resolutions must be positive, orientation 0 or 1 and colour mode 0 to 2. A rejected value
    // returns -1 and keeps the old one, while area sizes take any value.
    case PRINT_X_RESOLUTION: if (value <= 0) return -1; s.x_resolution = value; break;
    case PRINT_Y_RESOLUTION: if (value <= 0) return -1; s.y_resolution = value; break;
    case PRINT_ORIENTATION: if (value < 0 || value > 1) return -1; s.orientation = value; break;
    case PRINT_COLOR_MODE: if (value < 0 || value > 2) return -1; s.color_mode = value; break;
  }
  return 0;
}

int print_attr(PrintAttr attr) {
  const PrintSettings& s = settings();
  switch (attr) {
    case PRINT_AREA_HEIGHT: return s.area_height;
    case PRINT_AREA_WIDTH: return s.area_width;
    case PRINT_X_RESOLUTION: return s.x_resolution;
    case PRINT_Y_RESOLUTION: return s.y_resolution;
    case PRINT_ORIENTATION: return s.orientation;
    case PRINT_COLOR_MODE: return s.color_mode;
  }
  // An attribute outside the handled cases reads as 0.
  return 0;
}

// An empty path prints to the printer; any other path makes print_control write a PDF there.
void set_print_output_file(const QString& pdf_path) { settings().output_file = pdf_path; }

int print_control(int panel, Ctrl ctrl) {
  QWidget* w = target(panel, ctrl);
  if (!w) return -1;
  const PrintSettings& s = settings();
  QPrinter printer(QPrinter::HighResolution);
  if (!s.output_file.isEmpty()) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(s.output_file);
  }
  // A printer has one resolution; the horizontal setting decides, the
  // vertical one keeps the picture's proportions by scaling.
  printer.setResolution(s.x_resolution);
  printer.setPageOrientation(s.orientation == 1 ? QPageLayout::Landscape : QPageLayout::Portrait);
  printer.setColorMode(s.color_mode == 2 ? QPrinter::Color : QPrinter::GrayScale);
  // A cancel returns 1, apart from the negative failures.
  if (!confirmed(printer)) return 1;

  w->ensurePolished();
  // A control never laid out has an empty size, so its size hint stands in; if that is empty too,
  // -2.
  const QSize logical = w->size().isEmpty() ? w->sizeHint() : w->size();
  if (logical.isEmpty()) return -2;
  QPainter painter;
  if (!painter.begin(&printer)) return -3;
  // The printable area is taken in dots at the chosen resolution, the same unit as positive area
  // sizes.
  const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
  QSizeF out = print_size(logical, page.size(), s.area_height, s.area_width);
  // With x 300 and y 600 the height doubles; the next line then shrinks both sides back inside the
  // page if that overflows.
  out.setHeight(out.height() * s.y_resolution / s.x_resolution);
  out *= std::min({1.0, page.width() / out.width(), page.height() / out.height()});
  if (s.color_mode == 2) {
    painter.scale(out.width() / logical.width(), out.height() / logical.height());
    w->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  } else {
    // Grey or black and white: draw a converted picture of the control.
    QImage img = w->grab().toImage();
    // Threshold dithering makes each pixel plainly black or white, with no dither pattern.
    img = s.color_mode == 1 ? img.convertToFormat(QImage::Format_Grayscale8)
                            : img.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    painter.drawImage(QRectF(QPointF(0, 0), out), img);
  }
  painter.end();
  return 0;
}

int render_png(int panel, Ctrl ctrl, const QString& path) {
  QWidget* w = target(panel, ctrl);
  if (!w) return -1;
  w->ensurePolished();
  // A hidden control that was never sized gets its hinted size, so grab has an area to draw.
  if (!w->isVisible() && w->size().isEmpty()) w->adjustSize();
  const QPixmap pix = w->grab();
  if (pix.isNull()) return -2;
  // 0 means written, -2 nothing was grabbed and -3 the file could not be saved.
  return pix.save(path, "PNG") ? 0 : -3;
}

}  // namespace ui
