// SPDX-License-Identifier: MIT
// The run sequence against a scripted fake of the platform calls, linked in
// place of the store: the only way to see a disposition other than 1 or 2,
// a set call that fails after the key opened, or an allocation that fails.
#include "regput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <map>
#include <string>
#include <vector>

#include "import_calls.h"
#include "registry_api.h"

namespace {

// Runs RegPutMain in this process with scripted argument lists and checks its status, its two
// output streams and the exact order of the calls it makes. The platform and import functions
// defined at the end append their names to the shared `fake`, record what they were given and
// return what the test put there beforehand. So a test first sets the answers, then calls RunTool,
// then reads `fake`. A status of 1 means the work was done; the tests expect 0 for a failure and
// also for help and version. The handle below is a marker that is compared and never dereferenced.
struct HKEY__* const kOpenedKey = reinterpret_cast<HKEY>(std::uintptr_t{0x1234});

// What the fake answers, and what it saw.
struct FakeRegistry {
  // The defaults script a run in which each call succeeds, so a test sets only the answer it is
  // about.
  LONG create_status = ERROR_SUCCESS;
  DWORD disposition = REG_CREATED_NEW_KEY;
  LONG set_status = ERROR_SUCCESS;
  const char* system_text = "System text.\n";  // null: FormatMessageA gives 0

  // Calls in the order they came, each added on entry, so a call that then fails is listed too.
  // "release image" is no call of the platform: operator delete[] adds it.
  std::vector<std::string> events;
  std::string created_path;
  std::string created_class;
  HKEY created_root = nullptr;
  // The 99s are values no test expects. A check for 0 can then pass only if the call really came
  // and passed 0.
  DWORD created_options = 99, created_access = 0, created_reserved = 99;
  bool created_security_null = false;
  DWORD disposition_before_call = 99;
  std::string set_name;
  // set_name is "" for a null name as well as for an empty one; this flag tells them apart.
  bool set_name_null = false;
  DWORD set_type = 0;
  std::vector<BYTE> set_bytes;
  // Kept only as an address for operator delete[] to compare. The buffer may be gone once the run
  // ends, so tests read set_bytes, which is a copy.
  const void* set_data = nullptr;
  DWORD format_flags = 0, format_id = 0, format_language = 0;
  // Texts handed out by FormatMessageA and not yet given to LocalFree. It must be back at 0 when a
  // test ends.
  int open_texts = 0;

  // The import's calls.
  const char* import_bytes = "REGEDIT4\r\n";  // null: the file cannot be read
  std::map<std::string, const char*> import_files;  // bytes by path, before import_bytes
  ImportOutcome import_outcome;
  std::string import_path;
  std::vector<std::string> import_paths;
  std::vector<ImportKey> imported;
};

FakeRegistry fake;
// Not part of FakeRegistry, so assigning a new FakeRegistry does not clear it; SetUp does that
// separately.
bool fail_nothrow_array_new = false;

struct RunResult {
  int status;
  std::string out;
  std::string err;
};

// Takes over the file: it is closed here, which also deletes a tmpfile, and must not be used
// afterwards. The rewind is needed because the run left the position at the end of what it wrote.
std::string ReadBack(std::FILE* file) {
  std::string text;
  std::rewind(file);
  // c is an int so that a byte 0xFF in the output is not taken for EOF.
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(file);
  return text;
}

// The argv pointers lead into the strings of args, which outlive the call. As for a real main, a
// null pointer follows the last argument and is not counted: {"prog", "K"} gives argc 2 and three
// pointers.
RunResult RunTool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  RunResult result;
  result.status = RegPutMain(static_cast<int>(args.size()), argv.data(), out, err);
  result.out = ReadBack(out);
  result.err = ReadBack(err);
  return result;
}

class RunSequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // `fake` is global and would carry events and answers from one test into the next. SetUp runs
    // once a test, so a test that loops over cases resets `fake` itself where earlier events would
    // disturb the comparison.
    fake = FakeRegistry();
    fail_nothrow_array_new = false;
  }
  void TearDown() override { EXPECT_EQ(fake.open_texts, 0) << "a message text was not released"; }
};

using Events = std::vector<std::string>;

TEST_F(RunSequenceTest, WritesTheValueAndClosesTheKey) {
  RunResult r = RunTool({"prog", "Software\\Example", "Greeting", "REG_SZ", "Hello"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  // The whole list is compared, so an extra call, such as FormatMessageA on success, fails the
  // test as well.
  EXPECT_EQ(fake.events, (Events{"RegCreateKeyExA", "RegSetValueExA", "RegCloseKey"}));
  EXPECT_EQ(fake.created_root, HKEY_CURRENT_USER);
  EXPECT_EQ(fake.created_path, "Software\\Example");
  EXPECT_EQ(fake.created_reserved, 0u);
  EXPECT_EQ(fake.created_class, "");
  EXPECT_EQ(fake.created_options, 0u);
  // The value of KEY_ALL_ACCESS. Comparing with the number checks the header's constant too.
  EXPECT_EQ(fake.created_access, 0xF003Fu);
  EXPECT_TRUE(fake.created_security_null);
  // The caller must have set its variable to 0 before the call; the fake reads it before storing
  // an answer there.
  EXPECT_EQ(fake.disposition_before_call, 0u);
  EXPECT_EQ(fake.set_name, "Greeting");
  EXPECT_EQ(fake.set_type, 1u);
  // The terminating zero counts as data: five letters give six bytes.
  EXPECT_EQ(fake.set_bytes, (std::vector<BYTE>{'H', 'e', 'l', 'l', 'o', 0}));
}

TEST_F(RunSequenceTest, EitherDispositionIsSuccessAndExtraArgumentsAreIgnored) {
  for (DWORD disposition : {REG_CREATED_NEW_KEY, REG_OPENED_EXISTING_KEY}) {
    SCOPED_TRACE(disposition);
    fake = FakeRegistry();
    fake.disposition = disposition;
    // The name is empty but must arrive as "" and not as null. The type is taken from its fixed
    // place, so the later "REG_SZ" has no effect.
    RunResult r = RunTool({"prog", "K", "", "REG_DWORD", "-1", "extra", "REG_SZ"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fake.set_name_null);
    EXPECT_EQ(fake.set_name, "");
    EXPECT_EQ(fake.set_type, 4u);
    // -1 wraps to 0xFFFFFFFF, four equal bytes, so this case says nothing about byte order.
    EXPECT_EQ(fake.set_bytes, (std::vector<BYTE>{0xFF, 0xFF, 0xFF, 0xFF}));
  }
}

TEST_F(RunSequenceTest, BinaryBufferIsReleasedBeforeTheKeyIsClosed) {
  // The blank between the pairs is skipped and hex digits count in either case: "0A 1b" becomes
  // 0x0A, 0x1B.
  RunResult r = RunTool({"prog", "K", "v", "REG_BINARY", "0A 1b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(fake.set_bytes, (std::vector<BYTE>{0x0A, 0x1B}));
  EXPECT_EQ(fake.events,
            (Events{"RegCreateKeyExA", "RegSetValueExA", "release image", "RegCloseKey"}));
}

TEST_F(RunSequenceTest, EmptyBinaryImageIsWrittenWithNoBytes) {
  // A single digit makes no whole byte, so the image is empty, yet the value is still written.
  RunResult r = RunTool({"prog", "K", "v", "REG_BINARY", "7"});
  EXPECT_EQ(r.status, 1);
  // set_bytes would also be empty if no set call had come. The type, 0 until then, proves that it
  // did.
  EXPECT_EQ(fake.set_type, 3u);
  EXPECT_TRUE(fake.set_bytes.empty());
}

TEST_F(RunSequenceTest, TooFewArgumentsFailWithUsageAndTouchNothing) {
  // The longest of these has four entries, one short of the five a write needs.
  const std::vector<std::vector<std::string>> runs = {
      {"prog"}, {"prog", "K"}, {"prog", "K", "v", "REG_SZ"}};
  for (const auto& args : runs) {
    SCOPED_TRACE(args.size());
    fake = FakeRegistry();
    RunResult r = RunTool(args);
    EXPECT_EQ(r.status, 0);
    // The prefix is argv[0] as given, while the usage text names the tool itself.
    EXPECT_EQ(r.err, "prog: usage: regput <key path> <value name> <type name> <data>\n"
          "Try 'regput --help' for more information.\n");
    EXPECT_TRUE(fake.events.empty());
  }
}

TEST_F(RunSequenceTest, NoProgramPathStillGivesAMessage) {
  char* argv[] = {nullptr};
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(RegPutMain(0, argv, out, err), 0);
  // With argc 0 there is no name to put in front, so the wording is left open: the position in err
  // only has to have moved.
  EXPECT_GT(std::ftell(err), 0);
  EXPECT_EQ(std::ftell(out), 0);
  std::fclose(out);
  std::fclose(err);
}

TEST_F(RunSequenceTest, HelpAndVersionWriteOnlyToStandardOutputAndCallNothing) {
  const RunResult help = RunTool({"prog", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // rfind with position 0 can match only at the start, so this asks whether the help begins with
  // the usage line.
  EXPECT_EQ(help.out.rfind("Usage: regput <key path> <value name> <type name> <data>\n", 0), 0u)
      << help.out;
  for (const char* spelling : {"-h", "/?"}) {
    SCOPED_TRACE(spelling);
    EXPECT_EQ(RunTool({"prog", spelling}).out, help.out);
  }
  const RunResult version = RunTool({"prog", "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.out, "regput " REGPUT_VERSION "\n");
  EXPECT_TRUE(fake.events.empty());
}

// Only the exact option, alone, is one; anything near it is a run with too
// few arguments.
TEST_F(RunSequenceTest, NearMissesOfTheOptionsGetTheUsageMessage) {
  const std::vector<std::vector<std::string>> runs = {
      {"prog", "--HELP"}, {"prog", "-help"},   {"prog", "/h"},
      {"prog", "--help", "K"}, {"prog", "--version", "K", "v"}, {"prog", "--version="},
  };
  for (const auto& args : runs) {
    // Names the option and how many arguments follow it: {"prog", "--help", "K"} gives "--help
    // +1". Each row needs at least two entries, or the subtraction would wrap.
    SCOPED_TRACE(args[1] + " +" + std::to_string(args.size() - 2));
    RunResult r = RunTool(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "prog: usage: regput <key path> <value name> <type name> <data>\n"
          "Try 'regput --help' for more information.\n");
  }
  EXPECT_TRUE(fake.events.empty());
}

TEST_F(RunSequenceTest, FailedKeyReportsTheSystemTextAndClosesNothing) {
  fake.create_status = ERROR_ACCESS_DENIED;
  fake.system_text = "Access is denied.\r\n";
  // The type is bogus as well, which shows that the key is created before the type is looked at:
  // only the key's failure is reported.
  RunResult r = RunTool({"C:\\bin\\regput.exe", "K", "v", "bogus", "x"});
  EXPECT_EQ(r.status, 0);
  // The system text follows the full stop without a blank and brings its own line end; the tool
  // adds none.
  EXPECT_EQ(r.err, "C:\\bin\\regput.exe: Registry key cannot be created.Access is denied.\r\n");
  EXPECT_EQ(fake.events, (Events{"RegCreateKeyExA", "FormatMessageA", "LocalFree"}));
  // FORMAT_MESSAGE_ALLOCATE_BUFFER (0x100) with FORMAT_MESSAGE_FROM_SYSTEM (0x1000). The first
  // makes the callee allocate the text, hence the LocalFree.
  EXPECT_EQ(fake.format_flags, 0x1100u);
  EXPECT_EQ(fake.format_id, 5u);
  // The neutral language with the default sublanguage: 1 shifted left by 10, plus 0.
  EXPECT_EQ(fake.format_language, 0x400u);
}

TEST_F(RunSequenceTest, UnexpectedDispositionFailsWithoutSystemText) {
  for (DWORD disposition : {0u, 3u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(disposition);
    fake = FakeRegistry();
    fake.disposition = disposition;
    RunResult r = RunTool({"prog", "K", "v", "REG_SZ", "x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "prog: Registry key cannot be created.\n");
    // The call itself succeeded, so there is a key to close but no error code to look up.
    EXPECT_EQ(fake.events, (Events{"RegCreateKeyExA", "RegCloseKey"}));
  }
}

TEST_F(RunSequenceTest, UnknownTypeFailsAfterTheKeyWasOpened) {
  // Type names are matched by case: "reg_sz" is unknown although REG_SZ is not.
  RunResult r = RunTool({"prog", "K", "v", "reg_sz", "x"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "prog: Unknown value type \"reg_sz\"; use REG_SZ, REG_EXPAND_SZ, REG_DWORD, "
            "REG_DWORD_LITTLE_ENDIAN or REG_BINARY.\n");
  EXPECT_EQ(fake.events, (Events{"RegCreateKeyExA", "RegCloseKey"}));
}

TEST_F(RunSequenceTest, FailedSetReportsTheSystemTextAfterABlank) {
  fake.set_status = ERROR_INVALID_PARAMETER;
  fake.system_text = "The parameter is incorrect.\n";
  RunResult r = RunTool({"prog", "K", "v", "REG_SZ", "x"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "prog: Registry value cannot be added. The parameter is incorrect.\n");
  EXPECT_EQ(fake.format_id, 87u);
  // The text is fetched and released while the key is still open; the key is closed last on this
  // path too.
  EXPECT_EQ(fake.events, (Events{"RegCreateKeyExA", "RegSetValueExA", "FormatMessageA",
                                 "LocalFree", "RegCloseKey"}));
}

TEST_F(RunSequenceTest, MissingSystemTextGivesTheNumberAndALineEnd) {
  fake.system_text = nullptr;
  fake.create_status = 123456;
  RunResult key = RunTool({"prog", "K", "v", "REG_SZ", "x"});
  EXPECT_EQ(key.status, 0);
  EXPECT_EQ(key.err, "prog: Registry key cannot be created.123456\n");
  // No LocalFree here, since nothing was allocated.
  EXPECT_EQ(fake.events, (Events{"RegCreateKeyExA", "FormatMessageA"}));

  // Without this reset the create status would still be a failure and the run would never reach
  // the set call.
  fake = FakeRegistry();
  fake.system_text = nullptr;
  fake.set_status = 1016;
  RunResult value = RunTool({"prog", "K", "v", "REG_SZ", "x"});
  EXPECT_EQ(value.status, 0);
  EXPECT_EQ(value.err, "prog: Registry value cannot be added. 1016\n");
}

TEST_F(RunSequenceTest, AnImportIsReadThenCheckedWholeThenStored) {
  fake.import_bytes =
      "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n\"v\"=dword:00000001\r\n"
      "[HKEY_CURRENT_USER]\r\n";
  RunResult r = RunTool({"prog", "--import", "bundle.reg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(fake.import_path, "bundle.reg");
  // A single StoreImport takes both keys, after the whole text has been parsed.
  EXPECT_EQ(fake.events, (Events{"ReadImportSource", "SelectRunCodePage", "StoreImport"}));
  ASSERT_EQ(fake.imported.size(), 2u);
  // The root is not among the names; a section for the root alone, like the second one, has an
  // empty list.
  EXPECT_EQ(fake.imported[0].names, (std::vector<std::string>{"Software", "A"}));
  // Lines count from 1 and blank ones count too: header 1, blank 2, section 3, value 4.
  EXPECT_EQ(fake.imported[0].line, 3u);
  ASSERT_EQ(fake.imported[0].values.size(), 1u);
  EXPECT_EQ(fake.imported[0].values[0].line, 4u);
  EXPECT_TRUE(fake.imported[1].names.empty());
}

ImportOutcome FailedAt(LONG status, std::size_t file, std::size_t line, bool value,
                       bool deletion = false) {
  ImportOutcome outcome;
  outcome.status = status;
  outcome.file = file;
  outcome.line = line;
  outcome.value = value;
  outcome.deletion = deletion;
  return outcome;
}

TEST_F(RunSequenceTest, AnImportThatFailsSaysWhereAndWhy) {
  struct Case {
    std::vector<std::string> files;
    const char* bytes;
    ImportOutcome outcome;
    const char* err;
    Events events;
  };
  const Events stored = {"ReadImportSource", "SelectRunCodePage", "StoreImport",
                         "FormatMessageA", "LocalFree"};
  const char kKey[] = "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n";
  const Case cases[] = {
      {{"gone.reg"}, nullptr, {}, "prog: Registry file cannot be read: gone.reg: No such file\n",
       {"ReadImportSource"}},
      {{"-"}, "REGEDIT4\n[-HKEY_CURRENT_USER\\A]\n\"v\"=\"x\"\n", {},
       "prog: Registry file cannot be imported: standard input, line 3: a value after a key's "
       "deletion, which a registry editor drops; nothing was stored.\n",
       {"ReadImportSource", "SelectRunCodePage"}},
      {{"f.reg"}, "REGEDIT4\n\n[-HKEY_CURRENT_USER]\n", {},
       "prog: Registry file cannot be imported: f.reg, line 3: a deletion of HKEY_CURRENT_USER "
       "itself, which a registry editor does not make; nothing was stored.\n",
       {"ReadImportSource", "SelectRunCodePage"}},
      {{"f.reg"}, "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"v\"=\"x\"\n",
       FailedAt(ERROR_ACCESS_DENIED, 0, 3, true),
       "prog: f.reg, line 3: Registry value cannot be added. System text.\n", stored},
      {{"f.reg"}, kKey, FailedAt(ERROR_ACCESS_DENIED, 0, 2, false),
       "prog: f.reg, line 2: Registry key cannot be created.System text.\n", stored},
      {{"f.reg"}, kKey, FailedAt(ERROR_ACCESS_DENIED, 0, 2, false, true),
       "prog: f.reg, line 2: Registry key cannot be deleted. System text.\n", stored},
      {{"f.reg"}, kKey, FailedAt(ERROR_ACCESS_DENIED, 0, 3, true, true),
       "prog: f.reg, line 3: Registry value cannot be deleted. System text.\n", stored},
      // A store that could not be opened stands on no line of the file.
      {{"f.reg"}, kKey, FailedAt(ERROR_BADDB, 0, 0, false),
       "prog: Registry key cannot be created.System text.\n", stored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    fake = FakeRegistry();
    fake.import_bytes = c.bytes;
    fake.import_outcome = c.outcome;
    std::vector<std::string> args = {"prog", "--import"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    RunResult r = RunTool(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(fake.events, c.events);
  }
}

TEST_F(RunSequenceTest, SeveralFilesAreOneImportInTheOrderNamed) {
  fake.import_files = {{"a.reg", "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n"},
                       {"b.reg", "REGEDIT4\n\n\n[-HKEY_CURRENT_USER\\B]\n[HKEY_CURRENT_USER\\C]\n"}};
  fake.import_outcome = FailedAt(ERROR_ACCESS_DENIED, 1, 5, false);
  RunResult r = RunTool({"prog", "--import", "a.reg", "b.reg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(fake.import_paths, (std::vector<std::string>{"a.reg", "b.reg"}));
  EXPECT_EQ(fake.events, (Events{"ReadImportSource", "SelectRunCodePage", "ReadImportSource",
                                 "StoreImport", "FormatMessageA", "LocalFree"}));
  ASSERT_EQ(fake.imported.size(), 3u);
  EXPECT_EQ(fake.imported[0].names, (std::vector<std::string>{"A"}));
  EXPECT_EQ(fake.imported[0].file, 0u);
  EXPECT_EQ(fake.imported[1].names, (std::vector<std::string>{"B"}));
  EXPECT_TRUE(fake.imported[1].deleted);
  EXPECT_EQ(fake.imported[1].file, 1u);
  EXPECT_EQ(fake.imported[2].line, 5u);
  EXPECT_EQ(fake.imported[2].file, 1u);
  // The failure is named in the file it stands in.
  EXPECT_EQ(r.err, "prog: b.reg, line 5: Registry key cannot be created.System text.\n");
}

TEST_F(RunSequenceTest, AnyFileOfSeveralUnreadOrRefusedStoresNothing) {
  const struct {
    const char* second;
    const char* err;
  } cases[] = {
      {nullptr, "prog: Registry file cannot be read: b.reg: No such file\n"},
      {"REGEDIT4\n[HKEY_CLASSES_ROOT\\X]\n",
       "prog: Registry file cannot be imported: b.reg, line 2: a key of HKEY_CLASSES_ROOT, which "
       "this tool does not import (only HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE); nothing was "
       "stored.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    fake = FakeRegistry();
    fake.import_files = {{"b.reg", c.second}};
    RunResult r = RunTool({"prog", "--import", "a.reg", "b.reg", "c.reg"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(fake.import_paths, (std::vector<std::string>{"a.reg", "b.reg"}));
    EXPECT_TRUE(fake.imported.empty());
  }
}

TEST_F(RunSequenceTest, EveryArgumentAfterImportNamesAFile) {
  // Four arguments after it are four files, never a key path and a value.
  RunResult files = RunTool({"prog", "--import", "v", "REG_SZ", "x"});
  EXPECT_EQ(files.status, 1);
  EXPECT_EQ(fake.import_paths, (std::vector<std::string>{"v", "REG_SZ", "x"}));
  EXPECT_EQ(fake.created_path, "");
  fake = FakeRegistry();
  RunResult r = RunTool({"prog", "--import"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("usage"), std::string::npos);
  EXPECT_TRUE(fake.events.empty());
}

TEST_F(RunSequenceTest, BinaryBufferThatCannotBeObtainedWritesNothing) {
  fail_nothrow_array_new = true;
  RunResult r = RunTool({"prog", "K", "v", "REG_BINARY", "0a0b"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "prog: Not enough memory for the binary data.\n");
  // The buffer is asked for after the key was opened, so the key still has to be closed, and no
  // set call may come.
  EXPECT_EQ(fake.events, (Events{"RegCreateKeyExA", "RegCloseKey"}));
}

}  // namespace

// The fake platform calls.

LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass,
                     DWORD dwOptions, REGSAM samDesired,
                     const LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                     LPDWORD lpdwDisposition) {
  fake.events.push_back("RegCreateKeyExA");
  fake.created_root = hKey;
  fake.created_path = lpSubKey;
  fake.created_reserved = Reserved;
  // The marker keeps a null class apart from the empty one the tests expect.
  fake.created_class = lpClass != nullptr ? lpClass : "(null)";
  fake.created_options = dwOptions;
  fake.created_access = samDesired;
  fake.created_security_null = lpSecurityAttributes == nullptr;
  fake.disposition_before_call = *lpdwDisposition;
  // A failing call leaves the handle and the disposition as the caller had them.
  if (fake.create_status != ERROR_SUCCESS) return fake.create_status;
  *phkResult = kOpenedKey;
  *lpdwDisposition = fake.disposition;
  return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD /*Reserved*/, DWORD dwType,
                    const BYTE* lpData, DWORD cbData) {
  fake.events.push_back("RegSetValueExA");
  EXPECT_EQ(hKey, kOpenedKey);
  fake.set_name_null = lpValueName == nullptr;
  fake.set_name = lpValueName != nullptr ? lpValueName : "";
  fake.set_type = dwType;
  fake.set_data = lpData;
  // With no bytes the pointer is not touched, so it may be null.
  if (cbData > 0) fake.set_bytes.assign(lpData, lpData + cbData);
  return fake.set_status;
}

LONG RegCloseKey(HKEY hKey) {
  fake.events.push_back("RegCloseKey");
  EXPECT_EQ(hKey, kOpenedKey);
  return ERROR_SUCCESS;
}

DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPSTR lpBuffer, DWORD nSize, va_list* Arguments) {
  fake.events.push_back("FormatMessageA");
  fake.format_flags = dwFlags;
  fake.format_id = dwMessageId;
  fake.format_language = dwLanguageId;
  EXPECT_EQ(lpSource, nullptr);
  EXPECT_EQ(nSize, 0u);
  EXPECT_EQ(Arguments, nullptr);
  if (fake.system_text == nullptr) return 0;
  // Allocated with malloc because LocalFree below releases it with free. With the allocate flag
  // lpBuffer is really the address of a char pointer, which receives the text; the length returned
  // leaves out the terminator.
  char* text = static_cast<char*>(std::malloc(std::strlen(fake.system_text) + 1));
  std::strcpy(text, fake.system_text);
  *reinterpret_cast<char**>(lpBuffer) = text;
  ++fake.open_texts;
  return static_cast<DWORD>(std::strlen(text));
}

HLOCAL LocalFree(HLOCAL hMem) {
  fake.events.push_back("LocalFree");
  // Counted down whatever the pointer is, so one release too many leaves -1 and fails the test as
  // a missing one does.
  --fake.open_texts;
  std::free(hMem);
  return nullptr;
}

StoreResult ReadImportText(std::string_view bytes, std::vector<ImportKey>* keys, KeptBytes* held) {
  return ReadImportFile(bytes, keys, held);
}

StoreResult ReadImportSource(const char* path, std::string* bytes) {
  fake.events.push_back("ReadImportSource");
  fake.import_path = path;
  fake.import_paths.push_back(path);
  const auto named = fake.import_files.find(path);
  const char* held = named != fake.import_files.end() ? named->second : fake.import_bytes;
  if (held == nullptr) return Failure(ERROR_PATH_NOT_FOUND, "No such file");
  *bytes = held;
  return Succeeded();
}

void SelectRunCodePage() { fake.events.push_back("SelectRunCodePage"); }

ImportOutcome StoreImport(const std::vector<ImportKey>& keys) {
  fake.events.push_back("StoreImport");
  // A copy, because the test looks at the keys after the run has ended.
  fake.imported = keys;
  return fake.import_outcome;
}

// The binary image's buffer comes from the nothrow array form; these let a
// test refuse it and see when it is released.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  // Only the nothrow array form refuses. Strings and vectors, the tests' own among them, allocate
  // through other forms and go on working.
  if (fail_nothrow_array_new) return nullptr;
  return std::malloc(size);
}

void operator delete[](void* p) noexcept {
  // This operator serves the whole program, so only the address last given to RegSetValueExA is
  // reported. The null check matters because set_data is null until a set call comes. Adding the
  // event allocates and frees through the non-array forms and so does not come back here.
  if (p != nullptr && p == fake.set_data) fake.events.push_back("release image");
  std::free(p);
}

// The compiler may call the sized form instead; forwarding keeps the release visible either way.
void operator delete[](void* p, std::size_t) noexcept { operator delete[](p); }
