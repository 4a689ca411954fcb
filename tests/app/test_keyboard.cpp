// Keyboard access to the program: every menu and menu item by its
// Alt+letter, the shortcuts of the frequent commands, and an Alt+letter for
// every push button of every window; all through real key events.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <functional>

#include "PanelLink.h"
#include "SimFixture.h"
#include "Tes-4817.h"
#include "app_fixture.h"
#include "ui.h"
#include "ui_test.h"

namespace {

// The letter a caption marks with '&'; 0 when it marks none.
char marked(const QString& text) {
  const QKeySequence mnemonic = QKeySequence::mnemonic(text);
  if (mnemonic.isEmpty()) return 0;
  const int key = mnemonic[0].key();
  return key >= Qt::Key_A && key <= Qt::Key_Z ? char('a' + (key - Qt::Key_A)) : 0;
}

QString plain(QString text) { return text.remove(QLatin1Char('&')); }

// An open menu as the operator sees it, beside the other renders.
void picture(QWidget* menu) {
  QDir().mkpath(QStringLiteral(TESSARO_SCREENSHOT_DIR));
  const QString path = QDir(QStringLiteral(TESSARO_SCREENSHOT_DIR)).filePath(menu->objectName() + QStringLiteral(".png"));
  EXPECT_TRUE(menu->grab().save(path)) << path.toStdString();
}

class Keyboard : public apptest::ProgramRun {
 protected:
  void SetUp() override {
    ProgramRun::SetUp();
    write_com(com_for_serial(2, 38400));
    route_serial(2, sim.pty_link);
    ASSERT_EQ(start_program(options()), 1);
    window_ = qobject_cast<QMainWindow*>(ui::test::object_of(main_panel, 0));
    ASSERT_NE(window_, nullptr);
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_, testwait::kDeadlineMs));
  }
  void TearDown() override {
    end_program();
    ProgramRun::TearDown();
  }

  // Chosen commands land here instead of running.
  void record_commands() {
    ui::bind_menubar(main_menubar, [this](int bar, int item, void*, int) {
      chosen_.push_back(QString::fromStdString(ui::menu_item_name(bar, item)));
    });
  }

  QString last_chosen() const { return chosen_.empty() ? QString() : chosen_.back(); }

  SimFixture sim;
  QMainWindow* window_ = nullptr;
  std::vector<QString> chosen_;
};

// Alt+letter opens each menu; within a menu each item's letter is its own
// and opens its submenu or chooses its command.
TEST_F(Keyboard, EveryMenuAndItemHasItsOwnLetter) {
  record_commands();
  QMenuBar* bar = window_->menuBar();
  int commands = 0;

  // Opens the menu reached by `path` (the menu bar's letter, then each
  // submenu's) afresh, as a chosen command closes every menu.
  auto open = [&](const std::string& path) -> QWidget* {
    QTest::keyClick(window_->windowHandle(), path[0], Qt::AltModifier);
    for (std::size_t i = 1; i < path.size(); ++i) {
      QWidget* menu = QApplication::activePopupWidget();
      if (!menu) return nullptr;
      QTest::keyClick(menu->windowHandle(), path[i]);
    }
    return QApplication::activePopupWidget();
  };
  auto close_menus = [] {
    while (QWidget* menu = QApplication::activePopupWidget()) menu->close();
  };

  std::function<void(QMenu*, const std::string&)> walk = [&](QMenu* menu, const std::string& path) {
    std::string letters;
    for (QAction* item : menu->actions()) {
      if (item->isSeparator()) continue;
      const char letter = marked(item->text());
      SCOPED_TRACE(plain(item->text()).toStdString());
      ASSERT_NE(letter, 0);
      ASSERT_EQ(letters.find(letter), std::string::npos) << "letter " << letter << " twice in " << path;
      letters += letter;
      if (!item->isEnabled()) continue;   // "Verbindung wiederherstellen" while connected
      ASSERT_EQ(open(path), menu);
      QTest::keyClick(menu->windowHandle(), letter);
      if (item->menu()) {
        EXPECT_EQ(QApplication::activePopupWidget(), item->menu());
        picture(item->menu());
        close_menus();
        walk(item->menu(), path + letter);
      } else {
        EXPECT_EQ(last_chosen(), item->objectName());
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        ++commands;
      }
    }
    close_menus();
  };

  std::string top_letters;
  for (QAction* top : bar->actions()) {
    const char letter = marked(top->text());
    SCOPED_TRACE(plain(top->text()).toStdString());
    ASSERT_NE(letter, 0);
    ASSERT_EQ(top_letters.find(letter), std::string::npos);
    top_letters += letter;
    if (top->menu()) {
      ASSERT_EQ(open(std::string(1, letter)), top->menu());
      picture(top->menu());
      close_menus();
      walk(top->menu(), std::string(1, letter));
    } else {
      QTest::keyClick(window_->windowHandle(), letter, Qt::AltModifier);
      EXPECT_EQ(last_chosen(), top->objectName());
      ++commands;
    }
  }
  EXPECT_EQ(top_letters, "emdi");
  EXPECT_EQ(commands, int(chosen_.size()));
  EXPECT_GE(commands, 20);
}

// The frequent commands have shortcuts of their own.
TEST_F(Keyboard, FrequentCommandsHaveShortcuts) {
  record_commands();
  const struct {
    Qt::Key key;
    const char* item;
  } cases[] = {
      {Qt::Key_M, "MEASURE"},   {Qt::Key_L, "DATALOGGER"}, {Qt::Key_T, "PROTOCOL"},
      {Qt::Key_S, "CONFIG_SAVE"}, {Qt::Key_O, "CONFIG_LOAD"}, {Qt::Key_Q, "QUIT"},
  };
  for (const auto& c : cases) {
    QTest::keyClick(window_->windowHandle(), c.key, Qt::ControlModifier);
    EXPECT_EQ(last_chosen(), QString::fromLatin1(c.item));
  }
  EXPECT_EQ(chosen_.size(), std::size(cases));
}

// Ctrl+M opens the measurement panel; F5 starts a measurement there and
// ends it again, as the start/stop control does.
TEST_F(Keyboard, MeasurementPanelAndStartStopByKey) {
  QTest::keyClick(window_->windowHandle(), Qt::Key_M, Qt::ControlModifier);
  ASSERT_EQ(meas_panel_loaded, 1);
  EXPECT_TRUE(ui::is_menu_dimmed(main_menubar, "MEASURE"));
  QTest::keyClick(window_->windowHandle(), Qt::Key_F5);
  EXPECT_EQ(ui::get_int(meas_panel, "START_STOP"), 1);
  EXPECT_TRUE(ui::is_menu_dimmed(main_menubar, "MENU_SETTINGS"));
  // Ctrl+S saves nothing while the settings menu is dimmed.
  QTest::keyClick(window_->windowHandle(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(ui::test::shown().empty());
  QTest::keyClick(window_->windowHandle(), Qt::Key_F5);
  EXPECT_EQ(ui::get_int(meas_panel, "START_STOP"), 0);
  EXPECT_FALSE(ui::is_menu_dimmed(main_menubar, "MENU_SETTINGS"));
}

// Every push button of every window has an Alt+letter of its own, unlike
// the window's other marked letters; it reads (and is named) as before.
TEST_F(Keyboard, EveryButtonOfEveryWindowHasItsOwnLetter) {
  const char* const panels[] = {"SERIAL", "GPIB", "PRINTER", "DIRS", "PINFO", "DINFO", "MEASPANEL",
                                "PROTOCOL", "ACCESS", "CONFIGCOMP", "CONFIGLOG", "CONFIGMEAS", "DEVPRINTER",
                                "MEMRECALL", "MEMSAVE", "TEMPCONF", "ASCIIEXPORT", "LOGGRAPH", "READLOG",
                                "USEREXPORT"};
  int buttons = 0;
  for (const char* id : panels) {
    SCOPED_TRACE(id);
    const int panel = ui::load_panel(0, id);
    ASSERT_GT(panel, 0);
    auto* window = qobject_cast<QWidget*>(ui::test::object_of(panel, 0));
    ASSERT_NE(window, nullptr);
    std::string letters;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
      const char letter = marked(b->text());
      if (letter) {
        EXPECT_EQ(letters.find(letter), std::string::npos) << plain(b->text()).toStdString();
        letters += letter;
      }
      if (!qobject_cast<QPushButton*>(b) || b->text().isEmpty()) continue;
      EXPECT_NE(letter, 0) << plain(b->text()).toStdString();
      EXPECT_EQ(b->accessibleName(), plain(b->text()));
      ++buttons;
    }
    ui::discard_panel(panel);
  }
  EXPECT_GE(buttons, 40);
}

}  // namespace
