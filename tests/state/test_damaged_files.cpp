// Damaged configuration and backup files against the simulated meter: each
// is refused with the field named, changes no record and sends nothing;
// every file the program saves from the meter loads again.
#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "Backup.h"
#include "ConfigFile.h"
#include "RecordCheck.h"
#include "Transfer.h"
#include "file_fixture.h"
#include "records.h"

using ui::test::Answer;

namespace {

const QString kError = QStringLiteral("Fehler-Meldung :");

class DamagedFiles : public MeterFileTest {
 protected:
  // The meter's state is read into the records, so valid is a record set that the meter itself
  // produced.
  void SetUp() override {
    MeterFileTest::SetUp();
    ASSERT_EQ(upload_current_state(session, 1), 0);
    valid = records_image();
  }
  static void write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }
  // The meter's state with one change made to the records.
  QByteArray changed(const std::function<void()>& change) const {
    // The records are reset to valid before the change and again afterwards, so each case starts
    // from the meter's state and leaves it.
    state::read_record_set(valid.constData(), state::RECORD_SET_SIZE);
    change();
    QByteArray image = records_image();
    state::read_record_set(valid.constData(), state::RECORD_SET_SIZE);
    return image;
  }
  // The records as they stand and the meter's message log before a load.
  void before_load() {
    // Snapshots taken here are what expect_refused compares against.
    records = records_image();
    meter->sim->clear_received();
    ui::test::clear_shown();
  }
  // The load was refused with "<path> ist beschädigt: <fault>" alone:
  // no question, nothing sent, no record changed.
  void expect_refused(const QString& file, const QString& fault) {
    const auto errors = shown_titled(kError);
    ASSERT_EQ(errors.size(), 1u);
    // The whole text is compared, so the fault must be the only one named.
    EXPECT_EQ(errors[0].text, file + QString::fromUtf8(" ist beschädigt: ") + fault);
    EXPECT_TRUE(shown_titled(QStringLiteral("Frage :")).empty());
    EXPECT_TRUE(meter->sim->received().empty());
    EXPECT_EQ(records_image(), records);
  }
  // The int32 at `offset` of an image, as the records would take it.
  static int int_at(const QByteArray& image, int offset) {
    std::int32_t v = 0;
    // memcpy avoids an unaligned read; the bytes are taken in host order.
    std::memcpy(&v, image.constData() + offset, sizeof v);
    return v;
  }

  QByteArray valid;
  QByteArray records;
};

// Where the first judged field lies: measurement_configuration.average_type.
constexpr int kAverageType = 132 + 24;

QByteArray random_bytes(int size) {
  // A fixed seed gives the same bytes on every call, so a shorter call yields the prefix of a
  // longer one.
  std::mt19937 random(4817);
  QByteArray bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
  return bytes;
}

QByteArray text_bytes(int size) {
  QByteArray text;
  while (text.size() < size) text += "Messung vom 14.12.2026, Block 3: 12,5 Ohm\r\n";
  return text.left(size);
}

TEST_F(DamagedFiles, AConfigurationFileWithADamagedFieldIsRefusedWithItsName) {
  using state::compare;
  const struct Case {
    const char* name;
    QByteArray image;
    QString fault;   // empty: the first field of the measurement settings
  } cases[] = {
      {"random bytes", random_bytes(3900), {}},
      {"all 0xFF", QByteArray(3900, '\xFF'), {}},
      {"text", text_bytes(3900), {}},
      {"range", changed([] { state::measurement_configuration.range = 9; }),
       QStringLiteral("Messeinstellungen, Messbereich 9")},
      {"automatic ranges", changed([] {
         // A low automatic range above the high one is refused.
         state::measurement_configuration.auto_range_low = 5;
         state::measurement_configuration.auto_range_high = 2;
       }),
       QStringLiteral("Messeinstellungen, automatische Messbereiche 5 bis 2")},
      {"reference value", changed([] { state::measurement_configuration.reference_value = NAN; }),
       QStringLiteral("Messeinstellungen, Referenzwert nan")},
      {"block filter", changed([] { state::datalog.filter[3] = 7; }),
       QStringLiteral("Datenlogger-Block 3, Filter 7")},
      {"block name", changed([] { std::memset(state::datalog.block_name[5], 'A', 30); }),
       QString::fromUtf8("Datenlogger-Block 5, Name nicht abgeschlossen")},
      {"block sizes", changed([] {
         // Each block is set to 2000; the message checks their total against 32000.
         for (int b = 0; b < state::LOGGER_BLOCKS; ++b) state::datalog.block_size[b] = 2000;
       }),
       QString::fromUtf8("Datenlogger, Blockgrößen zusammen 64000, mehr als der größte Speicher (32000)")},
      {"active block", changed([] { state::datalog.active_block = 32; }),
       QStringLiteral("Datenlogger, aktiver Block 32")},
      {"envelope", changed([] { state::env.state = 2; }), QString::fromUtf8("Hüllkurve, Zustand 2")},
      {"limit count", changed([] { compare.limit_count = 9; }), QStringLiteral("Komparator, Anzahl Grenzwerte 9")},
      {"four limits out of order", changed([] {
         compare.limit_count = 4;
         // Four limits must descend, and 101 after 90 breaks the order.
         compare.limit[0] = 110, compare.limit[1] = 90, compare.limit[2] = 101, compare.limit[3] = 80;
       }),
       QStringLiteral("Komparator, Grenzwerte nicht absteigend: 110, 90, 101, 80")},
      {"two limits out of order", changed([] {
         compare.limit_count = 2;
         // With 2 limits only limit[1] and limit[2] are judged, and 90 then 101 rises.
         compare.limit[1] = 90, compare.limit[2] = 101;
       }),
       QStringLiteral("Komparator, Grenzwerte nicht absteigend: 90, 101")},
      {"printer", changed([] { state::print.header_interval = 0; }),
       QStringLiteral("Drucker, Kopfzeile alle n Zeilen 0")},
      {"printer label", changed([] { std::strcpy(state::print.label_text, "ELFZEICHEN1"); }),
       QString::fromUtf8("Drucker, Beschriftung länger als 10 Zeichen")},
      {"temperature source", changed([] { state::tempconf.sensor = 4; }),
       QStringLiteral("Temperaturkompensation, Temperaturquelle 4")},
      {"voltage scaling", changed([] { state::tempconf.voltage_scale[1] = 11; }),
       QStringLiteral("Temperaturkompensation, Spannungseingang, Eingangswert 2 11")},
      {"memory label", changed([] { std::strcpy(state::memory.label[7], "ELFZEICHEN1"); }),
       QString::fromUtf8("Name von Gerätespeicher 7, länger als 10 Zeichen")},
      {"access lock", changed([] { state::access.cal = 2; }), QStringLiteral("Tastensperren, acc:cal 2")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = path("damaged.cfg");
    write_file(file, c.image);
    // An unnamed fault is the average type read at offset 156: all 0xFF bytes read as -1.
    const QString fault = c.fault.isEmpty()
                              ? QStringLiteral("Messeinstellungen, Mittelungsart %1").arg(int_at(c.image, kAverageType))
                              : c.fault;
    // The check is judged on its own first, and then through a real load.
    EXPECT_EQ(record_set_fault(c.image.constData()), fault);
    before_load();
    ui::test::script().answer_next(Answer::path(file)).answer_next(Answer::ok());
    EXPECT_EQ(load_configuration_and_transfer(session, folder().c_str()), -1);
    expect_refused(file, fault);
  }
}

// Fields never sent and the outer limits of a 2-limit comparator are not judged.
TEST_F(DamagedFiles, FieldsThatAreNeverSentDoNotRefuseAFile) {
  const QByteArray image = changed([] {
    std::memset(state::device.model, 'X', sizeof state::device.model);
    // None of these fields is judged, however far out of range they are.
    state::upload.from = -5;
    state::upload.to = 1 << 30;
    state::compare.counts[2] = -1;
    state::print.state = 7;
    state::compare.limit_count = 2;
    // NAN and 1e9 in the outer limits pass, since 2-limit mode ignores them.
    state::compare.limit[0] = NAN;
    state::compare.limit[3] = 1e9;
  });
  EXPECT_EQ(record_set_fault(image.constData()), QString());
  write_file(path("odd.cfg"), image);
  // Cleared, so that the load's effect on the records can be seen.
  state::clear_records();
  ui::test::script().answer_next(Answer::path(path("odd.cfg")));
  // This load asks no transfer question; 1 means the records were taken.
  EXPECT_EQ(load_configuration_from_hard_disc(folder().c_str()), 1);
  EXPECT_EQ(records_image(), image);
}

TEST_F(DamagedFiles, ABackupWithOneDamagedSetIsRefusedBeforeAnyMemoryIsWritten) {
  QByteArray sets;
  for (int n = 0; n < BACKUP_MEMORIES; ++n)
    sets += n == 5 ? changed([] { state::compare.limit_count = 9; }) : valid;
  const struct {
    const char* name;
    QByteArray image;
    QString fault;
  } cases[] = {
      {"memory 5", sets, QString::fromUtf8("Gerätespeicher 5, Komparator, Anzahl Grenzwerte 9")},
      {"all 0xFF", QByteArray(124800, '\xFF'), QString::fromUtf8("Gerätespeicher 0, Messeinstellungen, Mittelungsart -1")},
      {"random bytes", random_bytes(124800),
       QString::fromUtf8("Gerätespeicher 0, Messeinstellungen, Mittelungsart %1")
           .arg(int_at(random_bytes(3900), kAverageType))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = path("damaged.bak");
    write_file(file, c.image);
    before_load();
    // enter for the first popup, the path for the file popup, ok for the error.
    ui::test::script().answer_next(Answer::enter()).answer_next(Answer::path(file)).answer_next(Answer::ok());
    EXPECT_EQ(LoadBackupFile(session, folder().c_str()), -1);
    const auto errors = shown_titled(kError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, file + QString::fromUtf8(" ist beschädigt: ") + c.fault);
    EXPECT_TRUE(meter->sim->received().empty());
    // Refused as a whole before any set reaches the records.
    EXPECT_EQ(records_image(), records);
  }
}

// A meter set up differently each time: every logger filter in the blocks,
// every temperature source, 2 and 4 limits, the active block moving on.
void vary(tsim::MeterState::Settings& s, int n) {
  tsim::MeasureSettings& m = s.measure;
  // Odd setups use 2 limits and even ones 4.
  m.limit_count = n % 2 ? 2 : 4;
  m.limits = {80.0 + n, 90.5 + n, 140.25 + n, 150.0 + n};
  m.temp_source = static_cast<tsim::TempSource>(n % 4);
  m.manual_temperature = -20.0 + n;
  m.auto_range = n % 3 == 0;
  m.manual_range = 1 + n % 7;
  m.display_mode = static_cast<tsim::DisplayMode>(n % 3);
  m.selected_coefficient = 1 + n % 10;
  // Steps five blocks on each time, wrapping at the block count.
  s.system.active_block = (n * 5) % tsim::kLoggerBlocks;
  s.system.logger_on = n % 2 == 0;
  // Odd setups get a label with a space in it; even ones get an empty label.
  s.system.printer.label = n % 2 ? "P R" : "";
}

void vary(tsim::SystemRuntime& rt, int n) {
  for (int b = 0; b < tsim::kLoggerBlocks; ++b) {
    tsim::LoggerBlock& block = rt.blocks[b];
    // Each block gets a different filter, and the choice shifts with n.
    block.filter = static_cast<tsim::LogFilter>((b + n) % 6);
    // Sizes run from 0 to 800 in steps of 100.
    block.size = 100 * ((b + n) % 9);
    block.every_nth = 2 + b * n;
    block.interval_hours = (b + n) % 100;
    block.delta = 0.001 * (b + 1);
  }
}

TEST_F(DamagedFiles, EveryFileSavedFromTheMeterLoadsAgain) {
  // Eight different meter setups, each saved and loaded back.
  for (int n = 0; n < 8; ++n) {
    SCOPED_TRACE(n);
    meter->sim->meter().with_state([n](tsim::MeterState& s) {
      vary(s.settings, n);
      vary(s.system_rt, n);
    });
    ASSERT_EQ(upload_current_state(session, 1), 0);
    const QString file = path("saved.cfg");
    ui::test::script().answer_next(Answer::path(file));
    ASSERT_EQ(save_configuration_to_hard_disc(folder().c_str()), 1);
    const QByteArray saved = file_bytes(file);
    // Every saved file passes the same check that a load applies.
    EXPECT_EQ(record_set_fault(saved.constData()), QString());
    state::clear_records();
    ui::test::script().answer_next(Answer::path(file));
    EXPECT_EQ(load_configuration_from_hard_disc(folder().c_str()), 1);
    // Loaded byte for byte, with nothing refused or altered.
    EXPECT_EQ(records_image(), saved);
  }
}

TEST_F(DamagedFiles, EveryBackupSavedFromTheMeterPassesItsCheck) {
  meter->sim->meter().with_state([](tsim::MeterState& s) {
    // Each memory is set up differently, while the logger blocks get a single setup.
    for (int n = 0; n < BACKUP_MEMORIES; ++n) vary(s.memories[n], n);
    vary(s.system_rt, 3);
  });
  const QString file = path("memories.bak");
  ui::test::script().answer_next(Answer::enter()).answer_next(Answer::path(file));
  ASSERT_EQ(MakeBackupFile(session, folder().c_str()), 1);
  const QByteArray saved = file_bytes(file);
  ASSERT_EQ(saved.size(), 124800);
  // The whole backup passes its check, all 32 sets included.
  EXPECT_EQ(backup_fault(saved.constData()), QString());
}

}  // namespace
