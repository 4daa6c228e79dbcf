// The system's tricks that both sides share: Base64 and the service tool's answers.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sys/base64.h"
#include "sys/sc_answers.h"

namespace runner {
namespace {

// One, two and three bytes cover the cases of two, one and no padding signs. For "f", 01100110
// splits into 011001 and 10 filled up to 100000, that is 25 and 32, giving "Zg==".
TEST(Base64Test, EncodesStandardWithPadding) {
  EXPECT_EQ(Base64Encode(""), "");
  EXPECT_EQ(Base64Encode("f"), "Zg==");
  EXPECT_EQ(Base64Encode("fo"), "Zm8=");
  EXPECT_EQ(Base64Encode("foo"), "Zm9v");
  EXPECT_EQ(Base64Encode("foobar"), "Zm9vYmFy");
  // The length is passed because the text holds a zero byte. Its bits split into 62, 63, 60 and 0,
  // which reach both special signs, "+" and "/".
  EXPECT_EQ(Base64Encode(std::string("\xFB\xFF\x00", 3)), "+/8A");
}

TEST(Base64Test, DecodeRoundTripsEveryByte) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (std::size_t len = 0; len <= 5; ++len) {
    // Lengths 0 to 5 meet each remainder of a division by three twice. The start moves with the
    // length, for example to 215 for five bytes, so the samples use bytes above 127, where a
    // signed char would show mistakes.
    std::string part = all.substr(250 - len * 7, len);
    EXPECT_EQ(Base64Decode(Base64Encode(part)), part);
  }
  EXPECT_EQ(Base64Decode(Base64Encode(all)), all);
}

TEST(Base64Test, DecodeRejectsInvalidText) {
  // Besides wrong lengths and foreign signs, the list holds text with stray bits: "Zh==" ends in
  // 33, or 100001, whose last four bits belong to no byte and must be zero. "-" and "_" come from
  // the URL alphabet and are refused too. The result is nullopt, so bad text cannot be mistaken
  // for an empty value.
  for (const std::string bad : {"Zg=", "Zg", "Z===", "====", "Zg==Zg==", "Zm9v\n", "Zm 9v", "Zm-v", "Zm9_",
                                "Zh==", "Zm9=", "=Zm9", "a plain password"}) {
    EXPECT_EQ(Base64Decode(bad), std::nullopt) << bad;
  }
}

// The panel reads Windows' own sc, so the stand-ins and the tests' scripts must print its text exactly,
// down to the blanks it leaves at some line ends.
TEST(ScAnswersTest, QueryIsWindowsText) {
  // No display name is set, so the answer has no DISPLAY_NAME line. The caller chooses the line
  // end, and it is used throughout.
  ScStatus running;
  running.name = "vavireri";
  running.state = static_cast<unsigned long>(ScState::Running);
  running.stoppable = running.acceptsShutdown = true;
  EXPECT_EQ(ScQueryAnswer(running, "\r\n"),
            "\r\n"
            "SERVICE_NAME: vavireri \r\n"
            "        TYPE               : 10  WIN32_OWN_PROCESS  \r\n"
            "        STATE              : 4  RUNNING \r\n"
            "                                (STOPPABLE, NOT_PAUSABLE, ACCEPTS_SHUTDOWN)\r\n"
            "        WIN32_EXIT_CODE    : 0  (0x0)\r\n"
            "        SERVICE_EXIT_CODE  : 0  (0x0)\r\n"
            "        CHECKPOINT         : 0x0\r\n"
            "        WAIT_HINT          : 0x0\r\n");

  // Every service's listing names each with its display name; the numbers as the tool writes them.
  ScStatus starting;
  starting.name = "vozuzev";
  starting.displayName = "Database";
  starting.state = static_cast<unsigned long>(ScState::StartPending);
  // The exit code appears in decimal and in hexadecimal, 1066 = 0x42a, while the wait hint appears
  // in hexadecimal only, 3000 = 0xbb8.
  starting.win32ExitCode = 1066;
  starting.checkPoint = 1;
  starting.waitHint = 3000;
  EXPECT_EQ(ScQueryAnswer(starting, "\n"),
            "\n"
            "SERVICE_NAME: vozuzev \n"
            "DISPLAY_NAME: Database\n"
            "        TYPE               : 10  WIN32_OWN_PROCESS  \n"
            "        STATE              : 2  START_PENDING \n"
            "                                (NOT_STOPPABLE, NOT_PAUSABLE, IGNORES_SHUTDOWN)\n"
            "        WIN32_EXIT_CODE    : 1066  (0x42a)\n"
            "        SERVICE_EXIT_CODE  : 0  (0x0)\n"
            "        CHECKPOINT         : 0x1\n"
            "        WAIT_HINT          : 0xbb8\n");
  EXPECT_STREQ(ScStateWord(3), "STOP_PENDING");
  // A number outside the known states still gives a printable word instead of a null pointer.
  EXPECT_STREQ(ScStateWord(9), "UNKNOWN");
}

TEST(ScAnswersTest, ConfigAndFailureAreWindowsText) {
  // Only three fields are set; the start type, the account and the rest come from the defaults of
  // ScConfig. Unlike the query answer, the service name here has no blank after it, and the path
  // keeps its own quotes.
  ScConfig config;
  config.name = "vavireri";
  config.binaryPath = "\"C:\\rt\\apache\\bin\\httpd.exe\" -k runservice";
  config.displayName = "vavireri";
  EXPECT_EQ(ScConfigAnswer(config, "\r\n"),
            "[SC] QueryServiceConfig SUCCESS\r\n"
            "\r\n"
            "SERVICE_NAME: vavireri\r\n"
            "        TYPE               : 10  WIN32_OWN_PROCESS\r\n"
            "        START_TYPE         : 3   DEMAND_START\r\n"
            "        ERROR_CONTROL      : 1   NORMAL\r\n"
            "        BINARY_PATH_NAME   : \"C:\\rt\\apache\\bin\\httpd.exe\" -k runservice\r\n"
            "        LOAD_ORDER_GROUP   : \r\n"
            "        TAG                : 0\r\n"
            "        DISPLAY_NAME       : vavireri\r\n"
            "        DEPENDENCIES       : \r\n"
            "        SERVICE_START_NAME : LocalSystem\r\n");
  // The failing call, the code and the message are passed in, and the answer ends with a blank
  // line.
  EXPECT_EQ(ScFailedAnswer("EnumQueryServicesStatus:OpenService", 1060,
                           "The specified service does not exist as an installed service.", "\r\n"),
            "[SC] EnumQueryServicesStatus:OpenService FAILED 1060:\r\n"
            "\r\n"
            "The specified service does not exist as an installed service.\r\n"
            "\r\n");
}

}  // namespace
}  // namespace runner
