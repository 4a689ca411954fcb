// Long work on the one thread: the only input taken while it runs is the
// stop button, and the main window's status line that tells how it ended.
#include "detail.h"
#include "input_hold.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QStatusBar>

namespace ui {

namespace {

// Swallows user input meant for anything but the one widget, and every close
// request of its window: the job under way owns the records and the line,
// so nothing else may start or end while it runs.
class InputHold : public QObject {
 public:
  explicit InputHold(QWidget* allowed) : allowed_(allowed) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close && allowed_ && watched == allowed_->window()) {
      event->ignore();   // a swallowed but accepted close would still hide the window
      return true;
    }
    return !admits(watched, event, allowed_.data());
  }

 private:
  QPointer<QWidget> allowed_;
};

constexpr const char* kStatusLineName = "STATUS_LINE";

QLabel* status_label(int panel, bool create) {
  detail::PanelRec* p = detail::find_panel(panel);
  if (!p) return nullptr;
  auto* window = qobject_cast<QMainWindow*>(p->widget.data());
  if (!window) {
    detail::report(QStringLiteral("panel %1 has no status bar").arg(panel));
    return nullptr;
  }
  if (auto* label = window->findChild<QLabel*>(kStatusLineName)) return label;
  if (!create) return nullptr;
  // A widget of the bar, not a message: hovering a menu shows its tip over
  // it for a moment, and the word comes back afterwards.
  auto* label = new QLabel(window);
  label->setObjectName(kStatusLineName);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setProperty(detail::kBreakLines, true);   // a long word makes the bar taller, not the window wider
  window->statusBar()->addWidget(label, 1);
  return label;
}

}  // namespace

int process_events_for(int panel, Ctrl ctrl) {
  QWidget* allowed = detail::control_widget(panel, ctrl);
  if (!allowed) return -1;
  InputHold hold(allowed);
  qApp->installEventFilter(&hold);
  QCoreApplication::processEvents();
  qApp->removeEventFilter(&hold);
  return 0;
}

int set_status_line(int panel, const QString& text) {
  QLabel* label = status_label(panel, true);
  if (!label) return -1;
  detail::set_label_text(label, text);
  return 0;
}

QString status_line(int panel) {
  const QLabel* label = status_label(panel, false);
  return label ? detail::label_text(label) : QString();
}

}  // namespace ui
