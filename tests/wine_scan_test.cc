// SPDX-License-Identifier: MIT
// The check of a Wine registry file: the forms Wine's loader refuses or
// reads otherwise are refused at their line; what it reads the same passes;
// and what the scan finds for a key.
#include "wine_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kept_failure.h"

namespace {

const std::string kHead =
    "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
    "#arch=win32\n";

// Kept turns the outcome into a bool and, on a refusal, leaves the status, line and detail in
// error for the tests to read.
bool Scan(const std::string& text, const WinePath& key, WineScan* scan, StoreError* error) {
  return Kept(ScanWineHive(text, key, scan), error);
}

// Each case pairs a text with the 1-based line that must be named. Most add one bad form to an
// otherwise good file, so that the refusal can be pinned to that line.
TEST(WineScan, RefusesWhatTheLoaderRefusesOrReadsOtherwise) {
  const std::string key = "\n[Software\\\\A] 1798196220\n#time=1dd945eaaf049d0\n";
  const struct {
    // A std::string, not a char pointer, because the NUL case needs its explicit length of 24: a
    // plain literal would end at the NUL and lose the rest of the value.
    std::string text;
    std::size_t line;
    const char* what;
  } cases[] = {
      {"\xef\xbb\xbf" + kHead, 1, "a byte-order mark"},
      {"WINE REGISTRY Version 2 \n" + kHead.substr(24), 1, "a blank after the header"},
      {"WINE REGISTRY Version 2\r;; x\r\r#arch=win32\r", 1, "CR-only line ends"},
      {"WINE REGISTRY Version 1\n", 1, "another version"},
      {kHead + "#arch=win65\n", 5, "an unknown #arch"},
      {kHead + "#arch=win64\n", 5, "a second #arch of the other kind"},
      {kHead + "#arch=win32 \n", 5, "#arch with a trailing blank"},
      {kHead + key + "\"v\"=DWORD:00000001\n", 8, "a type tag in capitals"},
      {kHead + key + "\"v\"=hex: 01\n", 8, "a blank before hex data"},
      {kHead + key + "\"v\"=\"unterminated\n", 8, "an unterminated string"},
      {kHead + key + "\"v\"=dword:123456789\n", 8, "nine dword digits"},
      {kHead + key + "\"v\"=dword:\n", 8, "no dword digits"},
      {kHead + key + "\"v\"=hex:1,2\n", 8, "single-digit bytes"},
      {kHead + key + "\"v\"=hex:1,02\n", 8, "a single digit before a whole byte"},
      {kHead + key + "\"v\"=hex():01\n", 8, "hex() without a type"},
      {kHead + key + "\"v\"=hex:01,\\\n", 9, "a continuation cut short"},
      {kHead + key + "\"v\"=hex:01,\\ x\n", 8, "text after the continuation"},
      {kHead + key + "\"v\"=hex:01,\\\n[Software\\\\B]\n", 9, "a section line read as hex data"},
      {kHead + key + "\"v\"=\"a\\qb\"\n", 8, "an unknown escape"},
      {kHead + key + "\"v\"=\"caf\xc3\xa9\"\n", 8, "a raw byte above 0x7F"},
      {kHead + key + "\"v\"=\"a\" junk\n", 8, "text after a string"},
      {kHead + key + "\"v\" junk\n", 8, "no ="},
      {kHead + key + "v=\"a\"\n", 8, "a line Wine does not read"},
      {kHead + key + "\"v\"=\"a", 8, "a file cut short inside a string"},
      {kHead + key + "\"v\"=hex:01,\\", 8, "a continuation past the end of the file"},
      {kHead + key + "\"v\"=\"a\rb\"\n", 8, "a CR inside a line"},
      {kHead + std::string("\n[Software\\\\A]\n\"v\"=\"a\0b\"\n", 24), 7, "a NUL"},
      {kHead + "\n[Software\\A]\n", 6, "a single backslash in a path"},
      {kHead + "\n[Software\\\\\\\\A]\n", 6, "an empty key name"},
      {kHead + "\n[Software\\\\]\n", 6, "a trailing separator"},
      {kHead + "\n[Software\\\\A] 17981962201\n", 6, "a stamp of 11 digits"},
      {kHead + "\n[Software\\\\A\n", 6, "a path without ]"},
      {kHead + "\n[" + std::string(256, 'k') + "]\n", 6, "a key name of 256 characters"},
      {kHead + "\"v\"=\"before any key\"\n", 5, "a value before any section"},
      {kHead + key + "#time=xyz\n", 8, "a #time Wine reads as another"},
      {kHead + key + "#class=nope\n", 8, "a #class without quotes"},
  };
  // As the key's own section, whose values are read whole, and as another
  // key's, whose plain lines are passed over.
  for (const WinePath& key : {WinePath{u"Software", u"A"}, WinePath{u"Other"}}) {
    for (const auto& c : cases) {
      // Fresh for each case, so a status or line left by the case before cannot make this one
      // pass.
      WineScan scan;
      StoreError error;
      EXPECT_FALSE(Scan(c.text, key, &scan, &error)) << c.what;
      EXPECT_EQ(error.status, kStatusBadHive) << c.what;
      EXPECT_EQ(error.line, c.line) << c.what << ": " << error.detail;
      EXPECT_FALSE(error.detail.empty()) << c.what;
    }
  }
}

TEST(WineScan, AcceptsWhatTheLoaderReadsTheSame) {
  // Several of these sit just inside a limit that the refused cases cross: a key name of 255
  // characters against 256, a stamp of 10 digits against 11, eight dword digits against nine, and
  // CR LF line ends against a lone CR. An edit to either table should keep both sides of the
  // limit.
  const std::string cases[] = {
      kHead,
      kHead + "\n[Software\\\\A]\n\"v\"=\"no #time, no stamp\"\n",
      kHead + "; a comment\n#unknown option\n\n[B] 5\n#time=1\n;c\n  \"v\" = dword:0000000A  \n",
      kHead + "\n[Z] 1\n\n[A] 2\n@=hex(7):61,00,\\\n    00,00\n\"x\"=hex:\n",
      "WINE REGISTRY Version 2\r\n\r\n[A] 1\r\n#time=1\r\n\"v\"=str(7):\"a\\0b\"\r\n",
      kHead + "\n[]\n#class=\"c\"\n#link\n\"x\"=str:\"\\x41\\[\"\n",
      kHead + "\n[" + std::string(255, 'k') + "]\n",
      // Wine reads the stamp and nothing after it, and a last line whole.
      kHead + "\n[A] 1798262339 junk\n\"v\"=\"1\"\n[B] 17981x\n[C] junk\n[D]junk\n",
      kHead + "\n[A] 1\n\"v\"=\"no line end\"",
      kHead + "\n[A] 1\n\"v\"=dword:0000",
  };
  // The key A has a section in some of these texts and none in others, and neither may make the
  // scan fail.
  for (const std::string& text : cases) {
    WineScan scan;
    StoreError error;
    EXPECT_TRUE(Scan(text, {u"A"}, &scan, &error)) << text << "\n" << error.detail;
  }
}

// Sections in a row share their first names, which the key may share or
// not: each section is matched as if it came alone.
TEST(WineScan, MatchesEachSectionOfARowThatSharesItsFirstNames) {
  // Both a change of the first name (Alpha to Beta) and a section that extends the one before it
  // (Old to Old\Deep) occur here, the two places where names carried over from the previous
  // section could be matched wrongly.
  const std::string text = kHead +
                           "\n[Alpha\\\\One] 1\n"
                           "\n[Alpha\\\\Two] 1\n"
                           "\n[Beta\\\\Old] 1\n"
                           "\n[Beta\\\\Old\\\\Deep] 1\n"
                           "\n[Gamma] 1\n";
  WineScan scan;
  StoreError error;
  ASSERT_TRUE(Scan(text, {u"BETA", u"old", u"New"}, &scan, &error)) << error.detail;
  // Beta and Old are matched whatever their case and New is not there, so two of the three names
  // exist. The spelling takes those two as the file writes them and the last as the caller gave
  // it.
  EXPECT_EQ(scan.existing, 2u);
  EXPECT_EQ(scan.spelled, (WinePath{u"Beta", u"Old", u"New"}));
  ASSERT_TRUE(scan.ancestor);
  EXPECT_EQ(scan.ancestor->begin, text.find("[Beta\\\\Old]"));
  // A new key goes behind the whole subtree of its nearest existing parent: past Old and Old\Deep,
  // to the start of Gamma.
  EXPECT_EQ(scan.insert_at, text.find("[Gamma]"));
  ASSERT_TRUE(Scan(text, {u"alpha", u"Two"}, &scan, &error)) << error.detail;
  ASSERT_TRUE(scan.own);
  EXPECT_EQ(scan.own->begin, text.find("[Alpha\\\\Two]"));
  // For a key that has its own section without subkeys, the place is the start of the section that
  // follows it.
  EXPECT_EQ(scan.insert_at, text.find("[Beta\\\\Old]"));
}

TEST(WineScan, FindsTheKeyItsSpellingAndItsPlace) {
  const std::string text = kHead +
                           "\n[Software\\\\Alpha] 1\n#time=1\n\"x\"=\"1\"\n"   // line 6
                           "\n[Software\\\\Gamma\\\\Deep] 2\n#time=2\n@=\"d\"\n"  // line 10
                           "\n[Tail] 3\n";                                      // line 14
  WineScan scan;
  StoreError error;
  ASSERT_TRUE(Scan(text, {u"SOFTWARE", u"gamma", u"New"}, &scan, &error)) << error.detail;
  // Gamma counts as existing although it occurs only inside the path of Gamma\Deep. That is why
  // existing can be 2 while no ancestor section is found.
  EXPECT_EQ(scan.existing, 2u);
  EXPECT_EQ(scan.spelled, (WinePath{u"Software", u"Gamma", u"New"}));
  EXPECT_FALSE(scan.own);
  EXPECT_FALSE(scan.ancestor);  // Gamma has no section of its own
  // The offset is that of the bracket, one past the newline, so the blank line before Tail stays
  // ahead of whatever is inserted there.
  EXPECT_EQ(scan.insert_at, text.find("\n[Tail]") + 1);
  EXPECT_EQ(scan.arch, "win32");

  // The same scan object is used again, so what is checked from here on must come from this call
  // and not from the one before.
  ASSERT_TRUE(Scan(text, {u"software", u"alpha"}, &scan, &error)) << error.detail;
  ASSERT_TRUE(scan.own);
  EXPECT_EQ(scan.own->begin, text.find("[Software\\\\Alpha]"));
  ASSERT_EQ(scan.own->values.size(), 1u);
  EXPECT_EQ(scan.own->values[0].name, u"x");
  // The next offset is the bracket of the following section, so the blank line between the two
  // lies before it.
  EXPECT_EQ(scan.own->next, text.find("[Software\\\\Gamma"));

  ASSERT_TRUE(Scan(text, {u"Software", u"Alpha", u"Sub"}, &scan, &error)) << error.detail;
  ASSERT_TRUE(scan.ancestor);
  EXPECT_EQ(scan.ancestor->begin, text.find("[Software\\\\Alpha]"));
  // Alpha has no subkeys yet, so a first one goes directly behind Alpha's own section and ahead of
  // its sibling Gamma.
  EXPECT_EQ(scan.insert_at, text.find("[Software\\\\Gamma"));
}

TEST(WineScan, NotesASecondSectionOfTheKey) {
  // [A] and [a] are one key because case does not count, and [B] between them shows that the two
  // need not be adjacent.
  const std::string text = kHead + "\n[A]\n\"x\"=\"1\"\n\n[B]\n\n[a]\n\"y\"=\"2\"\n";
  WineScan scan;
  StoreError error;
  ASSERT_TRUE(Scan(text, {u"A"}, &scan, &error));
  EXPECT_TRUE(scan.second_section);
}

TEST(WineScan, FindsWhereA32BitViewTurnsIntoWow6432Node) {
  const std::string text = kHead + "\n[Software\\\\Vendor\\\\Wow6432Node\\\\Inner]\n";
  WineScan scan;
  StoreError error;
  ASSERT_TRUE(Scan(text, {u"software", u"vendor", u"Thing"}, &scan, &error));
  // The result is an index into the key's names: 2 means the turn comes after software and vendor,
  // before Thing. The key passed here is the one just scanned, as the scan holds what was found
  // along that key.
  EXPECT_EQ(Wow64TurnOf(scan, {u"software", u"vendor", u"Thing"}, 1), std::optional<std::size_t>(2));
  ASSERT_TRUE(Scan(text, {u"Software", u"Vendor"}, &scan, &error));
  // The turn may also lie at the very end of the key: with two names, index 2 is one past the last
  // of them.
  EXPECT_EQ(Wow64TurnOf(scan, {u"Software", u"Vendor"}, 1), std::optional<std::size_t>(2));
  // Named already, or not there at all: no turn.
  const WinePath named = {u"Software", u"Vendor", u"WOW6432NODE", u"Inner"};
  ASSERT_TRUE(Scan(text, named, &scan, &error));
  EXPECT_EQ(Wow64TurnOf(scan, named, 1), std::nullopt);
  ASSERT_TRUE(Scan(text, {u"Software", u"Other"}, &scan, &error));
  EXPECT_EQ(Wow64TurnOf(scan, {u"Software", u"Other"}, 1), std::nullopt);
}

}  // namespace

// Everything a scan finds, to compare two scans by.
std::string Described(const WineScan& scan) {
  std::string text = "existing " + std::to_string(scan.existing) + ", insert at " +
                     std::to_string(scan.insert_at) + ", second " +
                     std::to_string(scan.second_section) + ", arch " + scan.arch + ", ends " +
                     std::to_string(scan.line_end.size()) + ", spelled";
  // Each UTF-16 unit is narrowed to a char, which keeps names distinct as long as they are ASCII,
  // as those in these tests are.
  for (const WineName& name : scan.spelled) text += " " + std::string(name.begin(), name.end());
  text += ", wow64";
  for (bool below : scan.wow64_below) text += below ? " 1" : " 0";
  for (const auto* section : {&scan.own, &scan.ancestor}) {
    text += section == &scan.own ? "; own" : "; ancestor";
    // A missing section leaves just its label, so a section found as own in one scan and as
    // ancestor in the other still gives different texts.
    if (!*section) continue;
    const WineSection& s = **section;
    // An absent #time is written as 0, which cannot be mistaken for a real offset because the
    // file's header stands at 0.
    for (std::size_t at : {s.begin, s.close, s.stamp_end, s.body, s.time_begin.value_or(0),
                           s.time_end, s.last_end, s.next}) {
      text += " " + std::to_string(at);
    }
    text += " values " + std::to_string(s.has_values) + std::to_string(s.kept_for_itself);
    for (const WineValueEntry& value : s.values) {
      text += " " + std::string(value.name.begin(), value.name.end()) + "@" +
              std::to_string(value.begin) + "-" + std::to_string(value.end);
    }
  }
  return text;
}

// A Wine file of about `size` bytes below Software\\Bulk, with the sections
// of `inserts` at their fractions of it.
std::string BulkWineFile(std::size_t size, const std::vector<std::pair<double, std::string>>& inserts) {
  std::string text = kHead;
  std::size_t next = 0;
  for (int key = 0; text.size() < size; ++key) {
    // Inserts go in between whole keys and strictly in list order, so the fractions must ascend:
    // one out of order waits for those before it. A fraction of 1 or more is never reached, since
    // the outer loop stops at size.
    while (next < inserts.size() && text.size() >= inserts[next].first * size) {
      text += inserts[next++].second;
    }
    text += "\n[Software\\\\Bulk\\\\Key" + std::to_string(key) + "] 1798196220\n#time=1dd945eaaf049d0\n";
    for (int value = 0; value < 6; ++value) {
      text += "\"Value" + std::to_string(value) + "\"=\"data \\\\ " + std::to_string(value) +
              "\"\n";
    }
  }
  return text;
}

TEST(WineScan, ReadInPartsItFindsWhatOnePassFinds) {
  // The inserts are spread so that related sections fall into different parts. Twice stands at 0.2
  // and again at 0.6, which even a cut into halves separates, and Deep\Below comes before Deep
  // itself, so a parent is met after its child.
  const std::string text = BulkWineFile(
      5 << 20, {{0.2, "\n[Software\\\\Twice] 1\n\"a\"=\"1\"\n"},
                {0.3, "\n[Software\\\\Target] 1\n#time=1\n\"a\"=dword:00000001\n#class=\"c\"\n"},
                {0.45, "\n[Software\\\\Vendor\\\\Wow6432Node\\\\Inner] 1\n"},
                {0.5, "\n[Software\\\\Target\\\\Sub] 2\n"},
                {0.6, "\n[software\\\\twice] 3\n\"b\"=hex:01,\\\n  02\n"},
                {0.7, "\n[Software\\\\Deep\\\\Below] 4\n"},
                {0.8, "\n[Software\\\\Deep] 5\n"},
                {0.9, "\n[Software\\\\Bulk\\\\Key3\\\\Child] 6\n@=\"x\"\n"}});
  const WinePath keys[] = {{},
                           {u"Software", u"Target"},
                           {u"software", u"target", u"sub", u"New"},
                           {u"Software", u"Twice"},
                           // Two ancestors of one depth: the first is the one.
                           {u"Software", u"Twice", u"New"},
                           {u"Software", u"Bulk", u"Key3"},
                           {u"Software", u"Deep", u"New"},
                           {u"Software", u"Vendor", u"Thing"},
                           {u"Software", u"Missing", u"New"},
                           {u"Zzz"}};
  for (const WinePath& key : keys) {
    for (std::size_t parts : {2, 3, 8, 40}) {
      SCOPED_TRACE(std::to_string(key.size()) + " names in " + std::to_string(parts) + " parts");
      WineScan one, many;
      StoreError error;
      // Starts as false, so the check below fails unless the call itself reports that the parts
      // were used.
      bool in_parts = false;
      ASSERT_TRUE(Kept(ScanWineHiveInParts(text, key, 1, &one), &error)) << error.detail;
      ASSERT_TRUE(Kept(ScanWineHiveInParts(text, key, parts, &many, &in_parts), &error));
      // The parts gave it, not the one pass they fall back on.
      EXPECT_TRUE(in_parts);
      // Comparing the descriptions covers offsets, spelling, flags and values at once, and a
      // mismatch prints both scans in full.
      EXPECT_EQ(Described(many), Described(one));
    }
  }
}

// The marks an import takes of every section, with a standing that tells
// paths apart: the same from parts as from one pass.
TEST(WineScan, EverySectionMarkedInPartsAsInOnePass) {
  const std::string text = BulkWineFile(
      5 << 20, {{0.3, "\n[Software\\\\Target] 1\n#time=1\n\"a\"=dword:00000001\n\n\n"},
                {0.6, "\n[software\\\\twice] 3\n\"b\"=hex:01,\\\n  02\n"}});
  // Folds the length and last character of each name into a number: Key10 and Key11 under one
  // parent differ by 1. It keeps no state between calls, so the result does not depend on the
  // order in which sections are visited. A name must not be empty, because back() needs a
  // character.
  auto standing_of = [](const WinePath& path) {
    std::uint64_t standing = path.size();
    for (const WineName& name : path) standing = standing * 31 + name.size() + name.back();
    return standing;
  };
  std::vector<WineSectionMark<std::uint64_t>> one;
  StoreError error;
  ASSERT_TRUE(Kept(CheckWineHiveInParts(text, 1, standing_of, &one), &error)) << error.detail;
  // A bulk key takes about 187 bytes, so 5 MiB holds some 28,000 sections. The bound guards
  // against a comparison of nearly empty lists, which would pass without proving much.
  ASSERT_GT(one.size(), 10000u);
  for (std::size_t parts : {2, 3, 8, 40}) {
    SCOPED_TRACE(std::to_string(parts) + " parts");
    std::vector<WineSectionMark<std::uint64_t>> many;
    ASSERT_TRUE(Kept(CheckWineHiveInParts(text, parts, standing_of, &many), &error));
    // Must stop the test on a mismatch, because the loop below indexes both lists by the size of
    // one. The checks inside it stop as well, or a single shift would be reported for thousands of
    // sections.
    ASSERT_EQ(many.size(), one.size());
    for (std::size_t i = 0; i < one.size(); ++i) {
      ASSERT_EQ(many[i].seen.begin, one[i].seen.begin) << i;
      ASSERT_EQ(many[i].seen.body, one[i].seen.body) << i;
      ASSERT_EQ(many[i].seen.last_end, one[i].seen.last_end) << i;
      ASSERT_EQ(many[i].seen.next, one[i].seen.next) << i;
      ASSERT_EQ(many[i].standing, one[i].standing) << i;
    }
  }
  // A refused part has the whole file read again, which names the line.
  const std::string bad = BulkWineFile(3 << 20, {{0.5, "\n[Software\\\\Bad] 1\n\"v\"=junk\n"}});
  std::vector<WineSectionMark<std::uint64_t>> marks;
  StoreError first, again;
  ASSERT_FALSE(Kept(CheckWineHiveInParts(bad, 1, standing_of, &marks), &first));
  EXPECT_FALSE(Kept(CheckWineHiveInParts(bad, 8, standing_of, &marks), &again));
  EXPECT_EQ(again.line, first.line);
  EXPECT_EQ(again.detail, first.detail);
}

TEST(WineScan, ReadInPartsItRefusesTheLineOnePassRefuses) {
  // The second text is the hard one: its [Software\\Next] line is hex data of the value above, yet
  // a part that began there would see a well-formed section. Only what comes before that line
  // shows it is to be refused.
  for (const char* bad : {"\n[Software\\\\Bad] 1\n\"v\"=junk\n",
                          "\n[Software\\\\Bad] 1\n\"v\"=hex:01,\\\n[Software\\\\Next] 1\n",
                          "\n[Software\\\\Bad] 1\n\"v\"=\"a\xc3\xa9\"\n"}) {
    const std::string text = BulkWineFile(3 << 20, {{0.7, bad}});
    WineScan scan;
    StoreError first;
    ASSERT_FALSE(Kept(ScanWineHiveInParts(text, {u"Software", u"Bulk"}, 1, &scan), &first));
    // The section line itself is sound, so the refusal must name a line below it. This anchors the
    // single pass before the runs in parts are measured against it.
    EXPECT_GT(first.line, WineLineNumberAt(text, text.find("[Software\\\\Bad]")));
    for (std::size_t parts : {3, 8}) {
      SCOPED_TRACE(std::string(bad) + std::to_string(parts) + " parts");
      StoreError error;
      EXPECT_FALSE(Kept(ScanWineHiveInParts(text, {u"Software", u"Bulk"}, parts, &scan), &error));
      // The fault lies at about 0.7 of the file, well behind the first part, so the line must
      // count from the start of the file and not from the start of the part that met it.
      EXPECT_EQ(error.line, first.line);
      EXPECT_EQ(error.detail, first.detail);
    }
  }
}
