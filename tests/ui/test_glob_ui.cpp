// The GLOB helpers that go through the user interface.
#include "GLOB.h"
#include "UiTest.h"
#include "latin1.h"
#include "records.h"
#include "ui.h"

namespace {

using state::literals::operator""_latin1;
using ui::test::Answer;

// Adds nothing to UiTest, so these tests get exactly its setup, including the scripted answers and
// the record of shown popups used below.
class GlobUi : public UiTest {};

// Each case queues one answer just before its call, so every popup takes the answer meant for it:
// "Ja" or Enter gives 1, "Nein" or Escape gives 2.
TEST_F(GlobUi, ConfirmPopupAsksJaOrNein) {
  struct Case {
    Answer answer;
    int expected;
  } cases[] = {
      {Answer::choose(QString("Ja")), 1},
      {Answer::enter(), 1},
      {Answer::choose(QString("Nein")), 2},
      {Answer::escape(), 2},
  };
  for (const Case& c : cases) {
    ui::test::script().answer_next(c.answer);
    EXPECT_EQ(LG_ConfirmPopup("Frage :", "Wollen Sie die Konfiguration in das Gerät übertragen?"_latin1), c.expected);
  }
  // Only the last popup is checked; all four calls pass the same title and text, so it stands for
  // each of them. The buttons are expected in the order Ja, Nein.
  const auto& s = ui::test::shown().back();
  EXPECT_EQ(s.kind, ui::test::Kind::Generic);
  EXPECT_EQ(s.title, "Frage :");
  EXPECT_EQ(s.text, "Wollen Sie die Konfiguration in das Gerät übertragen?");
  EXPECT_EQ(s.buttons, (QStringList{"Ja", "Nein"}));
}

TEST_F(GlobUi, PrintAttributesComeFromTheComRecord) {
  // set_print_attributes reads the global com record, so the record is saved, altered for the call
  // and restored before the checks, leaving later tests unaffected.
  const state::com_record saved = state::com;
  state::com.print_orientation = 1;
  state::com.print_color_mode = 0;
  state::com.print_x_resolution = 600;
  state::com.print_y_resolution = 150;
  // Both area attributes are set to other values first, so the expected -1 and 0 can only come
  // from set_print_attributes itself.
  ui::set_print_attr(ui::PRINT_AREA_HEIGHT, 500);
  ui::set_print_attr(ui::PRINT_AREA_WIDTH, 400);
  set_print_attributes();
  state::com = saved;
  EXPECT_EQ(ui::print_attr(ui::PRINT_AREA_HEIGHT), -1);
  EXPECT_EQ(ui::print_attr(ui::PRINT_AREA_WIDTH), 0);
  EXPECT_EQ(ui::print_attr(ui::PRINT_X_RESOLUTION), 600);
  EXPECT_EQ(ui::print_attr(ui::PRINT_Y_RESOLUTION), 150);
  EXPECT_EQ(ui::print_attr(ui::PRINT_ORIENTATION), 1);
  EXPECT_EQ(ui::print_attr(ui::PRINT_COLOR_MODE), 0);
}

}  // namespace
