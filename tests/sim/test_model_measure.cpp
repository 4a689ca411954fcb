// The measuring side of the meter model in-process: readings and their
// texts, ranging, status bits, comparator, envelope, temperature and
// calibration, and the refusal of bad values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <thread>

#include "Meter.h"
#include "WaitUntil.h"

namespace {

using namespace std::chrono_literals;
using tsim::Meter;

// Sends the query with its LF and returns the answer, or a marker when there is none, so a missing
// answer fails as a mismatch.
std::string ask(Meter& m, std::string_view query) {
  const tsim::Reply r = m.execute(std::string(query) + "\n");
  return r.has_answer ? r.answer : "<no answer>";
}

// The command must be accepted; otherwise the failure shows the error queue's head. ASSERT_TRUE
// ends only this helper, not the calling test, though the failure is still recorded.
void send(Meter& m, std::string_view command) {
  const tsim::Reply r = m.execute(std::string(command) + "\n");
  ASSERT_TRUE(r.accepted) << command << ": " << ask(m, "SYST:ERR?");
}

// Waits (bounded) until every bit of `set` is set and every bit of `clear` clear.
bool wait_for(Meter& m, uint16_t set, uint16_t clear = 0) {
  // Reads the operation condition once per check, so both tests see the same snapshot. Default
  // clear = 0 checks only set bits.
  return testwait::poll_until(
      [&] {
        const uint16_t c = m.operation_condition();
        return (c & set) == set && (c & clear) == 0;
      },
      1ms);
}

// One single measurement to its end; the answer to "FE?".
std::string measure_once(Meter& m) {
  // Forces single mode, so the end of the measurement is new-value bit 256 set with measuring bit
  // 16 clear. Only then is the value fetched, which also clears 256 for the next call.
  m.execute("init:cont off\n");
  m.execute("IN\n");
  EXPECT_TRUE(wait_for(m, 256, 16)) << "no reading";
  return ask(m, "FE?");
}

// Ohms of a reading text in the meter's unit words.
double ohms_of(const std::string& text) {
  // atof reads the leading number. MOHM is divided and KOHM multiplied by 1000, so "150.5000MOHM"
  // gives 0.1505. Texts such as ">>>" or class labels yield 0.
  const double v = std::atof(text.c_str());
  if (text.find("MOHM") != std::string::npos) return v / 1000.0;
  if (text.find("KOHM") != std::string::npos) return v * 1000.0;
  return v;
}

// Copies the measure settings under with_state, so a test can compare them before and after a
// refused command with ==.
tsim::MeasureSettings settings_of(Meter& m) {
  tsim::MeasureSettings s;
  m.with_state([&](tsim::MeterState& state) { s = state.settings.measure; });
  return s;
}

class FastMeter : public ::testing::Test {
 protected:
  // A 1 ms interval makes each measure_once finish almost at once.
  void SetUp() override { meter.set_reading_interval(1ms); }
  Meter meter;
};

// ---- readings: unit, digits and ranging ----

struct UnitCase {
  const char* range_command;  // empty: automatic ranging over all ranges
  double ohms;
  const char* pattern;  // the reading text
  const char* range;    // as "SENSE:FRES:RANG?" names it
};

class ReadingUnit : public ::testing::TestWithParam<UnitCase> {};

// For example, 0.1505 ohm on the 200MOHM range must read "150.5000MOHM", within 0.1%, with the
// range query naming 200MOHM.
TEST_P(ReadingUnit, IsWrittenInTheScaleOfTheRangeInUse) {
  const UnitCase& c = GetParam();
  Meter m;
  m.set_reading_interval(1ms);
  m.set_resistance(c.ohms);
  if (*c.range_command) send(m, c.range_command);
  const std::string text = measure_once(m);
  EXPECT_TRUE(std::regex_match(text, std::regex(c.pattern))) << text;
  EXPECT_NEAR(ohms_of(text), c.ohms, c.ohms * 1e-3) << text;
  EXPECT_EQ(ask(m, "SENSE:FRES:RANG?"), c.range);
}

// In these cases the 2 ranges show six decimals, the 20 ranges five and the 200 ranges four. A
// resolution of 0.00005 adds a fifth on 200OHM. Auto keeps 199 on 200OHM and moves 201 to 2KOHM. A
// lower limit of 200OHM forces 0.15 onto that range.
INSTANTIATE_TEST_SUITE_P(
    Ranges, ReadingUnit,
    ::testing::Values(
        UnitCase{":SENSE:FRES:RANG:MAN 200MOHM", 0.1505, R"(\d{3}\.\d{4}MOHM)", "200MOHM"},
        UnitCase{":SENSE:FRES:RANG:MAN 2OHM", 1.5, R"(\d\.\d{6}OHM)", "2OHM"},
        UnitCase{":SENSE:FRES:RANG:MAN 20OHM", 12.5, R"(\d{2}\.\d{5}OHM)", "20OHM"},
        UnitCase{":SENSE:FRES:RANG:MAN 200OHM", 150.0, R"(\d{3}\.\d{4}OHM)", "200OHM"},
        UnitCase{":SENSE:FRES:RANG:MAN 2KOHM", 1500.0, R"(\d\.\d{6}KOHM)", "2KOHM"},
        UnitCase{":SENSE:FRES:RANG:MAN 20KOHM", 15000.0, R"(\d{2}\.\d{5}KOHM)", "20KOHM"},
        UnitCase{":SENSE:FRES:RANG:MAN 200KOHM", 150000.0, R"(\d{3}\.\d{4}KOHM)", "200KOHM"},
        UnitCase{"sens:fres:res 0.00005", 150.0, R"(\d{3}\.\d{5}OHM)", "200OHM"},
        // Automatic ranging picks the smallest range that holds the value.
        UnitCase{"", 0.15, R"(\d{3}\.\d{4}MOHM)", "200MOHM"},
        UnitCase{"", 0.25, R"(\d\.\d{6}OHM)", "2OHM"},
        UnitCase{"", 199.0, R"(\d{3}\.\d{4}OHM)", "200OHM"},
        UnitCase{"", 201.0, R"(\d\.\d{6}KOHM)", "2KOHM"},
        UnitCase{":SENSE:FRES:RANG:LOW 200OHM", 0.15, R"(0\.\d{4}OHM)", "200OHM"}));

// 25 ohm on a fixed 20OHM range reads ">>>". It sets questionable 512 with FRES event 8, which the
// enables turn into summary 8 plus request 64.
TEST_F(FastMeter, AboveFullScaleReadsOverRangeWithTheFresBitAndAServiceRequest) {
  send(meter, "STAT:OPER:ENAB 256");
  send(meter, "STAT:QUES:ENAB 528");
  send(meter, "*SRE 136");
  send(meter, "SENSE:FRES:RANG:AUTO OFF");
  send(meter, ":SENSE:FRES:RANG:MAN 20OHM");
  meter.set_resistance(25.0);
  EXPECT_EQ(measure_once(meter), ">>>");
  EXPECT_EQ(meter.serial_poll() & 72, 72);  // service, questionable summary
  EXPECT_EQ(ask(meter, ":STAT:QUES?"), "512");
  EXPECT_EQ(ask(meter, ":STAT:QUES:FRES?"), "8");

  // Automatic ranging runs out of ranges at its upper limit.
  send(meter, ":SENSE:FRES:RANG:AUTO ON");
  send(meter, ":SENSE:FRES:RANG:UPP 2KOHM");
  meter.set_resistance(2500.0);
  EXPECT_EQ(measure_once(meter), ">>>");
  EXPECT_EQ(ask(meter, ":STAT:QUES:FRES?"), "8");
  // A value within the upper limit reads normally. The "8" read before cleared the FRES event, and
  // no new one is set.
  meter.set_resistance(1500.0);
  EXPECT_NE(measure_once(meter), ">>>");
  EXPECT_EQ(ask(meter, ":STAT:QUES:FRES?"), "0");
}

// ---- single and continuous measurement ----

TEST_F(FastMeter, SingleMeasurementTakesOneReadingAndEnds) {
  // Single mode ends with 256 set and 16 clear. After many more intervals, the reading count is
  // still 1 and the fetch clears the condition to 0.
  send(meter, "init:cont off");
  send(meter, "IN");
  ASSERT_TRUE(wait_for(meter, 256, 16));
  // Many intervals: still one reading. The meter makes its readings from
  // its clock, so a sleep is the time that passes and cannot be too short.
  std::this_thread::sleep_for(20ms);
  EXPECT_NE(meter.dump().find("\nreadings=1\n"), std::string::npos);
  EXPECT_EQ(ask(meter, "S:O:C?"), "256");
  ask(meter, "FE?");
  EXPECT_EQ(ask(meter, "S:O:C?"), "0");
}

// Each fetch clears 256, so every loop pass needs a fresh value, while 16 stays set until AB.
TEST_F(FastMeter, ContinuousMeasurementGoesOnUntilAbort) {
  send(meter, "init:cont on");
  send(meter, "IN");
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(wait_for(meter, 256 | 16));
    ask(meter, "FE?");
  }
  EXPECT_EQ(std::stoi(ask(meter, "S:O:C?")) & 16, 16);
  send(meter, "AB");
  EXPECT_EQ(std::stoi(ask(meter, "S:O:C?")) & 16, 0);
}

// Moving average keeps the base interval of each speed: min 20, med 100, max 400 and stan 200.
// Repeating average with a count of 5 multiplies it, so med gives 5 × 100 = 500.
TEST(MeterTiming, IntegrationTimeAndRepeatingAverageSetTheReadingInterval) {
  struct Row {
    const char* speed;
    const char* average;
    const char* interval;
  };
  for (const Row& r : {Row{"min", "MOV", "20"}, Row{"med", "MOV", "100"}, Row{"max", "MOV", "400"},
                       Row{"stan", "MOV", "200"}, Row{"med", "REP", "500"}}) {
    SCOPED_TRACE(r.speed);
    Meter m;
    send(m, std::string("sens:fres:nplc ") + r.speed);
    send(m, std::string("SENSE:AVER:TCON ") + r.average);
    send(m, "sens:aver:coun 5");
    EXPECT_NE(m.dump().find(std::string("\nreading_interval_ms=") + r.interval + "\n"),
              std::string::npos);
  }
}

// Logging is set to block 0 and switched on. Readings fall due from the meter's clock even with no
// fetch, so more than one is counted. The logger's count for block 0 equals the dump's count.
TEST_F(FastMeter, EveryReadingReachesTheLoggerAlsoWhenNobodyLooked) {
  send(meter, "DAT:SIZE 0,1000");
  send(meter, "DAT:SEL:BLOCK 0");
  send(meter, "DAT:STAT 1");
  send(meter, "IN");
  ASSERT_TRUE(wait_for(meter, 256));
  // Readings fall due untouched: from the meter's clock, so a sleep cannot
  // be too short however busy the machine is.
  std::this_thread::sleep_for(20ms);
  send(meter, "AB");
  const std::string dump = meter.dump();
  std::smatch readings;
  ASSERT_TRUE(std::regex_search(dump, readings, std::regex(R"(\nreadings=(\d+)\n)")));
  EXPECT_GT(std::stol(readings[1]), 1);
  EXPECT_EQ(ask(meter, "DAT:COUNT? 0"), readings[1].str());
}

// ---- display modes ----

TEST_F(FastMeter, DeltaReadingIsTheSignedDifferenceToTheReference) {
  // The default resistance near 100 minus the reference 98.5 gives +1.5, written with its sign. A
  // reference of 101.25 gives -1.25.
  send(meter, "calc:math:expr DELT");
  send(meter, "sens:fres:ref  98.5");
  const std::string text = measure_once(meter);
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\+1\.\d{4}OHM)"))) << text;
  EXPECT_NEAR(ohms_of(text), 1.5, 0.01);
  send(meter, "sens:fres:ref  101.25");
  EXPECT_NEAR(ohms_of(measure_once(meter)), -1.25, 0.01);
}

// ---- comparator ----

struct ClassCase {
  std::vector<const char*> setup;
  double ohms;
  const char* label;  // the LIMIT reading
};

class ComparatorClass : public ::testing::TestWithParam<ClassCase> {};

// With the LIM display, the fetched text is the class name instead of a value.
TEST_P(ComparatorClass, LimitReadingNamesTheClass) {
  Meter m;
  m.set_reading_interval(1ms);
  send(m, "CALC:LIM:STAT 1");
  send(m, "calc:math:expr LIM");
  for (const char* command : GetParam().setup) send(m, command);
  m.set_resistance(GetParam().ohms);
  EXPECT_EQ(measure_once(m), GetParam().label);
}

// Two classes split at 99 and 101: below is LOW, above is HIGH, and between is PASS.
const std::vector<const char*> kTwo = {"CALC:LIM:COUN 2", "CALC:LIM:LOW 99", "CALC:LIM:UPP 101"};
// Four limits give five classes. Against 90, 99, 101 and 110, the values 85, 95, 100, 105 and 120
// fall into LOWLOW, LOW, PASS, HIGH and HIGHHIGH.
const std::vector<const char*> kFour = {"CALC:LIM:COUN 4", "CALC:LIM:GW1 90", "CALC:LIM:GW2 99",
                                        "CALC:LIM:GW3 101", "CALC:LIM:GW4 110"};
// The limits apply to the deviation from reference 100. Thus 100.2 (+0.2) passes, 99.3 (-0.7) is
// LOW and 101.0 (+1.0) is HIGH.
const std::vector<const char*> kRelative = {"CALC:LIM:COUN 2", "CALC:LIM:REL 1",
                                            "sens:fres:ref  100", "CALC:LIM:LOW -0.5",
                                            "CALC:LIM:UPP 0.5"};

INSTANTIATE_TEST_SUITE_P(
    Limits, ComparatorClass,
    ::testing::Values(ClassCase{kTwo, 98.5, "LOW"}, ClassCase{kTwo, 100.0, "PASS"},
                      ClassCase{kTwo, 101.5, "HIGH"}, ClassCase{kFour, 85.0, "LOWLOW"},
                      ClassCase{kFour, 95.0, "LOW"}, ClassCase{kFour, 100.0, "PASS"},
                      ClassCase{kFour, 105.0, "HIGH"}, ClassCase{kFour, 120.0, "HIGHHIGH"},
                      ClassCase{kRelative, 100.2, "PASS"}, ClassCase{kRelative, 99.3, "LOW"},
                      ClassCase{kRelative, 101.0, "HIGH"}));

// 98 counts as LOW, 100 and 100.1 as PASS, and 102 as HIGH, giving the 1, 2, 1 report.
TEST_F(FastMeter, ClassCountersReportEveryReadingAndClear) {
  for (const char* c : kTwo) send(meter, c);
  send(meter, "CALC:LIM:STAT 1");
  for (double ohms : {98.0, 100.0, 100.1, 102.0}) {
    meter.set_resistance(ohms);
    measure_once(meter);
  }
  EXPECT_EQ(ask(meter, "CALC:LIM:REP?"), "LOW 1,PASS 2,HIGH 1");

  // An over-range reading is a fault: only the "upp" fault mode counts it, as too high.
  send(meter, "SENSE:FRES:RANG:AUTO OFF");
  send(meter, ":SENSE:FRES:RANG:MAN 20OHM");
  measure_once(meter);
  EXPECT_EQ(ask(meter, "CALC:LIM:REP?"), "LOW 1,PASS 2,HIGH 1");
  // In "upp" mode the same over-range reading is now counted as HIGH.
  send(meter, "calc:lim:faul upp");
  measure_once(meter);
  EXPECT_EQ(ask(meter, "CALC:LIM:REP?"), "LOW 1,PASS 2,HIGH 2");

  // Clearing zeroes the counters. Four limits report five classes.
  send(meter, "CALC:LIM:CLE");
  EXPECT_EQ(ask(meter, "CALC:LIM:REP?"), "LOW 0,PASS 0,HIGH 0");
  send(meter, "CALC:LIM:COUN 4");
  EXPECT_EQ(ask(meter, "CALC:LIM:REP?"), "LOWLOW 0,LOW 0,PASS 0,HIGH 0,HIGHHIGH 0");

  // Switched off, the comparator counts nothing.
  send(meter, "CALC:LIM:STAT 0");
  // Auto ranging is restored, so this reading is valid and only the switched-off comparator can
  // explain the zero counts.
  send(meter, ":SENSE:FRES:RANG:AUTO ON");
  measure_once(meter);
  EXPECT_EQ(ask(meter, "CALC:LIM:REP?"), "LOWLOW 0,LOW 0,PASS 0,HIGH 0,HIGHHIGH 0");
}

struct AckCase {
  std::vector<const char*> commands;
  const char* acknowledged;
};

class LimitAcknowledge : public ::testing::TestWithParam<AckCase> {};

// For two limits, LOW must lie below UPP, and equal limits fail; GW1 is ignored. For four, GW1 to
// GW4 must rise: 1,2,3,4 is confirmed, while 1,3,2,4 and 5,2,3,4 are not.
TEST_P(LimitAcknowledge, ConfirmsOnlyConsistentLimits) {
  Meter m;
  for (const char* c : GetParam().commands) send(m, c);
  EXPECT_EQ(ask(m, "CALC:LIM:ACKNOWLEDGE?"), GetParam().acknowledged);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, LimitAcknowledge,
    ::testing::Values(
        AckCase{{"CALC:LIM:COUN 2", "CALC:LIM:LOW 10", "CALC:LIM:UPP 20"}, "1"},
        AckCase{{"CALC:LIM:COUN 2", "CALC:LIM:LOW 20", "CALC:LIM:UPP 10"}, "0"},
        AckCase{{"CALC:LIM:COUN 2", "CALC:LIM:LOW 10", "CALC:LIM:UPP 10"}, "0"},
        // The outer limits do not matter with two.
        AckCase{{"CALC:LIM:COUN 2", "CALC:LIM:GW1 500", "CALC:LIM:LOW 10", "CALC:LIM:UPP 20"},
                "1"},
        AckCase{{"CALC:LIM:COUN 4", "CALC:LIM:GW1 1", "CALC:LIM:GW2 2", "CALC:LIM:GW3 3",
                 "CALC:LIM:GW4 4"},
                "1"},
        AckCase{{"CALC:LIM:COUN 4", "CALC:LIM:GW1 1", "CALC:LIM:GW2 3", "CALC:LIM:GW3 2",
                 "CALC:LIM:GW4 4"},
                "0"},
        AckCase{{"CALC:LIM:COUN 4", "CALC:LIM:GW1 5", "CALC:LIM:GW2 2", "CALC:LIM:GW3 3",
                 "CALC:LIM:GW4 4"},
                "0"}));

// ---- envelope ----

TEST_F(FastMeter, EnvelopeReportsTheSpreadOfTheReadingsUntilCleared) {
  // The first reading falls before monitoring is on and is ignored. The three monitored values
  // give a minimum of 100.0, a maximum of 100.5 and a spread of 0.5, until SENS:ENV:CLE.
  EXPECT_EQ(ask(meter, "SENS:ENV:REP:DATA?"), "ENVELOPE CLEARED");
  measure_once(meter);  // not monitored yet
  EXPECT_EQ(ask(meter, "SENS:ENV:REP:DATA?"), "ENVELOPE CLEARED");
  send(meter, "SENS:ENV:STAT 1");
  for (double ohms : {100.0, 100.5, 100.2}) {
    meter.set_resistance(ohms);
    measure_once(meter);
  }
  const std::string report = ask(meter, "SENS:ENV:REP:DATA?");
  std::smatch f;
  ASSERT_TRUE(std::regex_match(report, f, std::regex(R"(([^,]+OHM),([^,]+OHM),([^,]+OHM))")))
      << report;
  EXPECT_NEAR(ohms_of(f[1]), 100.0, 0.02);
  EXPECT_NEAR(ohms_of(f[2]), 100.5, 0.02);
  EXPECT_NEAR(ohms_of(f[3]), 0.5, 0.04);
  send(meter, "SENS:ENV:CLE");
  EXPECT_EQ(ask(meter, "SENS:ENV:REP:DATA?"), "ENVELOPE CLEARED");
}

// ---- temperature ----

struct SourceCase {
  std::vector<const char*> setup;
  double low, high;  // where "SENS:TCOM:TEMP?" lies
};

class TemperatureSource : public ::testing::TestWithParam<SourceCase> {};

// Each source runs on a fresh meter. The manual value comes back exactly, while live sources are
// checked within a band.
TEST_P(TemperatureSource, AnswersTheScaledTemperatureOfTheSelectedSource) {
  Meter m;
  for (const char* c : GetParam().setup) send(m, c);
  const double t = std::stod(ask(m, "SENS:TCOM:TEMP?"));
  EXPECT_GE(t, GetParam().low);
  EXPECT_LE(t, GetParam().high);
}

// The live sources follow a room at about 22 degC.
INSTANTIATE_TEST_SUITE_P(
    Sources, TemperatureSource,
    ::testing::Values(SourceCase{{"sens:tcom MAN", "SENS:TCOM:TEMP 31.25"}, 31.25, 31.25},
                      SourceCase{{"sens:tcom PT100"}, 21.0, 23.0},
                      SourceCase{{"sens:tcom PT100", "SCAL:PT100 100,5,1"}, 26.0, 28.0},
                      SourceCase{{"sens:tcom UINP"}, 21.0, 23.0},
                      SourceCase{{"sens:tcom UINP", "SCAL:VOLT 0,10,100,200"}, 121.0, 123.0},
                      SourceCase{{"sens:tcom IINP"}, 21.0, 23.0},
                      SourceCase{{"sens:tcom IINP", "SCAL:CURR 4MA,20MA,0,200"}, 42.0, 46.0}));

// The coefficient 4000 is stored in slot 2 and selected. At 10 degrees above the reference, 100 /
// 1.04 matches 100 / (1 + 4000e-6 × 10).
TEST_F(FastMeter, CompensationCorrectsTheReadingToTheReferenceTemperature) {
  send(meter, "sens:tcom MAN");
  send(meter, "SENS:TCOM:TEMP 30");
  send(meter, "SENS:TCOM:TEMP:REF 20");
  send(meter, "SENS:TCOM:TCO 2,4000");
  send(meter, "SENS:TCOM:TCO:SEL 2");
  EXPECT_NEAR(ohms_of(measure_once(meter)), 100.0, 0.01);  // compensation still off
  send(meter, "SENS:TCOM:STAT 1");
  EXPECT_NEAR(ohms_of(measure_once(meter)), 100.0 / 1.04, 0.01);
  EXPECT_EQ(ask(meter, "SENS:TCOM:TCO:SEL?"), "4000");  // named by its value
}

// ---- calibration ----

TEST_F(FastMeter, CalibrationStepsNeedCalibrationModeAndKeepTheMeterBusyForAMoment) {
  // CAL:STAT ON must come first, or steps fail with -221. 5.0 is refused for the 2OHM range, while
  // 2.0 runs. The step latches operation bit 0 and clears it in the condition when done.
  EXPECT_FALSE(meter.execute("CAL:FRES 2OHM,2.0\n").accepted);
  EXPECT_EQ(ask(meter, "SYST:ERR?"), "-221,\"Settings conflict\"");
  send(meter, "CAL:STAT ON");
  EXPECT_FALSE(meter.execute("CAL:FRES 2OHM,5.0\n").accepted);  // far above the range
  send(meter, "CAL:FRES 2OHM,2.0");
  EXPECT_EQ(std::stoi(ask(meter, "STAT:OPER?")) & 1, 1);  // the step ran (bit 0 latched)
  EXPECT_TRUE(wait_for(meter, 0, 1));                     // and is done
  // The voltage steps end with HIGH chosen, so the dump shows HIGH with the two values given. The
  // PT100 entry holds the low and high points.
  for (const char* c : {"CAL:20MV:LOW", "CAL:20MV:INIT", "CAL:20MV 1.0,2.0,3.0", "CAL:VOLT:HIGH",
                        "CAL:VOLT:INIT", "CAL:VOLT 1.5,2.5", "CAL:CURR 0.01",
                        "CAL:PT100:LOW 100.0", "CAL:PT100:HIGH 138.5", "CAL:PT100"})
    send(meter, c);
  const std::string dump = meter.dump();
  EXPECT_NE(dump.find("cal_fres.2OHM=2.000000\n"), std::string::npos);
  EXPECT_NE(dump.find("cal_voltage=HIGH,1.500000,2.500000\n"), std::string::npos);
  EXPECT_NE(dump.find("cal_pt100=100.000000,138.500000\n"), std::string::npos);
  // Once calibration mode is left, calibration steps are refused again.
  send(meter, "CAL:STAT OFF");
  EXPECT_FALSE(meter.execute("CAL:PT100\n").accepted);
}

// ---- refused values ----

struct Refusal {
  const char* message;
  const char* error;
};

class MeasureRefusal : public ::testing::TestWithParam<Refusal> {};

// A refused command must queue its error and leave every measure setting equal to the fresh
// meter's.
TEST_P(MeasureRefusal, QueuesTheErrorAndChangesNoSetting) {
  Meter m;
  const tsim::MeasureSettings before = settings_of(m);
  EXPECT_FALSE(m.execute(std::string(GetParam().message) + "\n").accepted);
  EXPECT_EQ(ask(m, "SYST:ERR?"), GetParam().error);
  EXPECT_TRUE(settings_of(m) == before);
}

// An unknown word gets -224, and a bad or out-of-range number -222. "3OHM" is not a range name, so
// it gets -224. Too few values give -109.
INSTANTIATE_TEST_SUITE_P(
    Values, MeasureRefusal,
    ::testing::Values(Refusal{"SENSE:AVER:TCON FOO", "-224,\"Illegal parameter value\""},
                      Refusal{"sens:aver:coun 101", "-222,\"Data out of range\""},
                      Refusal{"init:cont maybe", "-224,\"Illegal parameter value\""},
                      Refusal{":SENSE:FRES:RANG:MAN 3OHM", "-224,\"Illegal parameter value\""},
                      Refusal{":SENSE:FRES:RANG:LOW", "-109,\"Missing parameter\""},
                      Refusal{"sens:fres:res 0.001", "-222,\"Data out of range\""},
                      Refusal{"sens:fres:ref  12x", "-222,\"Data out of range\""},
                      Refusal{"calc:math:expr VOLT", "-224,\"Illegal parameter value\""},
                      Refusal{"CALC:LIM:COUN 3", "-222,\"Data out of range\""},
                      Refusal{"CALC:LIM:GW2 abc", "-222,\"Data out of range\""},
                      Refusal{"SENS:TCOM FOO", "-224,\"Illegal parameter value\""},
                      Refusal{"SENS:TCOM:TEMP:REF 10000", "-222,\"Data out of range\""},
                      Refusal{"SENS:TCOM:TCO 11,5", "-222,\"Data out of range\""},
                      Refusal{"SENS:TCOM:TCO:SEL 0", "-222,\"Data out of range\""},
                      Refusal{"SCAL:VOLT 0,10.5,0,100", "-222,\"Data out of range\""},
                      Refusal{"SCAL:CURR 4MA,20MA,-201,100", "-222,\"Data out of range\""},
                      Refusal{"SCAL:PT100 1,2", "-109,\"Missing parameter\""}));

// A refused query queues its error but gives no answer, so ask would return "<no answer>".
TEST(MeterQueries, RefusedQueryGivesNoAnswer) {
  Meter m;
  const tsim::Reply r = m.execute("SENS:TCOM:TCO? 0\n");
  EXPECT_FALSE(r.accepted);
  EXPECT_FALSE(r.has_answer);
}

TEST(MeterDump, ShowsTheMeasuringSettingsThatArrived) {
  Meter m;
  send(m, "SENSE:FRES:RANG:AUTO OFF");
  send(m, ":SENSE:FRES:RANG:MAN 20KOHM");
  send(m, "CALC:LIM:COUN 4");
  send(m, "SENS:TCOM:TCO 10,-77");
  const std::string dump = m.dump();
  // Each key is wrapped in newlines, so one key cannot match as part of a longer one.
  for (const char* line : {"\nrange_auto=0\n", "\nrange_manual=20KOHM\n",
                           "\ncomparator_limit_count=4\n", "\ntcomp_coefficient.10=-77\n"})
    EXPECT_NE(dump.find(line), std::string::npos) << line;
}

}  // namespace
