// SPDX-License-Identifier: MIT
// The fast path against the grammar: whatever entry the fast path takes,
// ParseValueEntry takes too and ends at the same place, in both units.
#include "plain_entries.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kept_failure.h"
#include "reg_header.h"
#include "reg_lines.h"
#include "reg_read.h"
#include "reg_write.h"
#include "test_util.h"

namespace {

struct EntryCase {
  const char* what;
  std::string text;  // the entry and what follows it (ASCII, widened for UTF-16)
  bool plain;        // the fast path takes it
};

const std::vector<EntryCase>& EntryCases() {
  static const std::vector<EntryCase> cases = {
      {"text", "\"Name\"=\"Hello\"\r\n\"Next\"=\"x\"\r\n", true},
      {"text with LF", "\"Name\"=\"Hello\"\n", true},
      {"text at the end of the file", "\"Name\"=\"Hello\"", true},
      {"empty text", "\"Name\"=\"\"\r\n", true},
      {"dword", "\"Count\"=dword:0000002a\r\n", true},
      {"dword with upper-case digits", "\"Count\"=dword:0000002A\r\n", true},
      {"dword of seven digits", "\"Count\"=dword:000002a\r\n", false},
      {"dword with a bad first digit", "\"Count\"=dword:g000002a\r\n", false},
      {"dword with a bad last digit", "\"Count\"=dword:0000002g\r\n", false},
      {"dword of nine digits", "\"Count\"=dword:0000002a0\r\n", false},
      {"hex", "\"Blob\"=hex:0a,1b,ff\r\n", true},
      {"empty hex", "\"Blob\"=hex:\r\n", true},
      {"wrapped hex", "\"Blob\"=hex:0a,1b,\\\r\n  ff,00\r\n\"Next\"=\"x\"\r\n", true},
      {"wrapped hex, tab-indented", "\"Blob\"=hex:0a,\\\n\tff\n", true},
      {"hex with upper-case digits", "\"Blob\"=hex:0A,FF\r\n", true},
      {"hex cut at the end of the file after a backslash", "\"Blob\"=hex:0a,\\", false},
      {"hex cut at the end of the file after a wrap", "\"Blob\"=hex:0a,\\\r\n", false},
      {"hex with a dangling comma", "\"Blob\"=hex:0a,\r\n", false},
      {"hex with a blank before a comma", "\"Blob\"=hex:0a ,1b\r\n", false},
      {"hex(2)", "\"Path\"=hex(2):25,00,00,00\r\n", false},
      {"upper-case type tag", "\"Count\"=DWORD:0000002a\r\n", false},
      {"upper-case hex tag", "\"Blob\"=HEX:0a\r\n", false},
      {"escaped name", "\"Na\\\"me\"=\"x\"\r\n", false},
      {"escaped text", "\"Name\"=\"a\\\\b\"\r\n", false},
      {"line break escapes", "\"Name\"=\"a\\r\\nb\"\r\n", false},
      {"default value", "@=\"x\"\r\n", false},
      {"empty name", "\"\"=\"x\"\r\n", false},
      {"blank before =", "\"Name\" =\"x\"\r\n", false},
      {"blank after =", "\"Name\"= \"x\"\r\n", false},
      {"text after the text", "\"Name\"=\"x\" ; note\r\n", false},
      {"a lone CR in the text", "\"Name\"=\"a\rb\"\r\n", false},
      {"a lone CR at the line end", "\"Name\"=\"x\"\r\"Next\"=\"y\"\r\n", true},
      {"a NUL in the name", std::string("\"Na\0me\"=\"x\"\r\n", 14), false},
      {"a NUL in the text", std::string("\"Name\"=\"a\0b\"\r\n", 15), false},
      {"unterminated text", "\"Name\"=\"x\r\n\"Next\"=\"y\"\r\n", false},
      {"deletion", "\"Name\"=-\r\n", false},
  };
  return cases;
}

template <typename Unit>
void ExpectOnlyWhatTheGrammarTakes(const EntryCase& c) {
  const Text<Unit> text = Widen<Unit>(c.text);
  std::size_t fast_end = 0;
  const bool fast = SkipPlainEntry<Unit>(text, 0, &fast_end);
  const std::size_t strings_end = SkipPlainStringEntries<Unit>(text, 0);
  std::size_t grammar_end = 0;
  StoreError error;
  const bool grammar = Kept(CheckValueEntry<Unit>(text, 0, &grammar_end), &error);
  EXPECT_EQ(fast, c.plain);
  if (fast) {
    EXPECT_TRUE(grammar) << error.detail;
    EXPECT_EQ(fast_end, grammar_end);
  }
  // The run of plain text entries ends after whole entries the grammar
  // takes, one at a time.
  for (std::size_t at = 0; at < strings_end;) {
    std::size_t next = 0;
    ASSERT_TRUE(Kept(CheckValueEntry<Unit>(text, at, &next), &error)) << error.detail;
    ASSERT_GT(next, at);
    at = next;
    EXPECT_LE(at, strings_end);
  }
}

TEST(PlainEntriesTest, TheFastPathTakesOnlyWhatTheGrammarTakesAndEndsWhereItEnds) {
  for (const EntryCase& c : EntryCases()) {
    SCOPED_TRACE(c.what);
    {
      SCOPED_TRACE("8-bit");
      ExpectOnlyWhatTheGrammarTakes<char>(c);
    }
    {
      SCOPED_TRACE("UTF-16");
      ExpectOnlyWhatTheGrammarTakes<char16_t>(c);
    }
  }
}

// A hive is mostly such lines: the run of plain text entries goes over all
// of them, and stops at the first line it does not vouch for.
TEST(PlainEntriesTest, ARunOfPlainTextEntriesStopsAtTheFirstOtherLine) {
  const std::string text =
      "\"a\"=\"1\"\r\n\"b\"=\"2\"\r\n\"c\"=dword:00000003\r\n\"d\"=\"4\"\r\n";
  EXPECT_EQ(SkipPlainStringEntries<char>(text, 0), text.find("\"c\""));
  EXPECT_EQ(SkipPlainStringEntries<char16_t>(Widen<char16_t>(text), 0), text.find("\"c\""));
  EXPECT_EQ(SkipPlainStringEntries<char>(text, text.find("\"c\"")), text.find("\"c\""));
  // Entries longer than the 64 units the scan looks at at once, across its
  // blocks: the run still goes over all of them.
  std::string long_entries;
  for (int i = 0; i < 6; ++i) {
    long_entries += "\"" + std::string(40 + i * 7, 'n') + "\"=\"" + std::string(50 + i * 11, 'v') + "\"\r\n";
  }
  const std::string after = long_entries + "@=dword:00000001\r\n";
  EXPECT_EQ(SkipPlainStringEntries<char>(after, 0), long_entries.size());
  EXPECT_EQ(SkipPlainStringEntries<char16_t>(Widen<char16_t>(after), 0), long_entries.size());
  // A NUL is no plain text wherever it falls, at the first unit of a block
  // of the scan (64 units after the run began) too: the run stops before it.
  const std::string first = "\"a\"=\"" + std::string(32, 'x') + "\"\r\n";  // 40 units
  std::string second = "\"b\"=\"" + std::string(19, 'y') + '\0' + "yyyyy\"\r\n";
  ASSERT_EQ(first.size() + second.find('\0'), 64u);
  EXPECT_EQ(SkipPlainStringEntries<char>(first + second, 0), first.size());
  EXPECT_EQ(SkipPlainStringEntries<char16_t>(Widen<char16_t>(first + second), 0), first.size());
}

}  // namespace

// The scans read nothing past the text: a text that ends where a page ends,
// before a page that may not be read, is scanned to its end, whatever its
// length (the last 64-unit block is a partial one).
template <typename Unit>
void ExpectNothingReadPastTheEnd() {
  const long page = sysconf(_SC_PAGESIZE);
  void* pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  ASSERT_EQ(mprotect(static_cast<char*>(pages) + page, page, PROT_NONE), 0);
  Unit* const page_end = reinterpret_cast<Unit*>(static_cast<char*>(pages) + page);
  const std::string entry = "\"Name\"=\"some text\"\r\n";
  for (std::size_t entries = 1; entries <= 4; ++entries) {
    for (std::size_t tail = 0; tail < 64; ++tail) {
      Text<Unit> text;
      for (std::size_t i = 0; i < entries; ++i) text += Widen<Unit>(entry);
      text += Widen<Unit>("\"" + std::string(tail, 'x'));  // an entry cut short
      Unit* const begin = page_end - text.size();
      std::copy(text.begin(), text.end(), begin);
      const TextView<Unit> view(begin, text.size());
      EXPECT_EQ(SkipPlainStringEntries<Unit>(view, 0), entries * entry.size());
      std::size_t next = 0;
      EXPECT_TRUE(SkipPlainEntry<Unit>(view, 0, &next));
      EXPECT_FALSE(SkipPlainEntry<Unit>(view, entries * entry.size(), &next));
    }
  }
  munmap(pages, 2 * page);
}

TEST(PlainEntriesTest, NothingIsReadPastTheEndOfTheText) {
  ExpectNothingReadPastTheEnd<char>();
  ExpectNothingReadPastTheEnd<char16_t>();
}
