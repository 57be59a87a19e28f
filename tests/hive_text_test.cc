// The hive text model: what it refuses, and that an edit changes only what
// it must.
#include "hive_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "reg_syntax.h"

namespace {

using Pieces = std::vector<std::string>;

// Scans the text for one key and reports a refusal with its line. EXPECT_TRUE does not stop the
// test, so after a refusal the caller still gets a KeyScan, in whatever state the scan left it.
KeyScan ScanOrFail(const std::string& text, const Pieces& pieces) {
  KeyScan scan;
  HiveProblem problem;
  EXPECT_TRUE(ScanHive(text, pieces, &scan, &problem))
      << "line " << problem.line << ": " << problem.reason;
  return scan;
}

// Plans and applies the creation of a key, then scans the result for the same key, so each edit
// made through here must also leave text that ScanHive accepts. A plan without a splice means the
// key is already there, and the text comes back as it was.
std::string CreateKey(const std::string& text, const Pieces& pieces, bool* created = nullptr) {
  KeyPlan plan = PlanCreateKey(text, ScanOrFail(text, pieces), pieces);
  if (created) *created = plan.created;
  std::string result = plan.splice ? ApplySplice(text, *plan.splice) : text;
  ScanOrFail(result, pieces);
  return result;
}

// Counterpart of CreateKey for a value. Success and an edit are separate answers: PlanSetValue may
// return true and leave the splice empty, which means the file already holds this value, and
// `changed` then becomes false.
std::string SetValue(const std::string& text, const Pieces& pieces, const std::string& name,
                     std::uint32_t type, const std::string& bytes, bool* changed = nullptr) {
  HiveValue value;
  value.name = name;
  value.type = type;
  value.bytes = bytes;
  std::optional<HiveSplice> splice;
  HiveProblem problem;
  // The scan has to be made for the same pieces that the plan gets, since a KeyScan describes the
  // text in relation to one key.
  EXPECT_TRUE(PlanSetValue(text, ScanOrFail(text, pieces), pieces, value, &splice, &problem))
      << problem.reason;
  if (changed) *changed = splice.has_value();
  std::string result = splice ? ApplySplice(text, *splice) : text;
  ScanOrFail(result, pieces);
  return result;
}

// Appends the terminator as a counted character, so kSz("Hello") is six bytes long. String data is
// stored with its final NUL, and the plain quoted form is expected only for bytes that end that
// way.
const std::string kSz(std::string text) { return text + '\0'; }

TEST(HiveTextTest, NewHiveGetsEveryLevelAsASection) {
  bool created = false;
  std::string text = CreateKey(kNewHiveText, {"Software", "Example"}, &created);
  EXPECT_TRUE(created);
  EXPECT_EQ(text,
            "REGEDIT4\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software]\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Example]\r\n");
  // Pieces match sections without regard to case. The value lands in the section created above,
  // whose header keeps the spelling it was created with.
  text = SetValue(text, {"software", "EXAMPLE"}, "Greeting", 1, kSz("Hello"));
  EXPECT_EQ(text,
            "REGEDIT4\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software]\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Example]\r\n"
            "\"Greeting\"=\"Hello\"\r\n");
}

// A hand-edited file: LF line ends, comments, blank lines, odd spacing,
// lower-case hex, no blank line at the end. Only the new section appears.
const char kHandEdited[] =
    "REGEDIT4\n"
    "; my settings\n"
    "\n"
    "[HKEY_CURRENT_USER\\App]\n"
    "  \"Size\" = dword:0000000A\n"
    "\n"
    "[HKEY_CURRENT_USER\\App\\Colors]\n"
    "\"Red\"=hex:ff,00,\\\n"
    "    00\n"
    "; end of colours\n"
    "\n"
    "; other things\n"
    "[HKEY_CURRENT_USER\\Other]\n"
    "@=\"x\"";

TEST(HiveTextTest, NewSectionGoesAfterTheAncestorsSubtreeAndNothingElseMoves) {
  bool created = false;
  // App exists and Fonts does not, so both new sections go in after the last value line below App,
  // the `00` that continues Red. The comment after that line is not counted as part of the subtree
  // and ends up below the new text. The headers take `App` from the file and `Fonts\Big` from the
  // caller, and the new lines end in LF as the file's do.
  std::string text = CreateKey(kHandEdited, {"APP", "Fonts", "Big"}, &created);
  EXPECT_TRUE(created);
  EXPECT_EQ(text,
            "REGEDIT4\n"
            "; my settings\n"
            "\n"
            "[HKEY_CURRENT_USER\\App]\n"
            "  \"Size\" = dword:0000000A\n"
            "\n"
            "[HKEY_CURRENT_USER\\App\\Colors]\n"
            "\"Red\"=hex:ff,00,\\\n"
            "    00\n"
            "\n"
            "[HKEY_CURRENT_USER\\App\\Fonts]\n"
            "\n"
            "[HKEY_CURRENT_USER\\App\\Fonts\\Big]\n"
            "; end of colours\n"
            "\n"
            "; other things\n"
            "[HKEY_CURRENT_USER\\Other]\n"
            "@=\"x\"");
}

TEST(HiveTextTest, SectionAtTheEndOfAFileWithoutFinalLineEnd) {
  std::string text = CreateKey(kHandEdited, {"Zed"});
  // No ancestor but the root exists, so the section goes at the very end. The first LF ends the
  // open last line, the second makes the blank line before the header.
  EXPECT_EQ(text, std::string(kHandEdited) + "\n\n[HKEY_CURRENT_USER\\Zed]\n");
}

TEST(HiveTextTest, ExistingKeysAreOpenedWithoutAnEdit) {
  // The empty path is the root key. It counts as existing although this file has no section for
  // it.
  const Pieces existing[] = {{}, {"app"}, {"App", "COLORS"}, {"other"}};
  for (const Pieces& pieces : existing) {
    SCOPED_TRACE(pieces.size());
    // Starts out as the wrong answer, so the check below passes only if CreateKey really stored
    // false.
    bool created = true;
    EXPECT_EQ(CreateKey(kHandEdited, pieces, &created), kHandEdited);
    EXPECT_FALSE(created);
  }
}

TEST(HiveTextTest, KeyImpliedByASectionBelowItExists) {
  // The one section names A\B\C, which is enough for A and A\B to exist without headers of their
  // own. Opening A\B must therefore not add one.
  const std::string text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A\\B\\C]\r\n";
  bool created = true;
  EXPECT_EQ(CreateKey(text, {"a", "b"}, &created), text);
  EXPECT_FALSE(created);
  // Its value needs a section of its own, in front of the one below it,
  // spelled as the file spells the path.
  EXPECT_EQ(SetValue(text, {"a", "b"}, "v", 4, std::string("\x01\0\0\0", 4)),
            "REGEDIT4\r\n\r\n"
            "[HKEY_CURRENT_USER\\A\\B]\r\n\"v\"=dword:00000001\r\n\r\n"
            "[HKEY_CURRENT_USER\\A\\B\\C]\r\n");
}

TEST(HiveTextTest, ReplacingAValueKeepsItsSpellingAndLineEndOnly) {
  bool changed = false;
  std::string text = SetValue(kHandEdited, {"app", "colors"}, "RED", 1, kSz("crimson"), &changed);
  EXPECT_TRUE(changed);
  std::string expected = kHandEdited;
  // The 25 characters are both physical lines of the value: 18 for the first with its backslash
  // and LF, 7 for the indented `00` and its LF. A replacement that took just the first line would
  // leave a stray `    00` behind. The name stays `Red` although the caller wrote `RED`.
  expected.replace(expected.find("\"Red\"=hex:ff,00,\\\n    00\n"), 25, "\"Red\"=\"crimson\"\n");
  EXPECT_EQ(text, expected);

  // The last line of the file has no line end, and gets none.
  text = SetValue(kHandEdited, {"Other"}, "", 3, "\x01\x02");
  expected = kHandEdited;
  // The last five characters are `@="x"`. The empty name stands for the default value, which the
  // file writes as `@`.
  expected.replace(expected.size() - 5, 5, "@=hex:01,02");
  EXPECT_EQ(text, expected);
}

TEST(HiveTextTest, SameTypeAndBytesIsNoEditWhateverTheSpelling) {
  bool changed = true;
  // The comparison is on decoded data: dword:0000000A is the little-endian bytes 0a 00 00 00. The
  // length is passed because a std::string made from the bare literal would stop at the first
  // zero.
  SetValue(kHandEdited, {"APP"}, "size", 4, std::string("\x0a\0\0\0", 4), &changed);
  EXPECT_FALSE(changed);
  // The three bytes are spread over a line and its continuation, ff and 00 on the first, 00 on the
  // second, and must be compared as one value.
  SetValue(kHandEdited, {"App", "Colors"}, "red", 3, std::string("\xff\0\0", 3), &changed);
  EXPECT_FALSE(changed);
  // Same bytes, other type: a change.
  SetValue(kHandEdited, {"App"}, "Size", 3, std::string("\x0a\0\0\0", 4), &changed);
  EXPECT_TRUE(changed);
}

TEST(HiveTextTest, NewValueGoesAfterTheLastValueOfItsSection) {
  std::string text = SetValue(kHandEdited, {"App", "Colors"}, "Blue", 4, std::string(4, '\0'));
  std::string expected = kHandEdited;
  // The place is after the whole of Red, continuation included, and before the comment that
  // follows it. Inserting right after the first line of Red would break its hex data in two.
  expected.insert(expected.find("; end of colours"), "\"Blue\"=dword:00000000\n");
  EXPECT_EQ(text, expected);
}

TEST(HiveTextTest, MissingKeysAndTheirValueInOneEdit) {
  // Neither A nor A\B exists here. One splice has to carry both headers and the value, so that no
  // state in between needs to be written. Type 2 is written as hex with its terminator: %X%
  // becomes 25,58,25,00.
  std::string text = SetValue(kNewHiveText, {"A", "B"}, "", 2, kSz("%X%"));
  EXPECT_EQ(text,
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\r\n"
            "[HKEY_CURRENT_USER\\A\\B]\r\n@=hex(2):25,58,25,00\r\n");
}

TEST(HiveTextTest, RootValueGetsARootSectionBeforeTheOthers) {
  EXPECT_EQ(SetValue(kNewHiveText, {}, "v", 1, kSz("r")),
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER]\r\n\"v\"=\"r\"\r\n");
  std::string text = SetValue(kHandEdited, {}, "v", 1, kSz("r"));
  std::string expected = kHandEdited;
  // The root section goes directly in front of the first header, so the file header and the
  // comment under it stay on top. The blank line after the value separates it from
  // [HKEY_CURRENT_USER\App].
  expected.insert(expected.find("[HKEY_CURRENT_USER\\App]"),
                  "[HKEY_CURRENT_USER]\n\"v\"=\"r\"\n\n");
  EXPECT_EQ(text, expected);
}

struct BadHive {
  const char* what;
  std::string text;
  std::size_t line;
};

TEST(HiveTextTest, RefusesWhatItCannotEditSafely) {
  const BadHive cases[] = {
      {"empty file", "", 1},
      {"other header", "REGEDIT5\r\n", 1},
      {"header ending in a lone CR", "REGEDIT4\r", 1},
      {"value ending in a lone CR", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=\"1\"\r", 3},
      {"byte order mark", "\xEF\xBB\xBFREGEDIT4\r\n", 1},
      {"UTF-16", std::string("R\0E\0G\0", 6), 1},
      {"NUL byte", std::string("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=\"\0\"\r\n", 45), 4},
      {"value before a section", "REGEDIT4\r\n\"a\"=\"b\"\r\n", 2},
      {"other root", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n", 2},
      {"root prefix only", "REGEDIT4\r\n[HKEY_CURRENT_USERS]\r\n", 2},
      {"key deletion", "REGEDIT4\r\n[-HKEY_CURRENT_USER\\A]\r\n", 2},
      {"trailing backslash", "REGEDIT4\r\n[HKEY_CURRENT_USER\\]\r\n", 2},
      {"empty key name", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A\\\\B]\r\n", 2},
      {"key name of 256", "REGEDIT4\r\n[HKEY_CURRENT_USER\\" + std::string(256, 'k') + "]\r\n", 2},
      {"unclosed section", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A\r\n", 2},
      {"invalid escape", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=\"a\\n\"\r\n", 3},
      {"unterminated string", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=\"abc\r\n", 3},
      {"text after string", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=\"abc\" x\r\n", 3},
      {"empty quoted name", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"\"=\"abc\"\r\n", 3},
      {"missing =", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\" \"abc\"\r\n", 3},
      {"value deletion", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=-\r\n", 3},
      {"dword too long", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=dword:000000001\r\n", 3},
      {"dword not hex", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=dword:0000000g\r\n", 3},
      {"hex not hex", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=hex:0g\r\n", 3},
      {"hex of three digits", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=hex:abc\r\n", 3},
      {"hex type unclosed", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=hex(2:00\r\n", 3},
      {"dangling comma", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=hex:00,\r\n", 3},
      {"continuation into garbage",
       "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=hex:00,\\\r\n  zz\r\n", 4},
      {"truncated continuation", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=hex:00,\\\r\n", 3},
      {"unknown data", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=qword:1\r\n", 3},
      {"stray line", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\nhello\r\n", 3},
  };
  for (const BadHive& c : cases) {
    SCOPED_TRACE(c.what);
    KeyScan scan;
    HiveProblem problem;
    // The scan asks for the root, so a refusal comes from the text itself and not from the key
    // looked for. The whole file has to pass, even the parts an edit would not touch.
    EXPECT_FALSE(ScanHive(c.text, {}, &scan, &problem));
    EXPECT_EQ(problem.line, c.line) << problem.reason;
    EXPECT_FALSE(problem.reason.empty());
  }
}

// A NUL is never text, wherever a line would otherwise pass: each is refused
// as such, on its own line, before any later problem.
TEST(HiveTextTest, RefusesANulByteWhereverItIs) {
  const std::string section = "[HKEY_CURRENT_USER\\A]\r\n";
  struct Case {
    const char* what;
    std::string text;
    std::size_t line;
  };
  // The NULs are joined in as std::string(1, '\0'), since one inside a plain literal would cut the
  // text short there. The cases differ in what surrounds the NUL: a comment, a name, plain or
  // escaped text, continued hex. The last two pair it with a stray line, where the NUL must still
  // be the problem reported.
  const Case cases[] = {
      {"header", std::string("REGEDIT4\0\r\n", 11), 1},
      {"section line", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A" + std::string(1, '\0') + "]\r\n", 2},
      {"comment", "REGEDIT4\r\n" + section + "; a" + std::string(1, '\0') + "\r\n", 3},
      {"plain text", "REGEDIT4\r\n" + section + "\"a\"=\"x" + std::string(1, '\0') + "\"\r\n", 3},
      {"plain name", "REGEDIT4\r\n" + section + "\"a" + std::string(1, '\0') + "\"=\"x\"\r\n", 3},
      {"name of a dword", "REGEDIT4\r\n" + section + "\"a" + std::string(1, '\0') + "\"=dword:00000001\r\n", 3},
      {"escaped text", "REGEDIT4\r\n" + section + "\"a\"=\"\\\\" + std::string(1, '\0') + "\"\r\n", 3},
      {"amid plain lines",
       [&] {
         std::string t = "REGEDIT4\r\n" + section;
         for (int i = 0; i < 200; ++i) {
           t += "\"v" + std::to_string(i) + "\"=\"some text" + (i == 100 ? std::string(1, '\0') : "") + "\"\r\n";
         }
         return t;
       }(),
       103},
      {"continued hex", "REGEDIT4\r\n" + section + "\"a\"=hex:00,\\\r\n  0" + std::string(1, '\0') + "\r\n", 4},
      {"before a bad line", "REGEDIT4\r\n" + section + "; " + std::string(1, '\0') + "\r\nhello\r\n", 3},
      {"in a bad line", "REGEDIT4\r\n" + section + "hello" + std::string(1, '\0') + "\r\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyScan scan;
    HiveProblem problem;
    EXPECT_FALSE(ScanHive(c.text, {}, &scan, &problem));
    EXPECT_EQ(problem.line, c.line);
    EXPECT_EQ(problem.reason, "NUL byte (not REGEDIT4 text)");
  }
}

// A registry editor merges two sections of one key, and the later of two
// values of one name wins: writing into either would not be what it reads.
// Elsewhere in such a file, edits go ahead.
TEST(HiveTextTest, WritesIntoDuplicatesAreRefusedAndOthersGoAhead) {
  // The lines are: 2 for A, 3 and 4 for its values x and X, 5 and 6 for the two sections of B.
  // Names and keys that differ only in case are duplicates, and the refusal names the later one,
  // hence 4 and 6 below.
  const std::string text =
      "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=\"1\"\r\n\"X\"=\"2\"\r\n"
      "[HKEY_CURRENT_USER\\B]\r\n[hkey_current_user\\b]\r\n";
  struct Case {
    Pieces key;
    const char* name;
    bool refused;
    // Read only when `refused` is set; the accepted cases leave it at 0.
    std::size_t line;
  };
  const Case cases[] = {
      {{"A"}, "x", true, 4},
      {{"b"}, "y", true, 6},
      {{"A"}, "other", false, 0},
      {{"C"}, "x", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HiveValue value;
    value.name = c.name;
    value.type = 1;
    value.bytes = std::string("z\0", 2);
    std::optional<HiveSplice> splice;
    HiveProblem problem;
    KeyScan scan = ScanOrFail(text, c.key);
    EXPECT_EQ(PlanSetValue(text, scan, c.key, value, &splice, &problem), !c.refused);
    if (c.refused) {
      EXPECT_EQ(problem.line, c.line) << problem.reason;
    }
    // A refused plan must leave the splice empty, so that there is nothing to apply by mistake.
    // The accepted cases write new values, so for them an edit is due.
    EXPECT_EQ(splice.has_value(), !c.refused);
  }
  // Opening B is no write. Its two sections do no harm here, and the key is reported as existing
  // with no edit.
  bool created = true;
  EXPECT_EQ(CreateKey(text, {"B"}, &created), text);
  EXPECT_FALSE(created);
}

// One value and the line it should be written as. The read-back test shares the type and leaves
// `line` empty, as it compares the parsed fields instead.
struct FormatCase {
  const char* what;
  std::string name;
  std::uint32_t type;
  std::string bytes;
  std::string line;
};

// A hive of about `size` bytes: keys of 20 values each under Software\Bulk,
// with `extra` sections put in at the given fractions of the way through.
std::string BulkHive(std::size_t size, const std::vector<std::pair<double, std::string>>& extra) {
  std::string text = "REGEDIT4\r\n\r\n";
  std::size_t next_extra = 0;
  for (int key = 0; text.size() < size; ++key) {
    // Only the next entry of `extra` is looked at, so the fractions must be in ascending order.
    // Insertion happens between two keys, which keeps an extra section from splitting a key's
    // values.
    while (next_extra < extra.size() && text.size() >= extra[next_extra].first * size) {
      text += extra[next_extra++].second;
    }
    text += "[HKEY_CURRENT_USER\\Software\\Bulk\\Key" + std::to_string(key) + "]\r\n";
    for (int value = 0; value < 20; ++value) {
      text += "\"Value" + std::to_string(value) + "\"=\"text of value " + std::to_string(value) + "\"\r\n";
    }
    text += "\"Blob\"=hex:00,11,22,33\r\n\r\n";
  }
  // Entries whose fraction was reached only by the last key, or not at all, still go in, at the
  // end.
  for (; next_extra < extra.size(); ++next_extra) text += extra[next_extra].second;
  return text;
}

std::size_t LineOf(const std::string& text, std::size_t offset) {
  return static_cast<std::size_t>(std::count(text.begin(), text.begin() + offset, '\n')) + 1;
}

// A large hive is checked in parts on threads: what it finds for a key, and
// where it sees the first problem, are what one pass finds, for keys whose
// sections lie in several parts.
TEST(HiveTextTest, CheckedInPartsItFindsWhatOnePassFinds) {
  // The fractions put related sections far apart: the two of Twice at 0.2 and 0.8, Target at 0.3
  // with its Sub at 0.6, and the child of Key3 near the end while Key3 itself is near the start.
  // Deep has no section of its own, only one below it.
  const std::string text = BulkHive(
      6 << 20, {{0.2, "[HKEY_CURRENT_USER\\Software\\Twice]\r\n\"a\"=\"1\"\r\n"},
                {0.3, "[HKEY_CURRENT_USER\\Software\\Target]\r\n\"a\"=dword:00000001\r\n"},
                {0.6, "[HKEY_CURRENT_USER\\Software\\Target\\Sub]\r\n"},
                {0.8, "[hkey_current_user\\software\\twice]\r\n"},
                {0.9, "[HKEY_CURRENT_USER\\Software\\Bulk\\Key3\\Child]\r\n@=\"x\"\r\n"},
                {0.95, "[HKEY_CURRENT_USER\\Software\\Deep\\Below]\r\n"}});
  const Pieces keys[] = {{},
                         {"Software", "Target"},
                         {"software", "target", "sub"},
                         {"Software", "Twice"},
                         {"Software", "Bulk", "Key3"},
                         {"Software", "Bulk", "Key3", "Child", "New"},
                         {"Software", "Deep"},
                         {"Software", "Missing", "New"}};
  for (const Pieces& key : keys) {
    for (std::size_t parts : {2, 3, 8, 40}) {
      SCOPED_TRACE(std::to_string(key.size()) + " pieces in " + std::to_string(parts) + " parts");
      KeyScan one, many;
      HiveProblem problem;
      // The scan in one part is the reference for each split. ASSERT_TRUE is used because the
      // fields compared below mean nothing after a refused scan.
      ASSERT_TRUE(ScanHiveInParts(text, key, 1, &one, &problem));
      ASSERT_TRUE(ScanHiveInParts(text, key, parts, &many, &problem));
      EXPECT_EQ(many.depth, one.depth);
      EXPECT_EQ(many.existing_path, one.existing_path);
      EXPECT_EQ(many.own.has_value(), one.own.has_value());
      // If just one of the two has an own section, the check above has already failed, and reading
      // the other's empty optional would be undefined behaviour.
      if (one.own && many.own) {
        EXPECT_EQ(many.own->begin, one.own->begin);
        EXPECT_EQ(many.own->values_end, one.own->values_end);
      }
      EXPECT_EQ(many.own_again, one.own_again);
      EXPECT_EQ(many.subtree_end, one.subtree_end);
      EXPECT_EQ(many.first_below, one.first_below);
    }
  }
  // Sections that alternate in how they stand to the key are too many to
  // keep for the matcher; the parts give up and one pass decides.
  std::string alternating = "REGEDIT4\r\n";
  // A round is at most about 59 bytes, so 3 MiB takes over 50,000 rounds and round 30000 is
  // certain to occur. It holds the single A\B section, past the middle of the file, among more
  // than 100,000 headers that switch between A and C.
  for (int i = 0; alternating.size() < (3 << 20); ++i) {
    alternating += "[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"" + std::to_string(i) + "\"\r\n";
    alternating += i == 30000 ? "[HKEY_CURRENT_USER\\A\\B]\r\n" : "[HKEY_CURRENT_USER\\C]\r\n";
  }
  for (std::size_t parts : {1, 8}) {
    KeyScan scan;
    HiveProblem problem;
    ASSERT_TRUE(ScanHiveInParts(alternating, {"a", "b"}, parts, &scan, &problem));
    ASSERT_TRUE(scan.own);
    EXPECT_EQ(scan.own->begin, alternating.find("[HKEY_CURRENT_USER\\A\\B]"));
    // A\B has neither values nor subkeys, so its subtree ends where its own section does. The next
    // line shows that `first_below` counts the key's own section too, not just those of its
    // descendants.
    EXPECT_EQ(scan.subtree_end, scan.own->values_end);
    EXPECT_EQ(scan.first_below, scan.own->begin);
  }

  // And what one pass finds is where the sections are.
  KeyScan twice = ScanOrFail(text, {"Software", "Twice"});
  // With two sections for one key, `own` is the first and `own_again` the offset of the second.
  // Both must be set before they are dereferenced.
  ASSERT_TRUE(twice.own && twice.own_again);
  EXPECT_EQ(twice.own->begin, text.find("[HKEY_CURRENT_USER\\Software\\Twice]"));
  EXPECT_EQ(*twice.own_again, text.find("[hkey_current_user\\software\\twice]"));
  KeyScan deep = ScanOrFail(text, {"Software", "Deep"});
  EXPECT_FALSE(deep.own);
  EXPECT_EQ(deep.first_below, text.find("[HKEY_CURRENT_USER\\Software\\Deep\\Below]"));
}

TEST(HiveTextTest, CheckedInPartsItRefusesTheLineOnePassRefuses) {
  struct Case {
    const char* what;
    std::string bad;     // put in halfway
    std::string marker;  // the refused line begins with it
    const char* reason;
  };
  // In the first case one pass reads the Next header as the continuation of the hex data and
  // refuses it there. A part that began at that header would see a valid section, so the split
  // scan has to come to the same refusal all the same.
  const Case cases[] = {
      // A part boundary falls only at a line that starts with `[`; hex data
      // continued onto such a line is cut at the boundary.
      {"hex continued into a section line",
       "[HKEY_CURRENT_USER\\Hex]\r\n\"h\"=hex:00,\\\r\n[HKEY_CURRENT_USER\\Next]\r\n",
       "[HKEY_CURRENT_USER\\Next]", "bad hex byte"},
      {"stray line", "[HKEY_CURRENT_USER\\Stray]\r\nhello\r\n", "hello",
       "neither a section, a value nor a comment"},
      {"NUL in a comment", "[HKEY_CURRENT_USER\\Nul]\r\n;" + std::string(1, '\0') + "\r\n", ";",
       "NUL byte (not REGEDIT4 text)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = BulkHive(6 << 20, {{0.5, c.bad}});
    // The search for the marker starts at the inserted text, so a match earlier in the bulk could
    // not be taken for it.
    const std::size_t expected = LineOf(text, text.find(c.marker, text.find(c.bad)));
    // One part is included, so the single pass is held to the computed line as well and not merely
    // compared with the split scans.
    for (std::size_t parts : {1, 2, 8}) {
      KeyScan scan;
      HiveProblem problem;
      EXPECT_FALSE(ScanHiveInParts(text, {"Software", "Bulk"}, parts, &scan, &problem));
      EXPECT_EQ(problem.line, expected);
      EXPECT_EQ(problem.reason, c.reason);
    }
  }
}

TEST(RegSyntaxTest, FormatsEachKindOfValue) {
  // Type 1 is quoted only if its bytes end in a NUL and hold no other NUL, CR or LF; otherwise it
  // becomes hex(1), which loses nothing. Type 4 needs exactly four bytes for the dword form, read
  // as little-endian: 78 56 34 12 gives 12345678. Type 3 is plain `hex:`, and other types put
  // their number in hexadecimal in the parentheses, 0x1b as hex(1b). An empty name gives `@`, a
  // name that is an at sign is quoted.
  const FormatCase cases[] = {
      {"string", "Greeting", 1, kSz("Hello"), "\"Greeting\"=\"Hello\""},
      {"escapes", "a\"b\\c", 1, kSz("C:\\\"x\""), "\"a\\\"b\\\\c\"=\"C:\\\\\\\"x\\\"\""},
      {"default", "", 1, kSz(""), "@=\"\""},
      {"at sign is a name", "@", 1, kSz("x"), "\"@\"=\"x\""},
      {"non-ASCII as given", "caf\xE9", 1, kSz("\xE6\x97\xA5"), "\"caf\xE9\"=\"\xE6\x97\xA5\""},
      {"line feed", "n", 1, kSz("a\nb"), "\"n\"=hex(1):61,0a,62,00"},
      {"carriage return", "n", 1, kSz("\r"), "\"n\"=hex(1):0d,00"},
      {"no terminator", "n", 1, "ab", "\"n\"=hex(1):61,62"},
      {"inner zero", "n", 1, std::string("a\0b\0", 4), "\"n\"=hex(1):61,00,62,00"},
      {"empty string image", "n", 1, "", "\"n\"=hex(1):"},
      {"expand", "p", 2, kSz("%A%"), "\"p\"=hex(2):25,41,25,00"},
      {"dword", "d", 4, std::string("\x78\x56\x34\x12", 4), "\"d\"=dword:12345678"},
      {"short dword", "d", 4, "\x01", "\"d\"=hex(4):01"},
      {"binary", "b", 3, "\x0a\x1b\xff", "\"b\"=hex:0a,1b,ff"},
      {"empty binary", "b", 3, "", "\"b\"=hex:"},
      {"none", "z", 0, "\x01", "\"z\"=hex(0):01"},
      {"two-digit type", "q", 0x1b, "\x01", "\"q\"=hex(1b):01"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The line end passed in is for wrapping long hex. None of these lines is long enough to wrap,
    // and the result has no line end of its own.
    EXPECT_EQ(FormatValueLine(c.name, c.type, c.bytes, "\r\n"), c.line);
  }
}

TEST(RegSyntaxTest, LongHexWrapsAt80ColumnsAndReadsBack) {
  std::string bytes;
  // The cast wraps after 255, so the data is each byte value once and then 0 to 43 again. At three
  // columns a byte that is about 900 columns, enough for more than five wrapped lines.
  for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<char>(i));
  for (const std::string& name : {std::string("v"), std::string(90, 'n')}) {
    std::string line = FormatValueLine(name, 3, bytes, "\n");
    std::size_t start = 0, lines = 0;
    // Visits the pieces that end in a line feed, which are those continued on a next line, so each
    // must end in a backslash. The last piece has no line feed and ends the loop.
    for (std::size_t eol; (eol = line.find('\n', start)) != std::string::npos; start = eol + 1) {
      std::string piece = line.substr(start, eol - start);
      // With the 90-character name the first line is over 80 columns before any data, so the limit
      // is not checked there. It holds again from the second line on.
      if (lines > 0 || name.size() < 70) {
        EXPECT_LE(piece.size(), 80u) << piece;
      }
      EXPECT_EQ(piece.back(), '\\');
      ++lines;
    }
    EXPECT_GT(lines, 5u);
    std::string text = line + "\n";
    ParsedValue parsed;
    std::size_t end = 0;
    std::string error;
    ASSERT_TRUE(ParseValueEntry(text, 0, &parsed, &end, &error)) << error;
    // The end offset lies past the line end, so the parser has consumed all continuation lines and
    // left nothing over.
    EXPECT_EQ(end, text.size());
    EXPECT_EQ(parsed.name, name);
    EXPECT_EQ(parsed.type, 3u);
    EXPECT_EQ(parsed.bytes, bytes);
  }
}

TEST(RegSyntaxTest, EveryFormattedValueReadsBackExactly) {
  std::string all_bytes;
  std::string name_bytes;
  for (int i = 1; i < 256; ++i) {
    all_bytes.push_back(static_cast<char>(i));
    // Text data with a line break can fall back to hex(1), but a name is written in quotes, so CR
    // and LF are kept out of the names. Zero is left out of both by starting at 1.
    if (i != '\r' && i != '\n') name_bytes.push_back(static_cast<char>(i));
  }
  // The first case goes through quoting and escapes, the second through hex(1) because of its line
  // breaks, and is long enough to wrap. In the type 2 case the data is hex, so the escapes are
  // needed for the name. The dword has a zero inside and its high bit clear: ff 00 80 01 is
  // 018000ff.
  const FormatCase cases[] = {
      {"every byte as text", name_bytes, 1, kSz(name_bytes), ""},
      {"every byte as text with line breaks", "t", 1, kSz(all_bytes), ""},
      {"every byte binary", "b", 3, all_bytes, ""},
      {"quote and backslash", "\\\"", 2, kSz("\"\\"), ""},
      {"dword", "d", 4, std::string("\xff\0\x80\x01", 4), ""},
      {"default empty", "", 1, kSz(""), ""},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = FormatValueLine(c.name, c.type, c.bytes, "\r\n") + "\r\n";
    ParsedValue parsed;
    std::size_t end = 0;
    std::string error;
    ASSERT_TRUE(ParseValueEntry(text, 0, &parsed, &end, &error)) << error;
    EXPECT_EQ(end, text.size());
    EXPECT_EQ(parsed.name, c.name);
    EXPECT_EQ(parsed.type, c.type);
    EXPECT_EQ(parsed.bytes, c.bytes);
  }
}

}  // namespace
