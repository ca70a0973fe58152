// Settings from the environment, in the spellings people use.
#include "host/posix/setting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Runs both environment readers through tables of values and checks each result together with what
// lands on stderr. A case puts its value into one environment variable, or removes it, captures
// stderr around a single call, then compares. Both tests share that variable and the process's
// environment, so each unsets it at the end to leave nothing for the next.
TEST(Setting, ReadsEverySpellingOfOnAndOffAndWarnsOfAnythingElse) {
  struct Case {
    const char* value;  // nullptr: unset
    // An unrecognised value gives the fallback as well as a warning: "fast" with fallback true is
    // on, "2" with fallback false is off. Unset and empty give the fallback silently.
    bool fallback, on, warns;
  } cases[] = {
      {nullptr, true, true, false}, {nullptr, false, false, false}, {"", true, true, false},
      {"off", true, false, false},  {"OFF", true, false, false},    {"0", true, false, false},
      {"No", true, false, false},   {"false", true, false, false},  {"FALSE", true, false, false},
      {"on", false, true, false},   {"On", false, true, false},     {"1", false, true, false},
      {"YES", false, true, false},  {"true", false, true, false},   {"fast", true, true, true},
      {"2", false, false, true},    {"off ", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value)
      setenv("VGA_TEST_SETTING", c.value, 1);
    else
      unsetenv("VGA_TEST_SETTING");
    // The capture starts only once the variable is in place and ends before the checks, so it
    // holds nothing but what the call itself wrote.
    testing::internal::CaptureStderr();
    EXPECT_EQ(pc::setting_on("VGA_TEST_SETTING", c.fallback), c.on);
    std::string said = testing::internal::GetCapturedStderr();
    if (c.warns)
      EXPECT_NE(said.find(std::string("VGA_TEST_SETTING=") + c.value + " is neither on nor off"),
                std::string::npos)
          << said;
    else
      EXPECT_EQ(said, "");
  }
  unsetenv("VGA_TEST_SETTING");
}

TEST(Setting, ChoosesAmongItsWordsInAnyCaseAndWarnsOfAnythingElse) {
  struct Case {
    const char* value;  // nullptr: unset
    // An index into the words given below. Since 0 is both "exact" and the answer to a
    // misspelling, only the warning tells the two apart.
    int choice;
    bool warns;
  } cases[] = {
      {nullptr, 0, false},   {"", 0, false},      {"exact", 0, false},  {"display", 1, false},
      {"DISPLAY", 1, false}, {"Exact", 0, false}, {"displya", 0, true}, {"1", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value)
      setenv("VGA_TEST_SETTING", c.value, 1);
    else
      unsetenv("VGA_TEST_SETTING");
    testing::internal::CaptureStderr();
    EXPECT_EQ(pc::setting_choice("VGA_TEST_SETTING", {"exact", "display"}), c.choice);
    std::string said = testing::internal::GetCapturedStderr();
    if (c.warns)
      EXPECT_NE(said.find(std::string("VGA_TEST_SETTING=") + c.value +
                          " is neither exact nor display; taking exact"),
                std::string::npos)
          << said;
    else
      EXPECT_EQ(said, "");
  }
  unsetenv("VGA_TEST_SETTING");
}

}  // namespace
