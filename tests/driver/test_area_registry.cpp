// The table of operations for the command-line tool: entries call through
// to the right operation with their arguments in order, and every
// operation it lists tests its session handle first where it should.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "NV4817_registry.h"
#include "area_fixture.h"

namespace {

using Messages = std::vector<std::string>;

class Registry : public area_test::AreaTest {
 protected:
  // Looks an operation up by name. A miss is recorded as a non-fatal failure naming the operation,
  // and a static empty entry is returned instead of a null pointer, so its empty parameter list
  // lets a following size assertion end the test.
  const nv4817_operation& op(const char* name) {
    const nv4817_operation* found = nv4817_find_operation(name);
    EXPECT_NE(found, nullptr) << name;
    // Static, so the reference handed back stays valid after op returns.
    static const nv4817_operation none{"", {}, nullptr};
    return found ? *found : none;
  }
};

// Each entry is checked through its parameter list and then a call through invoke: for the auto
// range, the integers 2 and 6 must reach the meter in that order, as the low and then the upper
// range message.
TEST_P(Registry, EntriesCallThroughWithTheirArgumentsInOrder) {
  const nv4817_operation& range = op("nv4817_set_config_auto_range");
  ASSERT_EQ(range.params.size(), 2u);
  EXPECT_STREQ(range.params[0].name, "auto_range_low");
  EXPECT_EQ(range.params[0].kind, nv4817_kind::integer);
  nv4817_arg args[2];
  args[0].i = 2;
  args[1].i = 6;
  EXPECT_EQ(range.invoke(h, args), 0);
  EXPECT_EQ(sent(), (Messages{":SENSE:FRES:RANG:LOW 2OHM", ":SENSE:FRES:RANG:UPP 20KOHM"}));

  const nv4817_operation& name = op("nv4817_set_datalogger_name");
  ASSERT_EQ(name.params.size(), 2u);
  EXPECT_EQ(name.params[1].kind, nv4817_kind::text_in);
  nv4817_arg name_args[2];
  name_args[0].i = 3;
  // The text is the second parameter but comes first in the message, and its space comes out as an
  // underscore, as the expected message shows.
  std::strcpy(name_args[1].text, "A B");
  // Drops the two range messages so that only this call's output is compared.
  clear_sent();
  EXPECT_EQ(name.invoke(h, name_args), 0);
  EXPECT_EQ(sent(), Messages{"DAT:STATE:DEF A_B,3"});

  // Answers are scripted before the call; the text 1.5KOHM must arrive as 1500.0 in the first
  // output slot.
  answer("CALC:LIM:LOW?", {"1.5KOHM"});
  answer("CALC:LIM:UPP?", {"2.5KOHM"});
  const nv4817_operation& limits = op("nv4817_get_config_2_limit_comparator");
  nv4817_arg out[2];
  EXPECT_EQ(limits.params[1].kind, nv4817_kind::real_out);
  EXPECT_EQ(limits.invoke(h, out), 0);
  EXPECT_DOUBLE_EQ(out[0].d, 1500.0);
  EXPECT_DOUBLE_EQ(out[1].d, 2500.0);

  // From the answer A,B,C, the third output, a text buffer of NV4817_REPORT_SIZE, must hold only
  // the third field.
  answer("SENS:ENV:REP:DATA?", {"A,B,C"});
  const nv4817_operation& report = op("nv4817_envelope_read_report");
  ASSERT_EQ(report.params.size(), 3u);
  EXPECT_EQ(report.params[2].kind, nv4817_kind::text_out);
  EXPECT_EQ(report.params[2].size, NV4817_REPORT_SIZE);
  nv4817_arg texts[3];
  EXPECT_EQ(report.invoke(h, texts), 0);
  EXPECT_STREQ(texts[2].text, "C");

  // An unknown name yields null rather than an empty entry.
  EXPECT_EQ(nv4817_find_operation("nv4817_no_such_thing"), nullptr);
}

TEST_P(Registry, EveryListedOperationRefusesABadHandleBeforeAnythingElse) {
  // These take any handle and fail in the transport instead.
  const std::set<std::string> exempt = {"nv4817_send_scpi", "nv4817_receive_scpi", "nv4817_spoll",
                                        "nv4817_get_cal_status"};
  std::set<std::string> names;
  for (const nv4817_operation& o : nv4817_operations()) {
    // insert reports false for a name already seen, so a duplicate entry fails here.
    EXPECT_TRUE(names.insert(o.name).second) << "listed twice: " << o.name;
    for (const nv4817_param& p : o.params) {
      if (p.kind == nv4817_kind::text_out) {
        // Every text output buffer must have a size from 1 up to NV4817_BUFFER_SIZE.
        EXPECT_TRUE(p.size > 0 && p.size <= NV4817_BUFFER_SIZE) << o.name << " " << p.name;
      }
    }
    // One value-initialised argument for each parameter.
    std::vector<nv4817_arg> args(o.params.size());
    if (exempt.count(o.name)) {
      // Exempt operations only have to return something other than -1 for handle 11.
      EXPECT_NE(o.invoke(11, args.data()), -1) << o.name;
      continue;
    }
    // Both 0 and 11 must be refused with -1, must leave last_status at -1 and must send nothing.
    for (int id : {0, 11}) {
      clear_sent();
      EXPECT_EQ(o.invoke(id, args.data()), -1) << o.name;
      EXPECT_EQ(last_status, -1) << o.name;
      EXPECT_TRUE(sent().empty()) << o.name;
    }
  }
}

// Only the GPIB transport is listed; transport_name gives the instance its name.
INSTANTIATE_TEST_SUITE_P(Gpib, Registry, ::testing::Values(NV4817_GPIB), area_test::transport_name);

}  // namespace
