// The program as the desktop sees it: its desktop entry, its icon, and the
// Alt+letter of every push button.
#include "desktop.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QWidget>

#include <algorithm>

#include "detail.h"

namespace ui {

namespace {

QString icon_source;

// The letter a caption marks with '&' (lower case); none for "&&".
QChar marked_letter(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) continue;
    if (text[i + 1] == QLatin1Char('&')) {
      ++i;
      continue;
    }
    return text[i + 1].toLower();
  }
  return {};
}

// Every Alt+letter already taken in `window`: its menu bar's menus and the
// marked captions of its buttons, labels and group boxes.
QString letters_in_use(QWidget* window) {
  QString used;
  auto take = [&used](const QString& text) {
    const QChar c = marked_letter(text);
    if (!c.isNull()) used += c;
  };
  for (QMenuBar* bar : window->findChildren<QMenuBar*>())
    for (QAction* a : bar->actions()) take(a->text());
  for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) take(b->text());
  for (QLabel* l : window->findChildren<QLabel*>())
    if (l->buddy()) take(l->text());
  for (QGroupBox* g : window->findChildren<QGroupBox*>())
    if (g->isCheckable()) take(g->title());
  return used;
}

// The caption with its first free letter marked, a word's first letter
// before any other; unchanged when every letter is taken.
QString with_mnemonic(const QString& caption, QString& used) {
  for (const bool word_start : {true, false}) {
    for (qsizetype i = 0; i < caption.size(); ++i) {
      const QChar c = caption[i];
      if (!c.isLetterOrNumber() || used.contains(c.toLower())) continue;
      if (word_start && i > 0 && caption[i - 1].isLetterOrNumber()) continue;
      used += c.toLower();
      return caption.left(i) + QLatin1Char('&') + caption.mid(i);
    }
  }
  return caption;
}

}  // namespace

void set_program_identity(const QString& desktop_name, const QString& icon_name, const QStringList& folders) {
  QGuiApplication::setDesktopFileName(desktop_name);
  // The icon theme first, so a theme of the operator's own may restyle it.
  QIcon icon = QIcon::fromTheme(icon_name);
  icon_source = QStringLiteral("theme");
  if (icon.isNull()) {
    icon_source.clear();
    for (const QString& folder : folders) {
      for (const QString& size : QDir(folder).entryList({QStringLiteral("*x*")}, QDir::Dirs)) {
        const QString in_apps = QDir(folder).filePath(size + QStringLiteral("/apps/") + icon_name + QStringLiteral(".png"));
        const QString flat = QDir(folder).filePath(size + QLatin1Char('/') + icon_name + QStringLiteral(".png"));
        for (const QString& file : {in_apps, flat})
          if (QFileInfo::exists(file)) icon.addFile(file);
      }
      if (!icon.isNull()) {
        icon_source = QDir::cleanPath(folder);
        break;
      }
    }
  }
  QGuiApplication::setWindowIcon(icon);
}

QString program_icon_source() { return icon_source; }

QList<int> program_icon_sizes() {
  QList<int> sizes;
  for (const QSize& s : QGuiApplication::windowIcon().availableSizes()) sizes << s.width();
  std::sort(sizes.begin(), sizes.end());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  return sizes;
}

int set_control_shortcut(int panel, Ctrl ctrl, const QString& keys) {
  auto* b = qobject_cast<QAbstractButton*>(detail::control_widget(panel, ctrl));
  if (!b) {
    detail::report(QStringLiteral("a shortcut needs a button, not control %1").arg(QString::fromStdString(ctrl.name)));
    return -1;
  }
  auto* shortcut = new QShortcut(QKeySequence(keys), b->parentWidget() ? b->parentWidget() : b);
  QObject::connect(shortcut, &QShortcut::activated, b, [b] {
    if (b->isEnabled() && b->isVisible()) b->click();
  });
  return 0;
}

namespace detail {

QString strip_mnemonic(const QString& text) {
  QString plain;
  plain.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
    plain += text[i];
  }
  return plain;
}

void give_mnemonic(QAbstractButton* b) {
  if (!qobject_cast<QPushButton*>(b)) return;
  const QString caption = b->text();
  if (caption.isEmpty()) return;
  if (marked_letter(caption).isNull()) {
    b->setText(QString());   // its own old letter is free again
    QString used = letters_in_use(b->window());
    b->setText(with_mnemonic(caption, used));
  }
  // What a screen reader says and what a test looks for: the caption as read.
  b->setAccessibleName(strip_mnemonic(b->text()));
}

void give_mnemonics(QWidget* panel) {
  for (QPushButton* b : panel->findChildren<QPushButton*>()) give_mnemonic(b);
}

}  // namespace detail

}  // namespace ui
