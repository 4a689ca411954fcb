// Control values and attributes, rings and lists with their item values and
// column stops.
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include "PanelTest.h"
#include "ui.h"
#include "ui_test.h"

namespace {

class Controls : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    p = ui::load_panel(0, "TESTDLG");
    ASSERT_GT(p, 0);
  }
  int p = 0;
};

TEST_F(Controls, ValuesRoundTripThroughEachKindOfControl) {
  ui::set_int(p, "ADDRESS", 17);
  EXPECT_EQ(ui::get_int(p, "ADDRESS"), 17);
  EXPECT_EQ(ui::get_text(p, "ADDRESS"), "17");

  ui::set_precision(p, "RESOLUTION", 1);
  ui::set_double(p, "RESOLUTION", 299.5);
  EXPECT_DOUBLE_EQ(ui::get_double(p, "RESOLUTION"), 299.5);

  ui::set_text(p, "NAME", "Gelöscht");
  EXPECT_EQ(ui::get_text(p, "NAME"), "Gelöscht");

  // Texts shown as numbers, and numbers read back from text fields.
  ui::set_double(p, "STATUS", 1.25);
  EXPECT_EQ(ui::get_text(p, "STATUS"), "1.25");
  ui::set_text(p, "NAME", " 12,5 ");
  EXPECT_DOUBLE_EQ(ui::get_double(p, "NAME"), 12.5);
  EXPECT_EQ(ui::get_int(p, "NAME"), 12);

  ui::set_int(p, "ENABLE", 1);
  EXPECT_EQ(ui::get_int(p, "ENABLE"), 1);
  ui::set_int(p, "ENABLE", 0);
  EXPECT_EQ(ui::get_int(p, "ENABLE"), 0);
}

// A label the program writes into is laid out as a fresh layout would lay it
// out, also after texts that needed no new layout (the same room, or room
// within the least size set for the label).
TEST_F(Controls, ALabelIsLaidOutForEachNewText) {
  auto* status = qobject_cast<QLabel*>(ui::test::object_of(p, "STATUS"));
  ASSERT_NE(status, nullptr);
  status->setMinimumHeight(40);   // its width follows the text
  ui::display_panel(p);
  QLayout* layout = status->parentWidget()->layout();
  ASSERT_NE(layout, nullptr);
  const QString texts[] = {
      QStringLiteral("1"),
      QStringLiteral("22"),
      QStringLiteral("Verbindung unterbrochen seit 31 s"),
      QStringLiteral("Verbindung unterbrochen seit 32 s"),   // the same room
      QStringLiteral("Verbindung unterbrochen seit 32 s; neue Versuche in wachsenden Abst\u00e4nden"),
      QStringLiteral("2"),
      QStringLiteral("1000000000000000000000000000000000000000000000000000000000000000000000000000 Ohm"),
  };
  for (const QString& text : texts) {
    ui::set_text(p, "STATUS", text);
    EXPECT_EQ(status->text(), text);
    // The layout requests climb one level per pass: the label's window is
    // its parent, so one pass takes what the text asked for.
    ui::process_events();
    const QRect shown = status->geometry();
    const QSize window = status->window()->size();
    layout->invalidate();
    layout->activate();
    EXPECT_EQ(status->geometry(), shown) << text.toStdString();
    EXPECT_EQ(status->window()->size(), window) << text.toStdString();
  }
}

// A field rounds what it shows to its decimals; what it gives back is the
// value set, until the operator enters another.
TEST_F(Controls, RealFieldsGiveBackTheValueSetUntilTheOperatorEntersOne) {
  ui::display_panel(p);
  ui::set_min_max(p, "RESOLUTION", -10000.0, 10000.0);
  ui::set_precision(p, "RESOLUTION", 2);
  ui::set_double(p, "RESOLUTION", 0.012345);
  EXPECT_EQ(ui::get_text(p, "RESOLUTION"), "0.01");
  EXPECT_EQ(ui::get_double(p, "RESOLUTION"), 0.012345);
  ui::set_precision(p, "RESOLUTION", 4);   // a unit change re-rounds the shown value only
  ui::set_min_max(p, "RESOLUTION", -100.0, 100.0);
  EXPECT_EQ(ui::get_double(p, "RESOLUTION"), 0.012345);

  auto* field = qobject_cast<QDoubleSpinBox*>(ui::test::object_of(p, "RESOLUTION"));
  field->setFocus();
  field->selectAll();
  QTest::keyClicks(field, "-2.5");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(ui::get_double(p, "RESOLUTION"), -2.5);
}

TEST_F(Controls, MinMaxLimitsNumericFields) {
  ui::set_min_max(p, "ADDRESS", 1, 16);
  ui::set_int(p, "ADDRESS", 40);
  EXPECT_EQ(ui::get_int(p, "ADDRESS"), 16);
  ui::set_int(p, "ADDRESS", -3);
  EXPECT_EQ(ui::get_int(p, "ADDRESS"), 1);
}

TEST_F(Controls, AttributesAndLabels) {
  EXPECT_FALSE(ui::is_dimmed(p, "OK"));
  ui::set_dimmed(p, "OK", true);
  EXPECT_TRUE(ui::is_dimmed(p, "OK"));

  ui::set_visible(p, "STATUS", false);
  EXPECT_FALSE(ui::is_visible(p, "STATUS"));

  ui::set_display_only(p, "ADDRESS", true);
  EXPECT_TRUE(ui::is_display_only(p, "ADDRESS"));
  EXPECT_FALSE(ui::is_dimmed(p, "ADDRESS"));   // locked, not dimmed: its value stays readable

  // The caption of a field is its buddy label; of a button its text.
  EXPECT_EQ(ui::label(p, "NAME"), "Name:");
  ui::set_label(p, "NAME", "Bezeichnung:");
  EXPECT_EQ(ui::label(p, "NAME"), "Bezeichnung:");
  ui::set_label(p, "OK", "Übernehmen");
  EXPECT_EQ(ui::label(p, "OK"), "Übernehmen");

  ui::set_panel_title(p, "Drucker");
  EXPECT_EQ(ui::panel_title(p), "Drucker");
  EXPECT_EQ(ui::set_panel_sizable(p, false, false, false), 0);
}

TEST_F(Controls, RingItemsFromThePanelFileCountByIndex) {
  EXPECT_EQ(ui::item_count(p, "PORT"), 3);
  ui::set_int(p, "PORT", 2);
  EXPECT_EQ(ui::get_text(p, "PORT"), "COM3");
  EXPECT_EQ(ui::get_index(p, "PORT"), 2);
}

TEST_F(Controls, RingItemsCarryTheirValues) {
  for (int baud : {1200, 9600, 38400}) ui::insert_item(p, "BAUD", -1, QString::number(baud), baud);
  ui::set_int(p, "BAUD", 9600);
  EXPECT_EQ(ui::get_index(p, "BAUD"), 1);
  EXPECT_EQ(ui::get_int(p, "BAUD"), 9600);
  EXPECT_EQ(ui::index_of_value(p, "BAUD", 38400), 2);
  EXPECT_EQ(ui::index_of_value(p, "BAUD", 4800), -1);

  ui::insert_item(p, "BAUD", 0, "600", 600);   // before the first
  EXPECT_EQ(ui::item_label(p, "BAUD", 0), "600");
  EXPECT_EQ(ui::get_int(p, "BAUD"), 9600);     // the selection stays on its item

  ui::replace_item(p, "BAUD", 3, "19200", 19200);
  EXPECT_EQ(ui::item_value_int(p, "BAUD", 3), 19200);
  EXPECT_EQ(ui::test::operate(p, "BAUD", QString("19200")), 0);   // chosen by what it reads
  EXPECT_EQ(ui::get_int(p, "BAUD"), 19200);

  {
    CaptureUiFailures failures;
    EXPECT_LT(ui::set_int(p, "BAUD", 4800), 0);   // no such item: refused, not a silent no-op
    EXPECT_EQ(failures.messages.size(), 1u);
  }
  EXPECT_EQ(ui::get_int(p, "BAUD"), 19200);

  ui::delete_item(p, "BAUD", 0);
  EXPECT_EQ(ui::item_count(p, "BAUD"), 3);
  ui::clear_items(p, "BAUD");
  EXPECT_EQ(ui::item_count(p, "BAUD"), 0);
  EXPECT_EQ(ui::get_index(p, "BAUD"), -1);
}

TEST_F(Controls, ListItemsWithTextAndRealValues) {
  ui::insert_item(p, "LIST", -1, "Block 1", QString("B1"));
  ui::insert_item(p, "LIST", -1, "Block 2", QString("B2"));
  ui::insert_item(p, "LIST", -1, "Grenze", 2.5);
  ui::set_text(p, "LIST", "B2");
  EXPECT_EQ(ui::get_index(p, "LIST"), 1);
  EXPECT_EQ(ui::get_text(p, "LIST"), "Block 2");
  ui::set_index(p, "LIST", 2);
  EXPECT_DOUBLE_EQ(ui::get_double(p, "LIST"), 2.5);
}

TEST_F(Controls, ColumnStopsAreKeptInTheLabelAndLaidOut) {
  struct Case {
    QString label, plain;
  } cases[] = {
      {"ohne Spalten", "ohne Spalten"},
      {"1\033p40c12,345 Ω\033p160rOK", "1\t12,345 Ω\tOK"},
      {"\033p20cNr.\033p80lWert", "Nr.\tWert"},
      {"\033p5Wert", "Wert"},   // the alignment letter is optional
  };
  for (const Case& c : cases) {
    ui::insert_item(p, "LIST", -1, c.label, 0);
    EXPECT_EQ(ui::item_label(p, "LIST", ui::item_count(p, "LIST") - 1), c.label);
    EXPECT_EQ(ui::strip_column_stops(c.label), c.plain);
  }

  // Drawn in columns: the escape sequences never reach the screen, so a label
  // of stops only looks like an empty one, and text after a stop is drawn.
  ui::clear_items(p, "LIST");
  for (const QString& label : {QString(), QString("\033p30c"), QString("\033p30cXXXXXXXX")}) ui::insert_item(p, "LIST", -1, label, 0);
  auto* list = qobject_cast<QListWidget*>(ui::test::object_of(p, "LIST"));
  ui::display_panel(p);
  list->doItemsLayout();
  ASSERT_FALSE(list->visualItemRect(list->item(2)).isEmpty());
  const QImage img = list->viewport()->grab().toImage();
  auto row = [&](int i) { return img.copy(list->visualItemRect(list->item(i))); };
  EXPECT_EQ(row(0), row(1));
  EXPECT_NE(row(0), row(2));
}

}  // namespace
