/*
 * Most checks here run the probe program in a new process, since what a report prints depends on
 * the environment and on whether it is the first one. The captured text is split into lines, the
 * lines matching kReport are taken as reports, and the tests then compare line positions and
 * counts. The last test instead calls fail in its own process and inspects the exception.
 */
#include "runtime/failure.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace tevra {
namespace {

// Runs the probe in a fresh process and returns what it wrote to stderr.
std::string probe_stderr(const std::string& environment, int failures) {
  // env -u drops an inherited setting before the case's own assignment applies. The redirections
  // work left to right: stderr takes over the pipe, then stdout is discarded; swapped, both would
  // be discarded.
  const std::string command =
      "env -u TEVRA_BACKTRACE " + environment + " " TEVRA_FAILURE_PROBE " " +
      std::to_string(failures) + " 2>&1 >/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "(popen failed)";
  std::string output;
  char chunk[4096];
  for (size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, got);
  // EXPECT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(pclose(pipe), 0);
  return output;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The location is relative to the repository, wherever it was built.
const std::regex kReport(
    R"(tevra: internal failure: probe failure \d at tests/cpp/failure_report_probe\.cpp:\d+:\d+)");

// regex_match must cover the whole line, and the single \d limits the probe to ten failures,
// numbered 0 to 9.
bool is_report(const std::string& line) { return std::regex_match(line, kReport); }

TEST(FailureReport, FirstReportNamesTheBacktraceSetting) {
  const std::vector<std::string> lines = lines_of(probe_stderr("", 3));
  // Three reports and one hint; ASSERT stops the test before the indexing below could run past the
  // end.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(is_report(lines[0])) << lines[0];
  EXPECT_NE(lines[1].find("TEVRA_BACKTRACE=1"), std::string::npos) << lines[1];
  EXPECT_TRUE(is_report(lines[2])) << lines[2];
  EXPECT_TRUE(is_report(lines[3])) << lines[3];
  EXPECT_NE(lines[0], lines[2]);  // each report carries its own message
}

// Once the setting is in the environment, with any value, the hint is noise;
// a value other than empty or "0" adds a trace after each report.
TEST(FailureReport, SettingDropsTheHintAndTurnsTracesOn) {
  const struct {
    const char* environment;
    bool traces;
  } cases[] = {{"TEVRA_BACKTRACE=1", true},
               {"TEVRA_BACKTRACE=yes", true},
               {"TEVRA_BACKTRACE=0", false},
               {"TEVRA_BACKTRACE=", false}};
  for (const auto& c : cases) {
    const std::string output = probe_stderr(c.environment, 2);
    const std::vector<std::string> lines = lines_of(output);
    std::vector<size_t> reports, traces;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (is_report(lines[i])) reports.push_back(i);
      if (lines[i] == "tevra: stack trace:") traces.push_back(i);
      EXPECT_EQ(lines[i].find("TEVRA_BACKTRACE"), std::string::npos) << c.environment << output;
    }
    ASSERT_EQ(reports.size(), 2u) << c.environment << output;
    EXPECT_EQ(reports[0], 0u) << output;
    if (!c.traces) {
      EXPECT_EQ(lines.size(), 2u) << c.environment << output;
      continue;
    }
    ASSERT_EQ(traces.size(), 2u) << output;
    EXPECT_EQ(traces[0], reports[0] + 1) << output;
    // With the report at 0 and the trace heading at 1, the second report must be at 3 or later.
    EXPECT_LT(traces[0] + 1, reports[1]) << "the trace has frames";
    EXPECT_EQ(traces[1], reports[1] + 1) << output;
    EXPECT_GT(lines.size(), traces[1] + 1) << "the trace has frames";
  }
}

TEST(FailureReport, FailThrowsWithMessageAndLocation) {
  try {
    // The location check below counts back three lines to this call, so keep that distance when
    // editing.
    fail("broken invariant");
  } catch (const InternalFailure& failure) {
    EXPECT_EQ(failure.message, "broken invariant");
    EXPECT_EQ(failure.where.line(), __LINE__ - 3u);
    return;
  }
  ADD_FAILURE() << "fail returned";
}

}  // namespace
}  // namespace tevra
