// Telling a log kept in UTF-8 or EUC-JP from a Shift_JIS one by its first
// bytes: only plain signs count, and a Shift_JIS log is never taken for
// another.
#include "log/log_encoding.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/text_stream.h"
#include "support/scenario.h"

namespace {

using testing_support::read_file;
using testing_support::TempDir;

LogEncoding guess(const std::string& bytes) {
  return guess_log_encoding(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

const std::string kHeader = "=== <0001> 91/05/12 23:45, PCS00001 ";
// こんにちは in EUC-JP, and 標題 (the title marker's characters).
const std::string kEucHello = "\xA4\xB3\xA4\xF3\xA4\xCB\xA4\xC1\xA4\xCF";
const std::string kEucTitle = "\xC9\xB8\xC2\xEA";

TEST(LogEncoding, TellsUtf8AndEucJpFromShiftJis) {
  const std::string sample_sjis = read_file(std::string(VELDIS_SOURCE_DIR) + "/examples/sample.log");
  const std::string sample_utf8 = read_file(std::string(VELDIS_SOURCE_DIR) + "/examples/sample.utf8.txt");
  ASSERT_GT(sample_sjis.size(), 1000u);
  ASSERT_GT(sample_utf8.size(), 1000u);
  std::string binary;
  for (int k = 0; k < 4096; ++k) binary += static_cast<char>((k * 7919 + 13) % 256);
  struct Case {
    const char* what;
    std::string bytes;
    LogEncoding expected;
  };
  const Case cases[] = {
      {"the sample log", sample_sjis, LogEncoding::shift_jis},
      {"the sample's UTF-8 source", sample_utf8, LogEncoding::utf8},
      {"EUC-JP", kHeader + "(" + kEucHello + ")\r\n" + kEucTitle + ": " + kEucHello + "\r\n", LogEncoding::euc_jp},
      {"EUC-JP half-width katakana and a supplementary kanji",
       kHeader + "\x8E\xB1\x8E\xB2\x8F\xB0\xA1" + kEucHello, LogEncoding::euc_jp},
      {"ASCII alone", kHeader + "(yamada)\r\ntitle: hello\r\n", LogEncoding::shift_jis},
      {"nothing", "", LogEncoding::shift_jis},
      {"binary", binary, LogEncoding::shift_jis},
      // Fewer than four characters of the other encoding prove nothing.
      {"three UTF-8 characters", kHeader + "(\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA)\r\n", LogEncoding::shift_jis},
      {"four UTF-8 characters", kHeader + "(\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E)\r\n",
       LogEncoding::utf8},
      {"UTF-8 with one stray byte", sample_utf8 + "\x82", LogEncoding::shift_jis},
      {"UTF-8 with an overlong form", sample_utf8 + "\xC0\xAF", LogEncoding::shift_jis},
      {"UTF-8 with a surrogate", sample_utf8 + "\xED\xA0\x80", LogEncoding::shift_jis},
      {"UTF-8 cut at the end of the sample", sample_utf8 + "\xE3\x81", LogEncoding::utf8},
      {"EUC-JP with one Shift_JIS kana", kHeader + kEucHello + "\x82\xA0", LogEncoding::shift_jis},
      // Half-width katakana alone are pairs of EUC-JP too; a title line (or
      // any full-width kana) settles it.
      {"Shift_JIS half-width katakana and a title line",
       kHeader + "(\xD3\xC3\xDE\xD1\xD3\xC3\xDE\xD1)\r\n\x95W\x91\xE8: \xD3\xC3\xDE\xD1\r\n", LogEncoding::shift_jis},
  };
  for (const Case& c : cases) EXPECT_EQ(guess(c.bytes), c.expected) << c.what;
}

// The open log is judged by its first bytes, up to a Ctrl-Z (nothing after
// it is part of the log), without moving the stream.
TEST(LogEncoding, JudgesTheStartOfTheOpenLog) {
  TempDir dir;
  const std::string utf8 = read_file(std::string(VELDIS_SOURCE_DIR) + "/examples/sample.utf8.txt");
  struct Case {
    const char* what;
    std::string bytes;
    LogEncoding expected;
  };
  const Case cases[] = {
      {"UTF-8", utf8, LogEncoding::utf8},
      {"UTF-8 after a Ctrl-Z", kHeader + "\r\n\x1A" + utf8, LogEncoding::shift_jis},
      {"UTF-8 past the sample", std::string(kEncodingSample, 'a') + utf8, LogEncoding::shift_jis},
      {"a stray byte past the sample", utf8 + std::string(kEncodingSample, 'a') + "\x82", LogEncoding::utf8},
  };
  auto s = std::make_unique<TextStream>();
  for (const Case& c : cases) {
    ASSERT_TRUE(text_open(*s, dir.write("log.txt", c.bytes).c_str())) << c.what;
    char piece[81];
    ASSERT_GT(text_read(*s, piece, 80), 0);
    const int64_t at = text_tell(*s);
    EXPECT_EQ(log_encoding(*s), c.expected) << c.what;
    EXPECT_EQ(text_tell(*s), at) << c.what;
    text_close(*s);
  }
}

}  // namespace
