// SPDX-License-Identifier: MIT
// The edits of a Wine registry file, on small files whose result is what
// Wine's server saves after the same calls (the order, the sections it
// drops and the stamps it updates were measured under Wine 8).
#include "wine_edit.h"

#include <gtest/gtest.h>

#include <string>

#include "kept_failure.h"

namespace {

const std::string kHead =
    "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
    "#arch=win32\n";

WineStamp Now() {
  WineStamp stamp;
  stamp.filetime = 0x1dd945eaaf049d0ULL;
  return stamp;
}
const std::string kNowSection = "] 1798196220\n#time=1dd945eaaf049d0\n";

WineValue Sz(std::u16string name, std::u16string text) {
  WineValue value;
  value.name = std::move(name);
  value.type = 1;
  for (char16_t u : text + u'\0') {
    value.bytes += static_cast<char>(u & 0xff);
    value.bytes += static_cast<char>(u >> 8);
  }
  return value;
}

// The text a plan makes.
std::string Applied(const std::string& text, const WinePlan& plan) {
  std::string out;
  for (std::string_view piece : SplicedPieces(text, plan.splices)) out += piece;
  return out;
}

// The text after the edit, or the error's detail.
std::string Edited(const std::string& text, const WinePath& key, const WineValue* value,
                   bool* created = nullptr) {
  WineScan scan;
  StoreError error;
  if (!Kept(ScanWineHive(text, key, &scan), &error)) return "scan: " + error.detail;
  WinePlan plan;
  if (!Kept(PlanWineEdit(text, scan, key, value, Now(), &plan), &error)) {
    return "line " + std::to_string(error.line) + ": " + error.detail;
  }
  if (created != nullptr) *created = plan.created;
  return Applied(text, plan);
}

TEST(WineEdit, PutsANewValueInWinesOrderAndTouchesTheKey) {
  const std::string text = kHead + "\n[K] 1\n#time=1\n@=\"d\"\n\"b_\"=\"1\"\n\"bZ\"=\"2\"\n\n[L] 1\n";
  const WineValue value = Sz(u"bin", u"3");
  EXPECT_EQ(Edited(text, {u"k"}, &value),
            kHead + "\n[K" + kNowSection + "@=\"d\"\n\"b_\"=\"1\"\n\"bin\"=\"3\"\n\"bZ\"=\"2\"\n\n[L] 1\n");
  const WineValue last = Sz(u"zz", u"4");
  EXPECT_EQ(Edited(text, {u"K"}, &last),
            kHead + "\n[K" + kNowSection + "@=\"d\"\n\"b_\"=\"1\"\n\"bZ\"=\"2\"\n\"zz\"=\"4\"\n\n[L] 1\n");
}

TEST(WineEdit, ReplacesAValueKeepingItsFirstSpelling) {
  const std::string text = kHead + "\n[K] 1\n#time=1\n\"Name\"=hex:01,\\\n  02\n\"z\"=\"\"\n";
  const WineValue value = Sz(u"NAME", u"new");
  EXPECT_EQ(Edited(text, {u"K"}, &value),
            kHead + "\n[K" + kNowSection + "\"Name\"=\"new\"\n\"z\"=\"\"\n");
}

TEST(WineEdit, LeavesTheTextWhenTheValueIsStoredAlready) {
  const std::string text = kHead + "\n[K] 1\n#time=1\n\"v\"=\"same\"\n";
  const WineValue value = Sz(u"V", u"same");
  EXPECT_EQ(Edited(text, {u"K"}, &value), text);
  bool created = true;
  EXPECT_EQ(Edited(text, {u"K"}, nullptr, &created), text);
  EXPECT_FALSE(created);
}

TEST(WineEdit, GivesANewKeyASectionWhereWineSavesIt) {
  const std::string text = kHead + "\n[A] 1\n#time=1\n\"x\"=\"1\"\n\n[C] 1\n#time=1\n\"y\"=\"2\"\n";
  const WineValue value = Sz(u"v", u"b");
  bool created = false;
  // Between A and C; A gains a subkey and is touched, as its parent.
  EXPECT_EQ(Edited(text, {u"A", u"b"}, &value, &created),
            kHead + "\n[A" + kNowSection + "\"x\"=\"1\"\n\n[A\\\\b" + kNowSection +
                "\"v\"=\"b\"\n\n[C] 1\n#time=1\n\"y\"=\"2\"\n");
  EXPECT_TRUE(created);
  // At the end, after the last section.
  EXPECT_EQ(Edited(text, {u"D"}, &value), text + "\n[D" + kNowSection + "\"v\"=\"b\"\n");
  // A key created without a value: a section of its own all the same.
  EXPECT_EQ(Edited(text, {u"B"}, nullptr),
            kHead + "\n[A] 1\n#time=1\n\"x\"=\"1\"\n\n[B" + kNowSection +
                "\n[C] 1\n#time=1\n\"y\"=\"2\"\n");
}

TEST(WineEdit, DropsTheSectionOfAParentWineNoLongerSaves) {
  // An empty key is saved for itself only while it has no subkeys.
  const std::string middle = kHead + "\n[E] 1\n#time=1\n\n[F] 1\n#time=1\n\"y\"=\"2\"\n";
  const WineValue value = Sz(u"v", u"x");
  EXPECT_EQ(Edited(middle, {u"E", u"S"}, &value),
            kHead + "\n[E\\\\S" + kNowSection + "\"v\"=\"x\"\n\n[F] 1\n#time=1\n\"y\"=\"2\"\n");
  const std::string last = kHead + "\n[F] 1\n#time=1\n\"y\"=\"2\"\n\n[G] 1\n#time=1\n";
  EXPECT_EQ(Edited(last, {u"G", u"S", u"T"}, &value),
            kHead + "\n[F] 1\n#time=1\n\"y\"=\"2\"\n\n[G\\\\S\\\\T" + kNowSection + "\"v\"=\"x\"\n");
  // One with a class, a link, or a comment Wine would drop, keeps its
  // section, touched.
  for (const std::string keeps : {"#class=\"c\"\n", "#link\n", "; mine\n"}) {
    SCOPED_TRACE(keeps);
    EXPECT_EQ(Edited(kHead + "\n[E] 1\n#time=1\n" + keeps, {u"E", u"S"}, &value),
              kHead + "\n[E" + kNowSection + keeps + "\n[E\\\\S" + kNowSection + "\"v\"=\"x\"\n");
  }
}

// Creating several keys at once touches only the nearest key that exists
// (it gains a subkey); the keys above it keep their times.
TEST(WineEdit, TouchesOnlyTheNearestExistingKeyOfACreation) {
  const std::string text = kHead + "\n[K] 1\n#time=1\n\"a\"=\"1\"\n\n[K\\\\A] 2\n#time=2\n\"b\"=\"2\"\n";
  const WineValue value = Sz(u"v", u"x");
  EXPECT_EQ(Edited(text, {u"K", u"A", u"B", u"C"}, &value),
            kHead + "\n[K] 1\n#time=1\n\"a\"=\"1\"\n\n[K\\\\A" + kNowSection +
                "\"b\"=\"2\"\n\n[K\\\\A\\\\B\\\\C" + kNowSection + "\"v\"=\"x\"\n");
  // Where the nearest one has no section of its own, none is touched.
  const std::string deeper = kHead + "\n[K] 1\n#time=1\n\"a\"=\"1\"\n\n[K\\\\A\\\\Z] 2\n#time=2\n";
  EXPECT_EQ(Edited(deeper, {u"K", u"A", u"B"}, &value),
            kHead + "\n[K] 1\n#time=1\n\"a\"=\"1\"\n\n[K\\\\A\\\\B" + kNowSection +
                "\"v\"=\"x\"\n\n[K\\\\A\\\\Z] 2\n#time=2\n");
}

TEST(WineEdit, SetsAValueOnAKeyThatExistsOnlyAsAParent) {
  const std::string text = kHead + "\n[P\\\\Q] 1\n#time=1\n";
  const WineValue value = Sz(u"v", u"x");
  bool created = true;
  EXPECT_EQ(Edited(text, {u"p"}, &value, &created),
            kHead + "\n[P" + kNowSection + "\"v\"=\"x\"\n\n[P\\\\Q] 1\n#time=1\n");
  EXPECT_FALSE(created);
  EXPECT_EQ(Edited(text, {u"p"}, nullptr), text);
}

TEST(WineEdit, KeepsTheFilesLineEndsAndAddsAMissingTime) {
  const std::string text = "WINE REGISTRY Version 2\r\n\r\n[K]\r\n\"a\"=\"1\"\r\n";
  const WineValue value = Sz(u"b", u"2");
  EXPECT_EQ(Edited(text, {u"K"}, &value),
            "WINE REGISTRY Version 2\r\n\r\n[K] 1798196220\r\n#time=1dd945eaaf049d0\r\n"
            "\"a\"=\"1\"\r\n\"b\"=\"2\"\r\n");

  // Hex data Wine wraps, in a new key and in an existing one: the lines it
  // is continued on end as the file's do, as with LF they end in LF.
  WineValue blob;
  blob.name = u"c";
  blob.type = 3;
  for (int i = 0; i < 60; ++i) blob.bytes += static_cast<char>(i);
  auto with_crlf = [](const std::string& lf) {
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return crlf;
  };
  const std::string lf_text = "WINE REGISTRY Version 2\n\n[K] 1\n\"a\"=\"1\"\n";
  for (const WinePath& key : {WinePath{u"K"}, WinePath{u"New"}}) {
    const std::string lf = Edited(lf_text, key, &blob);
    ASSERT_NE(lf.find(",\\\n  "), std::string::npos) << lf;
    EXPECT_EQ(Edited(with_crlf(lf_text), key, &blob), with_crlf(lf));
  }
}

// Every kind of edit with either kind of line end, and the forms Wine reads
// whole edited with their bytes kept: a last line without its line end, and
// text after a section's stamp.
TEST(WineEdit, EditsALastLineWithoutItsEndAndTextAfterAStamp) {
  const WineValue b = Sz(u"b", u"2");
  const WineValue a = Sz(u"a", u"2");
  const struct {
    const char* what;
    std::string body;
    WinePath key;
    const WineValue* value;
    std::string edited;
  } cases[] = {
      {"a value after the last line", "\n[K] 1\n\"a\"=\"1\"", {u"K"}, &b,
       "\n[K" + kNowSection + "\"a\"=\"1\"\n\"b\"=\"2\"\n"},
      {"the last line replaced", "\n[K] 1\n#time=1\n\"a\"=\"1\"", {u"K"}, &a,
       "\n[K" + kNowSection + "\"a\"=\"2\"\n"},
      {"the last line stored already", "\n[K] 1\n\"a\"=\"2\"", {u"K"}, &a,
       "\n[K] 1\n\"a\"=\"2\""},
      {"a value replaced", "\n[K] 1\n#time=1\n\"a\"=\"1\"\n\"c\"=\"3\"\n", {u"K"}, &a,
       "\n[K" + kNowSection + "\"a\"=\"2\"\n\"c\"=\"3\"\n"},
      {"a value stored already", "\n[K] 1\n\"a\"=\"2\"\n\"c\"=\"3\"\n", {u"K"}, &a,
       "\n[K] 1\n\"a\"=\"2\"\n\"c\"=\"3\"\n"},
      {"a section line last", "\n[K] 1", {u"K"}, &b, "\n[K" + kNowSection + "\"b\"=\"2\"\n"},
      {"a section line without seconds last", "\n[K]", {u"K"}, &b,
       "\n[K" + kNowSection + "\"b\"=\"2\"\n"},
      {"a new key after the last line", "\n[K] 1\n\"a\"=\"1\"", {u"L"}, &b,
       "\n[K] 1\n\"a\"=\"1\"\n\n[L" + kNowSection + "\"b\"=\"2\"\n"},
      {"text after the stamp", "\n[K] 1798262339 junk\n#time=1\n\"a\"=\"1\"\n", {u"K"}, &b,
       "\n[K] 1798196220 junk\n#time=1dd945eaaf049d0\n\"a\"=\"1\"\n\"b\"=\"2\"\n"},
      {"text and no stamp", "\n[K]junk\n\"a\"=\"1\"\n", {u"K"}, &b,
       "\n[K] 1798196220junk\n#time=1dd945eaaf049d0\n\"a\"=\"1\"\n\"b\"=\"2\"\n"},
      {"a parent's stamp with text after it", "\n[K] 7 x\n\"a\"=\"1\"\n", {u"K", u"S"}, &b,
       "\n[K] 1798196220 x\n#time=1dd945eaaf049d0\n\"a\"=\"1\"\n\n[K\\\\S" + kNowSection +
           "\"b\"=\"2\"\n"},
  };
  for (const std::string eol : {"\n", "\r\n"}) {
    auto with = [&](std::string text) {
      std::string out;
      for (char c : text) out += c == '\n' ? eol : std::string(1, c);
      return out;
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (eol == "\n" ? ", LF" : ", CR LF"));
      EXPECT_EQ(Edited(with(kHead + c.body), c.key, c.value), with(kHead + c.edited));
    }
  }
}

TEST(WineEdit, RefusesAKeyWineMergesFromTwoPlaces) {
  const WineValue value = Sz(u"v", u"x");
  const std::string two_sections = kHead + "\n[K]\n\"a\"=\"1\"\n\n[L]\n\n[k]\n\"b\"=\"2\"\n";
  EXPECT_EQ(Edited(two_sections, {u"K"}, &value).substr(0, 7), "line 6:");
  const std::string two_values = kHead + "\n[K]\n\"v\"=\"1\"\n\"V\"=\"2\"\n";
  EXPECT_EQ(Edited(two_values, {u"K"}, &value).substr(0, 7), "line 8:");
}

// The text after a deletion of the key (a null `value`) or of its value.
std::string Deleted(const std::string& text, const WinePath& key, const WineName* value) {
  WineScan scan;
  StoreError error;
  if (!Kept(ScanWineHive(text, key, &scan), &error)) return "scan: " + error.detail;
  WinePlan plan;
  if (!Kept(PlanWineDeletion(text, scan, key, value, Now(), &plan), &error)) {
    return "line " + std::to_string(error.line) + ": " + error.detail;
  }
  return Applied(text, plan);
}

// Deletions as Wine's save leaves them (the wine suite holds the tool to
// regedit for each of these on a real prefix): the sections of the subtree
// go, at the end of the file with the blank line before them; the parent
// is touched, and gets a section where it is left bare; a key with
// subkeys loses its section with its last value.
TEST(WineEdit, DeletesAsWinesSaveLeavesIt) {
  const WineName v = u"v";
  const struct {
    const char* name;
    std::string text;
    WinePath key;
    const WineName* value;
    std::string after;
  } cases[] = {
      {"the subtree at the end, after a parent without a #time line",
       kHead + "\n[A] 1\n\n[A\\\\B\\\\Zed] 1\n#time=1\n", {u"a", u"b"}, nullptr,
       kHead + "\n[A" + kNowSection},
      {"a subtree in the middle, its parent left bare",
       kHead + "\n[P\\\\Q] 1\n#time=1\n\"x\"=\"1\"\n\n[P\\\\Q\\\\R] 1\n#time=1\n\n[S] 1\n",
       {u"P", u"Q"}, nullptr, kHead + "\n[P" + kNowSection + "\n[S] 1\n"},
      {"a sibling stays, the parent has no section",
       kHead + "\n[P\\\\Q] 1\n#time=1\n\n[P\\\\Qz] 1\n#time=1\n", {u"P", u"Q"}, nullptr,
       kHead + "\n[P\\\\Qz] 1\n#time=1\n"},
      {"the last value of a key with a subkey",
       kHead + "\n[K] 1\n#time=1\n\"v\"=\"1\"\n\n[K\\\\Sub] 1\n#time=1\n", {u"K"}, &v,
       kHead + "\n[K\\\\Sub] 1\n#time=1\n"},
      {"a value of several, the key touched",
       kHead + "\n[K] 1\n#time=1\n\"V\"=\"1\"\n\"w\"=\"2\"\n", {u"K"}, &v,
       kHead + "\n[K" + kNowSection + "\"w\"=\"2\"\n"},
      {"nothing there", kHead + "\n[K] 1\n#time=1\n\"w\"=\"2\"\n", {u"K", u"X"}, nullptr,
       kHead + "\n[K] 1\n#time=1\n\"w\"=\"2\"\n"},
      // The fuzz target found the blank line taken, and the hex data then
      // continued past the end of the file.
      {"the last section, after hex data that a blank line ends",
       kHead + "\n[K] 1\n\"h\"=hex:01,\\\n\n[L] 1\n", {u"L"}, nullptr,
       kHead + "\n[K] 1\n\"h\"=hex:01,\\\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Deleted(c.text, c.key, c.value), c.after);
  }
}

}  // namespace
