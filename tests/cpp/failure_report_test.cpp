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
  const std::string command =
      "env -u TEVRA_BACKTRACE " + environment + " " TEVRA_FAILURE_PROBE " " +
      std::to_string(failures) + " 2>&1 >/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "(popen failed)";
  std::string output;
  char chunk[4096];
  for (size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, got);
  EXPECT_EQ(pclose(pipe), 0);
  return output;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(FailureReport, FirstReportNamesTheBacktraceSetting) {
  const std::vector<std::string> lines = lines_of(probe_stderr("", 3));
  ASSERT_EQ(lines.size(), 4u);
  const std::regex report(
      R"(tevra: internal failure: probe failure \d at .*failure_report_probe\.cpp:\d+:\d+)");
  EXPECT_TRUE(std::regex_match(lines[0], report)) << lines[0];
  EXPECT_NE(lines[1].find("TEVRA_BACKTRACE"), std::string::npos) << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], report)) << lines[2];
  EXPECT_TRUE(std::regex_match(lines[3], report)) << lines[3];
  EXPECT_NE(lines[0], lines[2]);  // each report carries its own message
}

TEST(FailureReport, BacktraceFollowsEachReportWhenSet) {
  const std::string output = probe_stderr("TEVRA_BACKTRACE=1", 2);
  const std::vector<std::string> lines = lines_of(output);
  std::vector<size_t> reports, traces;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("tevra: internal failure:", 0) == 0) reports.push_back(i);
    if (lines[i] == "tevra: stack trace:") traces.push_back(i);
  }
  ASSERT_EQ(reports.size(), 2u) << output;
  ASSERT_EQ(traces.size(), 2u) << output;
  EXPECT_LT(reports[0], traces[0]);
  EXPECT_LT(traces[0], reports[1]);
  EXPECT_LT(reports[1], traces[1]);
  EXPECT_GT(lines.size(), traces[1] + 1) << "the trace has frames";
  EXPECT_EQ(lines_of(probe_stderr("TEVRA_BACKTRACE=0", 1)).size(), 2u);
}

TEST(FailureReport, FailThrowsWithMessageAndLocation) {
  try {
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
