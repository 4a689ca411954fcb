/*
 * Copies the judged records out of one record set image and checks them area by area, in the order
 * record_set_fault calls the judge_ functions, while one Faults object keeps the first fault
 * found. Most values are checked by calling the driver's own setter with NV4817_CHECK_ONLY in
 * place of the instrument. verdict then turns a negative status into the parameter it names. Texts
 * are first tested for a terminator inside their field, and only then copied for the driver, which
 * may rewrite what it is given. backup_fault runs the same judgement over each set of a backup
 * image in turn.
 */
#include "RecordCheck.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include <QStringList>

#include "Backup.h"
#include "Limits.h"
#include "NV4817.h"
#include "NV4817_check.h"
#include "records.h"
#include "ui.h"

using namespace state;

namespace {

// The records of a set that are sent or shown, copied out of the image.
struct Judged {
  measurement_configuration_record meas;
  datalog_record log;
  env_record env;
  compare_record comp;
  print_record print;
  tempconf_record temp;
  memory_record mem;
  access_record acc;
};

template <class Record>
void take(const char*& at, Record& record) {
  // Copies instead of casting the pointer, so the image needs no alignment for the record type. It
  // then advances `at` by exactly the record's size, so the next take starts at the next record.
  std::memcpy(&record, at, sizeof record);
  at += sizeof record;
}

// In the order of a record set; `device` and `upload` are passed over.
Judged unpack(const char* image) {
  Judged j;
  // A set begins with its device record, which is not judged; every take below relies on the
  // records lying back to back.
  const char* at = image + sizeof(device_record);
  take(at, j.meas);
  take(at, j.log);
  take(at, j.env);
  take(at, j.comp);
  take(at, j.print);
  // The upload record lies between the print and temperature records; skipping its size keeps the
  // following takes on their own records.
  at += sizeof(upload_record);
  take(at, j.temp);
  take(at, j.mem);
  take(at, j.acc);
  return j;
}

// Integers print as themselves: every int32 is exact in a double.
QString shown(double value) { return QString::number(value, 'g', 12); }

// A parameter of a driver operation: the status its check fails with, the
// operator's name for it and the value found (formatted only for a fault).
struct Parameter {
  int status;
  const char* name;
  // Integer parameters are widened to double where the list is built, so one list holds them
  // beside the double ones.
  double value;
};

// The driver's verdict on the values of one operation, run with
// NV4817_CHECK_ONLY: empty when it would send them, else the parameter
// whose check failed.
QString verdict(int status, std::initializer_list<Parameter> parameters) {
  // Status 0 means the driver accepted every value of the operation.
  if (status == 0) return {};
  for (const Parameter& p : parameters)
    if (p.status == status) return QString::fromUtf8(p.name) + QLatin1Char(' ') + shown(p.value);
  // A status that no listed parameter claims still counts as a fault, named only by its number.
  // For example, status -9 against a list of -2 to -8 gives "Wert nicht zulässig (Status -9)".
  return QString::fromUtf8("Wert nicht zulässig (Status %1)").arg(status);
}

template <std::size_t N>
bool terminated(const char (&field)[N]) {
  // Searches all N bytes, so an empty field (NUL in its first byte) passes, while a field with no
  // NUL anywhere would run past its end when read as a C string.
  return std::memchr(field, '\0', N) != nullptr;
}

// A text field's copy for a driver check, which may change the text it is
// given (blanks to underscores). Only for a terminated field.
template <std::size_t N>
struct TextCopy {
  // Copies all N bytes, so whatever the driver changes in `text` never touches the record being
  // judged.
  explicit TextCopy(const char (&field)[N]) { std::memcpy(text, field, N); }
  char text[N];
};

QString unterminated(const QString& name) { return name + QStringLiteral(" nicht abgeschlossen"); }
QString too_long(const QString& name) {
  return QString::fromUtf8("%1 länger als %2 Zeichen").arg(name).arg(NV4817_LABEL_MAX);
}

// Keeps the first fault, with the area it lies in ("Datenlogger-Block 3").
class Faults {
 public:
  bool found() const { return !text_.isEmpty(); }
  const QString& text() const { return text_; }
  // Notes `fault` (when not empty and none was noted yet) in `area`, with
  // its number when it has one.
  void note(const char* area, const QString& fault, int index = -1) {
    // Later faults are dropped, so the text stays that of the first. An empty fault, such as a
    // verdict that passed, notes nothing.
    if (found() || fault.isEmpty()) return;
    text_ = QString::fromUtf8(area);
    // With the default index -1 no number is added; block 0 still gets " 0".
    if (index >= 0) text_ += QLatin1Char(' ') + QString::number(index);
    text_ += QStringLiteral(", ") + fault;
  }

 private:
  QString text_;
};

// Passed where a setter takes the instrument, so each setter only checks its values and returns
// its status.
constexpr int C = NV4817_CHECK_ONLY;

void judge_measurement(const measurement_configuration_record& m, Faults& f) {
  const char* area = "Messeinstellungen";
  f.note(area, verdict(nv4817_set_config_meas(C, m.average_type, m.average_count, m.inductive, m.continuous,
                                              m.voltage_limit, m.sequence, m.speed),
                       {{-2, "Mittelungsart", double(m.average_type)},
                        {-3, "Anzahl Mittelungen", double(m.average_count)},
                        {-4, "induktive Last", double(m.inductive)},
                        {-5, "Dauermessung", double(m.continuous)},
                        {-6, "Spannungsbegrenzung", double(m.voltage_limit)},
                        {-7, "Messablauf", double(m.sequence)},
                        {-8, "Messgeschwindigkeit", double(m.speed)}}));
  f.note(area, verdict(nv4817_set_config_range(C, m.range), {{-2, "Messbereich", double(m.range)}}));
  const int automatic = nv4817_set_config_auto_range(C, m.auto_range_low, m.auto_range_high);
  // Status -4 concerns the pair together and is noted with both ends. verdict then finds a fault
  // already noted, or names one end for -2 or -3.
  if (automatic == -4)
    f.note(area, QString::fromUtf8("automatische Messbereiche %1 bis %2").arg(m.auto_range_low).arg(m.auto_range_high));
  f.note(area, verdict(automatic, {{-2, "automatische Messbereiche von", double(m.auto_range_low)},
                                   {-3, "automatische Messbereiche bis", double(m.auto_range_high)}}));
  f.note(area, verdict(nv4817_set_config_display_mode(C, m.display_mode, m.reference_value, m.resolution),
                       {{-2, "Anzeige", double(m.display_mode)}, {-3, "Auflösung", double(m.resolution)}}));
  // The driver sends any reference value; one that is no number is no setting.
  if (!std::isfinite(m.reference_value)) f.note(area, QStringLiteral("Referenzwert ") + shown(m.reference_value));
}

void judge_logger_block(const datalog_record& d, int b, Faults& f) {
  const char* area = "Datenlogger-Block";
  // The block number reaches the text through note's index: "Datenlogger-Block 3, Größe …".
  f.note(area, verdict(nv4817_set_datalogger_block_size(C, b, d.block_size[b]), {{-3, "Größe", double(d.block_size[b])}}), b);
  if (!terminated(d.block_name[b])) {
    f.note(area, unterminated(QStringLiteral("Name")), b);
  } else {
    TextCopy name(d.block_name[b]);
    // Any nonzero status from the name check is reported as too long, since the terminator was
    // tested just before.
    if (nv4817_set_datalogger_name(C, b, name.text) != 0) f.note(area, too_long(QStringLiteral("Name")), b);
  }
  f.note(area,
         verdict(nv4817_set_datalogger_filter(C, b, d.filter[b], d.every_nth[b], d.interval_hours[b],
                                              d.interval_minutes[b], d.interval_seconds[b], d.delta[b]),
                 {{-3, "Filter", double(d.filter[b])},
                  {-4, "jeder n-te Wert", double(d.every_nth[b])},
                  {-7, "Intervall Stunden", double(d.interval_hours[b])},
                  {-8, "Intervall Minuten", double(d.interval_minutes[b])},
                  {-9, "Intervall Sekunden", double(d.interval_seconds[b])},
                  {-10, "Delta", d.delta[b]}}),
         b);
}

void judge_logger(const datalog_record& d, Faults& f) {
  const char* area = "Datenlogger";
  f.note(area, verdict(nv4817_set_datalogger_state(C, d.state), {{-2, "Zustand", double(d.state)}}));
  // Stops at the first faulty block; notes from later blocks would be dropped anyway.
  for (int b = 0; b < LOGGER_BLOCKS && !f.found(); ++b) judge_logger_block(d, b, f);
  char no_name[1] = "";
  f.note(area, verdict(nv4817_set_active_datalogger_block(C, 0, d.active_block, no_name),
                       {{-3, "aktiver Block", double(d.active_block)}}));
  // The blocks share one logger memory; what is left of it is shown.
  long long given = 0;
  // Summed in long long, so several large int32 sizes cannot overflow the total.
  for (int b = 0; b < LOGGER_BLOCKS; ++b) given += d.block_size[b];
  if (given > NV4817_LOGGER_MEMORY)
    f.note(area, QString::fromUtf8("Blockgrößen zusammen %1, mehr als der größte Speicher (%2)")
                     .arg(given)
                     .arg(NV4817_LOGGER_MEMORY));
  // Free memory may not be negative, and together with the blocks it may not exceed the logger
  // memory.
  if (d.free_memory < 0 || given + d.free_memory > NV4817_LOGGER_MEMORY)
    f.note(area, QString::fromUtf8("freier Speicher %1").arg(d.free_memory));
  // These texts are only shown, so only their terminator is judged.
  if (!terminated(d.size_text)) f.note(area, unterminated(QString::fromUtf8("Größe und Anzahl")));
  if (!terminated(d.stat_minimum)) f.note(area, unterminated(QStringLiteral("Statistik Minimum")));
  if (!terminated(d.stat_maximum)) f.note(area, unterminated(QStringLiteral("Statistik Maximum")));
  if (!terminated(d.stat_average)) f.note(area, unterminated(QStringLiteral("Statistik Mittelwert")));
  if (!terminated(d.stat_deviation)) f.note(area, unterminated(QStringLiteral("Statistik Std.Abweichung")));
}

void judge_envelope(const env_record& e, Faults& f) {
  const char* area = "Hüllkurve";
  f.note(area, verdict(nv4817_set_envelope_state(C, e.state), {{-2, "Zustand", double(e.state)}}));
  if (!terminated(e.report_field1)) f.note(area, unterminated(QStringLiteral("Bericht, erstes Feld")));
  if (!terminated(e.report_field2)) f.note(area, unterminated(QStringLiteral("Bericht, zweites Feld")));
  if (!terminated(e.report_field3)) f.note(area, unterminated(QStringLiteral("Bericht, drittes Feld")));
}

void judge_comparator(const compare_record& c, Faults& f) {
  const char* area = "Komparator";
  f.note(area, verdict(nv4817_set_config_comparator_mode(C, c.state, c.relative, c.fault_mode),
                       {{-2, "Zustand", double(c.state)},
                        {-3, "relative Grenzen", double(c.relative)},
                        {-4, "Fehlerverhalten", double(c.fault_mode)}}));
  // Only 2 and 4 limits exist; any other count ends the comparator's judgement here, because the
  // range of used limits below depends on it.
  if (c.limit_count != 2 && c.limit_count != 4) {
    f.note(area, QStringLiteral("Anzahl Grenzwerte %1").arg(c.limit_count));
    return;
  }
  // limit[1] and limit[2] are used in both modes, the outer two with 4 only.
  const int first = c.limit_count == 4 ? 0 : 1;
  // With a count of 2, i runs from 1 to 2, and the text names them "Grenzwert 2" and "Grenzwert
  // 3".
  const int last = c.limit_count == 4 ? 3 : 2;
  for (int i = first; i <= last; ++i)
    if (!std::isfinite(c.limit[i])) f.note(area, QStringLiteral("Grenzwert %1: %2").arg(i + 1).arg(shown(c.limit[i])));
  if (!limits_in_order(c)) {
    QStringList values;
    // Lists the same used limits in index order, so the operator sees the values whose order
    // failed.
    for (int i = first; i <= last; ++i) values << shown(c.limit[i]);
    f.note(area, QStringLiteral("Grenzwerte nicht absteigend: %1").arg(values.join(QStringLiteral(", "))));
  }
  // All four limit texts are judged, whatever the count.
  for (int i = 0; i < 4; ++i)
    if (!terminated(c.limit_text[i])) f.note(area, unterminated(QString::fromUtf8("Grenzwerttext %1").arg(i + 1)));
}

void judge_printer(const print_record& p, Faults& f) {
  const char* area = "Drucker";
  if (!terminated(p.label_text)) {
    f.note(area, unterminated(QStringLiteral("Beschriftung")));
    // Without a terminator the label cannot be copied for the driver, so the printer call is not
    // made.
    return;
  }
  TextCopy label(p.label_text);
  const int status = nv4817_set_config_printer_mode(C, p.item_temperature, p.item_number, p.item_label, p.item_time,
                                                    p.item_date, p.header_interval, label.text, p.interval_hours,
                                                    p.interval_minutes, p.interval_seconds);
  // -8 belongs to the label and has no entry in the list, so it is noted as too long before
  // verdict could name it only by number.
  if (status == -8) f.note(area, too_long(QStringLiteral("Beschriftung")));
  f.note(area, verdict(status, {{-2, "Temperatur drucken", double(p.item_temperature)},
                                {-3, "Nummer drucken", double(p.item_number)},
                                {-4, "Beschriftung drucken", double(p.item_label)},
                                {-5, "Uhrzeit drucken", double(p.item_time)},
                                {-6, "Datum drucken", double(p.item_date)},
                                {-7, "Kopfzeile alle n Zeilen", double(p.header_interval)},
                                {-9, "Intervall Stunden", double(p.interval_hours)},
                                {-10, "Intervall Minuten", double(p.interval_minutes)},
                                {-11, "Intervall Sekunden", double(p.interval_seconds)}}));
}

// `scale` points at four doubles: two input values, then two temperatures, in the driver's
// parameter order.
void judge_scale(const char* area, int input, const double* scale, Faults& f) {
  f.note(area, verdict(nv4817_set_config_scale_ui_input(C, input, scale[0], scale[1], scale[2], scale[3]),
                       {{-3, "Eingangswert 1", scale[0]},
                        {-4, "Eingangswert 2", scale[1]},
                        {-5, "Temperatur 1", scale[2]},
                        {-6, "Temperatur 2", scale[3]}}));
}

void judge_temperature(const tempconf_record& t, Faults& f) {
  const char* area = "Temperaturkompensation";
  // Takes the source as a parameter, so the same record values can be judged as if another source
  // were chosen.
  const auto compensation = [&](int sensor) {
    return verdict(nv4817_set_config_temp_compensation(C, t.state, sensor, t.reference_temperature,
                                                       t.manual_temperature),
                   {{-2, "Zustand", double(t.state)},
                    {-3, "Temperaturquelle", double(t.sensor)},
                    {-4, "Bezugstemperatur", t.reference_temperature},
                    {-5, "manuelle Temperatur", t.manual_temperature}});
  };
  // The record's own source is judged first, so a bad source is named before the manual
  // temperature.
  f.note(area, compensation(t.sensor));
  // The manual temperature is shown whatever the source: judged as if sent.
  f.note(area, compensation(0));
  // The PT100 scale is not passed to a driver check here; only that each value is a number is
  // judged.
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(t.pt100_scale[i]))
      f.note(area, QStringLiteral("PT100-Skalierung %1: %2").arg(i + 1).arg(shown(t.pt100_scale[i])));
  // Input 0 is the voltage input and 1 the current input, the same numbers the transfer uses.
  judge_scale("Temperaturkompensation, Spannungseingang", 0, t.voltage_scale, f);
  judge_scale("Temperaturkompensation, Stromeingang", 1, t.current_scale, f);
  f.note(area, verdict(nv4817_set_active_temp_coefficient(C, t.active_coefficient),
                       {{-2, "gewählter Koeffizient", double(t.active_coefficient)}}));
}

void judge_memory_labels(const memory_record& m, Faults& f) {
  const char* area = "Name von Gerätespeicher";
  // Stops at the first faulty label, as later notes would be dropped.
  for (int n = 0; n < MEMORY_COUNT && !f.found(); ++n) {
    if (!terminated(m.label[n])) {
      // The area already names the field, so the fault text carries only what is wrong.
      f.note(area, QStringLiteral("nicht abgeschlossen"), n);
      continue;
    }
    TextCopy label(m.label[n]);
    if (nv4817_set_config_memory_label(C, n, label.text) != 0)
      f.note(area, QString::fromUtf8("länger als %1 Zeichen").arg(NV4817_LABEL_MAX), n);
  }
}

// The nineteen flags in record order, with the meter's names for them.
void judge_access(const access_record& a, Faults& f) {
  constexpr int kFlags = 19;
  // Holds the values in record order, so names[i] belongs to flags[i].
  const int flags[kFlags] = {a.meas, a.expr, a.lim_conf, a.lim_eval, a.prin, a.comp, a.comm, a.mem, a.scal, a.dat,
                             a.env_eval, a.env_conf, a.cont, a.stat, a.reg, a.date, a.fast, a.cal, a.manr};
  static const char* const names[kFlags] = {
      "acc:meas", "acc:expr",     "acc:lim:conf", "acc:lim:eval", "acc:prin", "acc:comp", "acc:comm",
      "acc:mem",  "acc:scal",     "acc:dat",      "acc:env:eval", "acc:env:conf", "acc:cont", "acc:stat",
      "acc:reg",  "acc:date",     "acc:fast",     "acc:cal",      "acc:manr"};
  // In the driver's parameter order.
  const auto check = [](const int (&v)[kFlags]) {
    return nv4817_set_config_device_access(C, v[0], v[1], v[4], v[5], v[12], v[7], v[6], v[13], v[14], v[8], v[9],
                                           v[17], v[15], v[16], v[2], v[3], v[11], v[10], v[18]);
  };
  const int status = check(flags);
  if (status == 0) return;
  // The driver tests its flags in an order of its own: the flag that fails
  // alone with the same status is the one it named.
  for (int i = 0; i < kFlags; ++i) {
    // Keeps only flag i and zeroes the others. For example, if acc:prin (index 4) alone gives the
    // same status, the text reads "Tastensperren, acc:prin" followed by its value. When no single
    // flag gives the status, nothing is noted.
    int alone[kFlags] = {};
    alone[i] = flags[i];
    if (check(alone) == status) {
      f.note("Tastensperren", QString::fromUtf8("%1 %2").arg(QString::fromUtf8(names[i])).arg(flags[i]));
      return;
    }
  }
}

}  // namespace

QString record_set_fault(const char* image) {
  // The records are copies; the image is only read.
  const Judged j = unpack(image);
  Faults f;
  // In file order; the first fault is the one told.
  judge_measurement(j.meas, f);
  // Each later area is skipped once a fault is found, because its notes would be dropped.
  if (!f.found()) judge_logger(j.log, f);
  if (!f.found()) judge_envelope(j.env, f);
  if (!f.found()) judge_comparator(j.comp, f);
  if (!f.found()) judge_printer(j.print, f);
  if (!f.found()) judge_temperature(j.temp, f);
  if (!f.found()) judge_memory_labels(j.mem, f);
  if (!f.found()) judge_access(j.acc, f);
  return f.text();
}

QString backup_fault(const char* image) {
  for (int n = 0; n < BACKUP_MEMORIES; ++n) {
    // Sets lie back to back, so memory 5 starts at 5 * RECORD_SET_SIZE. The size_t cast keeps that
    // product out of int.
    const QString fault = record_set_fault(image + static_cast<std::size_t>(n) * RECORD_SET_SIZE);
    // Memories are numbered from 0, and the first faulty one is the one told.
    if (!fault.isEmpty()) return QString::fromUtf8("Gerätespeicher %1, %2").arg(n).arg(fault);
  }
  return {};
}

void report_damaged_file(const QString& path, const QString& fault) {
  // arg(path, fault) fills both places in one pass, so a % in the path is not read as a place
  // marker.
  ui::message_popup(QStringLiteral("Fehler-Meldung :"), QString::fromUtf8("%1 ist beschädigt: %2").arg(path, fault));
}
