// SPDX-License-Identifier: MIT
// The store through its registry calls, on real files in a fresh folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/file.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "hive_file.h"
#include "registry_api.h"
#include "test_util.h"

#include "failing_allocator.h"

namespace {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hive_ = dir_ / "data/regput/HKEY_CURRENT_USER.reg";
    setenv("REGPUT_HIVE", hive_.c_str(), 1);
  }
  void TearDown() override { unsetenv("REGPUT_HIVE"); }

  // Creates the key and returns the status; the handle is closed.
  LONG Create(const char* path, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    DWORD ignored = 0;
    LONG status = RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key,
                                  disposition ? disposition : &ignored);
    if (status == ERROR_SUCCESS) {
      EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }
    return status;
  }

  LONG Set(const char* path, const char* name, DWORD type, const std::string& bytes) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    LONG status = RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key, &disposition);
    if (status != ERROR_SUCCESS) return status;
    status = RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                            static_cast<DWORD>(bytes.size()));
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    return status;
  }

  // The hive as UTF-8 text, whichever encoding the file is in.
  std::string Hive() { return HiveTextOf(ReadFileOrDie(hive_)); }

  std::string SystemText(LONG status) {
    char* text = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM,
                                  nullptr, static_cast<DWORD>(status), 0x400,
                                  reinterpret_cast<LPSTR>(&text), 0, nullptr);
    if (length == 0) return "";
    std::string result(text, length);
    LocalFree(text);
    return result;
  }

  TempDir dir_;
  std::string hive_;
};

TEST_F(StoreTest, CreatesNestedKeysAndReportsTheDisposition) {
  DWORD disposition = 0;
  ASSERT_EQ(Create("Software\\\\A\\B\\C\\", &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  EXPECT_EQ(Hive(),
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software]\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\A]\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\A\\B]\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\A\\B\\C]\r\n");
  const char* opened[] = {"software\\a\\b\\c", "SOFTWARE\\A", "", nullptr};
  for (const char* path : opened) {
    SCOPED_TRACE(path ? path : "(null)");
    disposition = 0;
    ASSERT_EQ(Create(path, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  }
  EXPECT_EQ(Create("Software\\A\\b\\NEW", &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  EXPECT_NE(Hive().find("[HKEY_CURRENT_USER\\Software\\A\\B\\NEW]"), std::string::npos);
}

TEST_F(StoreTest, NamesMatchWithoutCaseAndKeepTheirFirstSpelling) {
  ASSERT_EQ(Set("Soft\\App", "Colour", REG_SZ, Sz("red")), ERROR_SUCCESS);
  ASSERT_EQ(Set("SOFT\\app", "COLOUR", REG_SZ, Sz("blue")), ERROR_SUCCESS);
  EXPECT_EQ(Hive(),
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Soft]\r\n\r\n"
            "[HKEY_CURRENT_USER\\Soft\\App]\r\n\"Colour\"=\"blue\"\r\n");
}

TEST_F(StoreTest, ReplacesAcrossTypesAndWritesTheDefaultValue) {
  ASSERT_EQ(Set("K", "v", REG_DWORD, std::string("\x2a\0\0\0", 4)), ERROR_SUCCESS);
  ASSERT_EQ(Set("K", "v", REG_BINARY, "\x01\x02"), ERROR_SUCCESS);
  ASSERT_EQ(Set("K", "", REG_EXPAND_SZ, Sz("%HOME%")), ERROR_SUCCESS);
  ASSERT_EQ(Set("K", nullptr, REG_SZ, Sz("d")), ERROR_SUCCESS);
  ASSERT_EQ(Set("", "top", REG_SZ, Sz("t")), ERROR_SUCCESS);
  EXPECT_EQ(Hive(),
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CURRENT_USER]\r\n\"top\"=\"t\"\r\n\r\n"
            "[HKEY_CURRENT_USER\\K]\r\n\"v\"=hex:01,02\r\n@=\"d\"\r\n");
}

TEST_F(StoreTest, RefusesNamesItCannotHoldAndLeavesTheHiveAlone) {
  ASSERT_EQ(Set("K", "v", REG_SZ, Sz("x")), ERROR_SUCCESS);
  const std::string before = Hive();
  const std::string long_key(256, 'k');
  const std::string long_value(16384, 'v');
  EXPECT_EQ(Create("\\K"), ERROR_BAD_PATHNAME);
  EXPECT_EQ(Create(("K\\" + long_key).c_str()), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Create("K\\line\nbreak"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Create("K\\car\rriage"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Set("K", long_value.c_str(), REG_SZ, Sz("x")), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Hive(), before);

  // A value name holds a line break as regedit's escape, and matches again.
  ASSERT_EQ(Set("K", "a\r\nb", REG_SZ, Sz("x")), ERROR_SUCCESS);
  EXPECT_NE(Hive().find("\"a\\r\\nb\"=\"x\"\r\n"), std::string::npos) << Hive();
  const std::string with_break = Hive();
  ASSERT_EQ(Set("K", "A\r\nB", REG_SZ, Sz("x")), ERROR_SUCCESS);
  EXPECT_EQ(Hive(), with_break);

  // The limits themselves are fine.
  EXPECT_EQ(Create(std::string(255, 'k').c_str()), ERROR_SUCCESS);
  EXPECT_EQ(Set("K", long_value.substr(1).c_str(), REG_SZ, Sz("x")), ERROR_SUCCESS);
}

TEST_F(StoreTest, AnUnchangedValueDoesNotRewriteTheFile) {
  ASSERT_EQ(Set("K", "v", REG_SZ, Sz("same")), ERROR_SUCCESS);
  struct stat before;
  ASSERT_EQ(stat(hive_.c_str(), &before), 0);
  ASSERT_EQ(Set("k", "V", REG_SZ, Sz("same")), ERROR_SUCCESS);
  ASSERT_EQ(Create("K"), ERROR_SUCCESS);
  struct stat after;
  ASSERT_EQ(stat(hive_.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  ASSERT_EQ(Set("K", "v", REG_SZ, Sz("other")), ERROR_SUCCESS);
  ASSERT_EQ(stat(hive_.c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);
}

TEST_F(StoreTest, EditsKeepEveryUntouchedByte) {
  const std::string hand_made =
      "REGEDIT4\n\n; keep me\n[HKEY_CURRENT_USER\\A]\n\"x\" = \"1\"   \n"
      "\"bin\"=hex:01,\\\n   02\n\n[HKEY_CURRENT_USER\\B]\n";
  ASSERT_EQ(Create(""), ERROR_SUCCESS);  // makes the folder
  WriteFileOrDie(hive_, hand_made);
  ASSERT_EQ(Set("a", "y", REG_DWORD, std::string("\1\0\0\0", 4)), ERROR_SUCCESS);
  ASSERT_EQ(Set("a", "BIN", REG_BINARY, "\x03"), ERROR_SUCCESS);
  EXPECT_EQ(Hive(),
            "REGEDIT4\n\n; keep me\n[HKEY_CURRENT_USER\\A]\n\"x\" = \"1\"   \n"
            "\"bin\"=hex:03\n\"y\"=dword:00000001\n\n[HKEY_CURRENT_USER\\B]\n");
}

TEST_F(StoreTest, CorruptHiveIsRefusedAndLeftByteForByte) {
  ASSERT_EQ(Create(""), ERROR_SUCCESS);
  const std::string corrupt = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=\"unterminated\r\n";
  WriteFileOrDie(hive_, corrupt);
  EXPECT_EQ(Create("A\\New"), ERROR_BADDB);
  EXPECT_EQ(SystemText(ERROR_BADDB),
            "The registry hive is not a registry file that can be edited (" + hive_ +
                " line 4: unterminated quoted string).\n");
  EXPECT_EQ(Set("A", "y", REG_SZ, Sz("z")), ERROR_BADDB);
  EXPECT_EQ(Hive(), corrupt);
  EXPECT_EQ(ListDir(dir_ / "data/regput"),
            (std::vector<std::string>{"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock"}));
}

TEST_F(StoreTest, AFolderInThePlaceOfTheHiveIsRefused) {
  ASSERT_EQ(Create(""), ERROR_SUCCESS);
  ASSERT_EQ(mkdir(hive_.c_str(), 0700), 0);
  EXPECT_EQ(Set("A", "y", REG_SZ, Sz("z")), ERROR_BADDB);
  EXPECT_NE(SystemText(ERROR_BADDB).find("is not a regular file"), std::string::npos);
}

TEST_F(StoreTest, FileSystemFailureNamesTheFileAndTheReason) {
  WriteFileOrDie(dir_ / "plain", "");
  std::string hive = dir_ / "plain/HKEY_CURRENT_USER.reg";
  setenv("REGPUT_HIVE", hive.c_str(), 1);
  EXPECT_EQ(Create("A"), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(SystemText(ERROR_PATH_NOT_FOUND),
            "A folder on the way to the registry hive is missing (opening " + hive +
                ".lock: Not a directory).\n");
}

TEST_F(StoreTest, NewFilesArePrivateAndOnlyTheHiveAndLockRemain) {
  ASSERT_EQ(Set("A", "v", REG_SZ, Sz("x")), ERROR_SUCCESS);
  struct stat st;
  ASSERT_EQ(stat((dir_ / "data").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(stat(hive_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ListDir(dir_ / "data/regput"),
            (std::vector<std::string>{"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock"}));

  ASSERT_EQ(stat((hive_ + ".lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  ASSERT_EQ(chmod(hive_.c_str(), 0640), 0);
  ASSERT_EQ(Set("A", "v", REG_SZ, Sz("y")), ERROR_SUCCESS);
  ASSERT_EQ(stat(hive_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // Root writing another user's hive leaves it that user's: another owner,
  // another group, or both.
  if (geteuid() == 0) {
    const std::pair<uid_t, gid_t> owners[] = {{65534, 0}, {0, 65534}, {65534, 65534}};
    int data = 0;
    for (const auto& [uid, gid] : owners) {
      SCOPED_TRACE(std::to_string(uid) + ":" + std::to_string(gid));
      ASSERT_EQ(chown(hive_.c_str(), uid, gid), 0);
      ASSERT_EQ(Set("A", "v", REG_SZ, Sz("z" + std::to_string(++data))), ERROR_SUCCESS);
      ASSERT_EQ(stat(hive_.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, uid);
      EXPECT_EQ(st.st_gid, gid);
    }
  }
}

// A run is one replacement: closing the keys after the value was written
// writes nothing more, whatever handles the run had open.
TEST_F(StoreTest, ClosingTheKeysAfterTheWriteReplacesNothing) {
  ASSERT_EQ(Set("Existing", "v", REG_SZ, Sz("x")), ERROR_SUCCESS);
  HKEY existing = nullptr, created = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Existing", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &existing, &disposition),
            ERROR_SUCCESS);
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Existing\\New", 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &created,
                            &disposition),
            ERROR_SUCCESS);
  const std::string y = Sz("y");
  ASSERT_EQ(RegSetValueExA(existing, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>(y.data()),
                           static_cast<DWORD>(y.size())),
            ERROR_SUCCESS);
  struct stat written;
  ASSERT_EQ(stat(hive_.c_str(), &written), 0);
  EXPECT_EQ(RegCloseKey(existing), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(created), ERROR_SUCCESS);
  struct stat closed;
  ASSERT_EQ(stat(hive_.c_str(), &closed), 0);
  EXPECT_EQ(closed.st_ino, written.st_ino) << "the hive was replaced again at the close";
  EXPECT_NE(Hive().find("[HKEY_CURRENT_USER\\Existing\\New]"), std::string::npos);
}

TEST_F(StoreTest, SymbolicLinkStaysALinkAndHardLinksAreRefused) {
  ASSERT_EQ(Set("A", "v", REG_SZ, Sz("x")), ERROR_SUCCESS);
  std::string target = dir_ / "target.reg";
  ASSERT_EQ(rename(hive_.c_str(), target.c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), hive_.c_str()), 0);
  ASSERT_EQ(Set("A", "v", REG_SZ, Sz("y")), ERROR_SUCCESS);
  struct stat st;
  ASSERT_EQ(lstat(hive_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(HiveTextOf(ReadFileOrDie(target)).find("\"v\"=\"y\""), std::string::npos);

  std::string other_name = dir_ / "other.reg";
  ASSERT_EQ(link(target.c_str(), other_name.c_str()), 0);
  const std::string before = ReadFileOrDie(target);
  EXPECT_EQ(Set("A", "v", REG_SZ, Sz("z")), ERROR_ACCESS_DENIED);
  EXPECT_NE(SystemText(ERROR_ACCESS_DENIED).find("2 hard links"), std::string::npos);
  EXPECT_EQ(ReadFileOrDie(other_name), before);
}

LONG OpenKey(const char* path, HKEY* key, DWORD* disposition) {
  return RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_ALL_ACCESS, nullptr, key, disposition);
}

LONG SetOn(HKEY key, const char* name, const std::string& bytes) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                        static_cast<DWORD>(bytes.size()));
}

// A run is one replacement of the hive: a new key waits for its value and
// is written with it; later calls of the process see the key all the same;
// a key that gets no value is written when it is closed.
TEST_F(StoreTest, ANewKeyIsWrittenWithItsValueInOneReplacement) {
  const std::string initial = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n";
  ASSERT_EQ(Create("A"), ERROR_SUCCESS);
  WriteFileOrDie(hive_, initial);
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(OpenKey("A\\B\\C", &key, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  EXPECT_EQ(Hive(), initial);  // nothing written yet
  ASSERT_EQ(SetOn(key, "v", Sz("x")), ERROR_SUCCESS);
  const std::string written = initial +
                              "\r\n[HKEY_CURRENT_USER\\A\\B]\r\n\r\n"
                              "[HKEY_CURRENT_USER\\A\\B\\C]\r\n\"v\"=\"x\"\r\n";
  EXPECT_EQ(Hive(), written);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(Hive(), written);

  // Seen as existing before it is written, and written at the last close.
  HKEY first = nullptr, again = nullptr;
  ASSERT_EQ(OpenKey("A\\New", &first, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  ASSERT_EQ(OpenKey("a\\NEW", &again, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  EXPECT_EQ(RegCloseKey(first), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);
  EXPECT_NE(Hive().find("[HKEY_CURRENT_USER\\A\\New]\r\n"), std::string::npos);

  // A value call refused before any write leaves the key to the close.
  ASSERT_EQ(OpenKey("A\\Refused", &key, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(SetOn(key, std::string(16384, 'n').c_str(), Sz("x")), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Hive().find("Refused"), std::string::npos);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_NE(Hive().find("[HKEY_CURRENT_USER\\A\\Refused]\r\n"), std::string::npos);
}

// Text arrives in UTF-8, as the A calls take it under the Windows build's
// manifest, and goes into a REGEDIT4 hive as the Windows-1252 a registry
// editor reads there; names then match as the registry matches them. Text
// the code page cannot hold is refused and changes nothing.
TEST_F(StoreTest, TextIsStoredAsTheHivesCodePageReadsIt) {
  ASSERT_EQ(Create(""), ERROR_SUCCESS);  // the hive's folders
  WriteFileOrDie(hive_, "REGEDIT4\r\n");
  ASSERT_EQ(Set("Caf\xC3\xA9", "Pr\xC3\xAAt", REG_SZ, Sz("\xE2\x82\xAC 5")), ERROR_SUCCESS);
  ASSERT_EQ(Set("CAF\xC3\x89", "PR\xC3\x8AT", REG_EXPAND_SZ, Sz("%\xC3\xBF%")), ERROR_SUCCESS);
  ASSERT_EQ(Set("Caf\xC3\xA9", "blob", REG_BINARY, "\xC3\xA9"), ERROR_SUCCESS);  // bytes stay
  const std::string stored =
      "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Caf\xE9]\r\n\"Pr\xEAt\"=hex(2):25,ff,25,00\r\n"
      "\"blob\"=hex:c3,a9\r\n";
  EXPECT_EQ(Hive(), stored);

  struct Case {
    const char* what;
    const char* key;
    const char* name;
    std::string data;
    const char* held;  // what the message says cannot be held
  };
  const Case cases[] = {
      {"a key name in Greek", "Caf\xC3\xA9\\\xCE\xA3", "v", Sz("x"), "U+03A3, in key name"},
      {"a value name in CJK", "Caf\xC3\xA9", "\xE6\x97\xA5", Sz("x"), "U+65E5, in value name"},
      {"text outside the BMP", "Caf\xC3\xA9", "v", Sz("\xF0\x9F\x98\x80"), "U+1F600, in the data"},
      {"text that is not UTF-8", "Caf\xC3\xA9", "v", Sz("a\xFF"), "text that is not UTF-8, in the data"},
      {"U+FFFD itself, which is UTF-8", "Caf\xC3\xA9", "v", Sz("a\xEF\xBF\xBD"), "U+FFFD, in the data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Set(c.key, c.name, REG_SZ, c.data), ERROR_NO_UNICODE_TRANSLATION);
    const std::string text = SystemText(ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_NE(text.find(hive_ + " is REGEDIT4 text (Windows-1252), which cannot hold " + c.held),
              std::string::npos)
        << text;
    EXPECT_EQ(Hive(), stored);
  }
}

// A new hive is what a registry editor exports: UTF-16 LE after its
// byte-order mark, the Version 5 header, CR LF. It holds every text: names
// and string data arrive in UTF-8 and are stored as the UTF-16 the A calls
// store, bytes that are not UTF-8 as U+FFFD each; names match without
// regard to case over Unicode, and keep their first spelling.
TEST_F(StoreTest, AUnicodeHiveHoldsEveryTextAsTheRegistryDoes) {
  ASSERT_EQ(Set("Caf\xC3\xA9\\\xCE\xA3\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82", "\xD0\x94", REG_SZ,
                Sz("\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80")),
            ERROR_SUCCESS);
  EXPECT_EQ(ReadFileOrDie(hive_),
            Utf16Hive("Windows Registry Editor Version 5.00\r\n\r\n"
                      "[HKEY_CURRENT_USER\\Caf\xC3\xA9]\r\n\r\n"
                      "[HKEY_CURRENT_USER\\Caf\xC3\xA9\\\xCE\xA3\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82]\r\n"
                      "\"\xD0\x94\"=\"\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\"\r\n"));

  // Other spellings of the same names: upper and lower case of Latin-1,
  // Greek (final sigma is a letter of its own to the registry) and Cyrillic.
  DWORD disposition = 0;
  ASSERT_EQ(Create("CAF\xC3\x89\\\xCE\xA3\xCE\x8A\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCF\x82", &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  ASSERT_EQ(Set("caf\xC3\xA9\\\xCF\x83\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82", "\xD0\xB4", REG_EXPAND_SZ,
                Sz("%\xF0\x9F\x98\x80%")),
            ERROR_SUCCESS);
  ASSERT_EQ(Create("Caf\xC3\xA9\\\xCF\x83\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCE\xA3", &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));  // final sigma stays itself
  ASSERT_EQ(Set("Caf\xC3\xA9", "bad", REG_SZ, Sz("a\xFF\xC3" "b")), ERROR_SUCCESS);
  ASSERT_EQ(Set("Caf\xC3\xA9", "blob", REG_BINARY, "\xC3\xA9"), ERROR_SUCCESS);  // bytes stay
  const std::string hex_of_percent_emoji_percent =
      "25,00,3d,d8,00,de,25,00,00,00";  // % U+1F600 (a surrogate pair) %, zero
  EXPECT_EQ(Hive(),
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CURRENT_USER\\Caf\xC3\xA9]\r\n"
            "\"bad\"=\"a\xEF\xBF\xBD\xEF\xBF\xBD" "b\"\r\n"
            "\"blob\"=hex:c3,a9\r\n\r\n"
            "[HKEY_CURRENT_USER\\Caf\xC3\xA9\\\xCE\xA3\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82]\r\n"
            "\"\xD0\x94\"=hex(2):" + hex_of_percent_emoji_percent + "\r\n\r\n"
            "[HKEY_CURRENT_USER\\Caf\xC3\xA9\\\xCF\x83\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCE\xA3]\r\n");

  // The same value again changes nothing, not even the file's time.
  const std::string before = ReadFileOrDie(hive_);
  struct stat old_st;
  ASSERT_EQ(stat(hive_.c_str(), &old_st), 0);
  ASSERT_EQ(Set("CAF\xC3\x89", "BAD", REG_SZ, Sz("a\xEF\xBF\xBD\xEF\xBF\xBD" "b")), ERROR_SUCCESS);
  struct stat new_st;
  ASSERT_EQ(stat(hive_.c_str(), &new_st), 0);
  EXPECT_EQ(new_st.st_ino, old_st.st_ino);
  EXPECT_EQ(ReadFileOrDie(hive_), before);
}

// A Version 5 header without a byte-order mark is 8-bit text to a registry
// editor, as REGEDIT4 is; it stays so, and text it cannot hold is refused.
TEST_F(StoreTest, AVersion5HeaderWithoutAByteOrderMarkIsEightBitText) {
  ASSERT_EQ(Create(""), ERROR_SUCCESS);
  WriteFileOrDie(hive_, "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Caf\xE9]\n");
  ASSERT_EQ(Set("CAF\xC3\x89", "v", REG_SZ, Sz("\xC3\xBF")), ERROR_SUCCESS);
  EXPECT_EQ(Set("Caf\xC3\xA9", "w", REG_SZ, Sz("\xCE\xA3")), ERROR_NO_UNICODE_TRANSLATION);
  EXPECT_EQ(ReadFileOrDie(hive_),
            "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Caf\xE9]\n\"v\"=\"\xFF\"\n");
}

// The mode is the user's word, even to root: a hive without any write bit
// is refused with 5 and left as it was. A new key is refused by the key
// call, which finds it without writing.
TEST_F(StoreTest, AReadOnlyHiveIsReadOnlyForEveryone) {
  ASSERT_EQ(Set("A", "v", REG_SZ, Sz("x")), ERROR_SUCCESS);
  const std::string before = Hive();
  ASSERT_EQ(chmod(hive_.c_str(), 0444), 0);
  EXPECT_EQ(Set("A", "v", REG_SZ, Sz("y")), ERROR_ACCESS_DENIED);
  EXPECT_NE(SystemText(ERROR_ACCESS_DENIED).find(hive_ + " is read-only"), std::string::npos);
  EXPECT_EQ(Create("A\\New"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Set("A", "v", REG_SZ, Sz("x")), ERROR_SUCCESS);  // no change needs no write
  EXPECT_EQ(Hive(), before);
  struct stat st;
  ASSERT_EQ(stat(hive_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(ListDir(dir_ / "data/regput"),
            (std::vector<std::string>{"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock"}));
}

// String data without its terminating zero: a registry editor would add it
// on import, so the file could not hold what the registry would. Refused,
// saying so.
TEST_F(StoreTest, StringDataWithoutItsZeroIsRefusedSayingWhy) {
  ASSERT_EQ(Set("A", "v", REG_SZ, Sz("x")), ERROR_SUCCESS);
  const std::string before = Hive();
  EXPECT_EQ(Set("A", "v", REG_SZ, "ab"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SystemText(ERROR_INVALID_PARAMETER),
            "An argument of the registry call is not valid (string data without its terminating "
            "zero, which a registry editor adds).\n");
  EXPECT_EQ(Hive(), before);
}

// No data with a size is memory that cannot be read, even of one byte; no
// data of no size is an empty value.
TEST_F(StoreTest, NullDataIsRefusedUnlessItsSizeIsZero) {
  ASSERT_EQ(Set("A", "v", REG_BINARY, "\x01"), ERROR_SUCCESS);
  const std::string before = Hive();
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "A", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  for (DWORD size : {1u, 4u, 0xffffffffu}) {
    EXPECT_EQ(RegSetValueExA(key, "v", 0, REG_BINARY, nullptr, size), ERROR_NOACCESS) << size;
    EXPECT_EQ(RegSetValueExA(HKEY_CURRENT_USER, "v", 0, REG_BINARY, nullptr, size),
              ERROR_NOACCESS) << size;
  }
  EXPECT_EQ(Hive(), before);
  EXPECT_EQ(RegSetValueExA(key, "v", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_NE(Hive().find("\"v\"=hex:\r\n"), std::string::npos) << Hive();
}

// A key call that runs out of memory at any of its allocations fails with
// ERROR_NOT_ENOUGH_MEMORY and lets go of the hive: its lock is free at once.
TEST_F(StoreTest, AKeyCallOutOfMemoryLetsGoOfTheHive) {
  ASSERT_EQ(Set("A", "v", REG_SZ, Sz("x")), ERROR_SUCCESS);
  const std::string before = Hive();
  int failures = 0;
  for (long n = 0; n < 1000; ++n) {
    SCOPED_TRACE(n);
    HKEY key = nullptr;
    DWORD disposition = 0;
    allocations_before_failure = n;
    const LONG status = RegCreateKeyExA(HKEY_CURRENT_USER, "A\\B\\C", 0, nullptr,
                                        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                                        &disposition);
    allocations_before_failure = -1;
    if (status == ERROR_SUCCESS) {
      RegCloseKey(key);
      break;
    }
    ++failures;
    ASSERT_EQ(status, ERROR_NOT_ENOUGH_MEMORY);
    const int lock = open((hive_ + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    EXPECT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0) << "the hive is still held";
    close(lock);
    EXPECT_EQ(Hive(), before);
  }
  EXPECT_GT(failures, 3);
}

// Read-only is the mode without any write permission bit, whoever runs:
// root included, who may write any file. A mode with a write bit for the
// group or others only is writable to root.
TEST_F(StoreTest, ReadOnlyByModeIsEveryModeWithoutAWriteBit) {
  ASSERT_EQ(Set("A", "v", REG_SZ, Sz("x")), ERROR_SUCCESS);
  const struct {
    mode_t mode;
    bool read_only;
  } modes[] = {{0444, true},  {0400, true},  {0044, true},  {0004, true},  {0000, true},
               {0555, true},  {0464, false}, {0446, false}, {0644, false}, {0600, false},
               {0200, false}, {0020, false}, {0002, false}};
  int data = 0;
  // Without root the owner's own bits decide: a mode without its read bit
  // cannot be read back, and one with its write bit is written.
  std::string needs_root;
  for (const auto& m : modes) {
    SCOPED_TRACE(std::to_string(m.mode));
    if ((!m.read_only || (m.mode & 0400) == 0) && geteuid() != 0) {
      needs_root += (needs_root.empty() ? "" : " ") + std::to_string(m.mode);
      continue;
    }
    ASSERT_EQ(chmod(hive_.c_str(), m.mode), 0);
    const std::string before = Hive();
    const LONG status = Set("A", "v", REG_SZ, Sz(std::to_string(++data)));
    EXPECT_EQ(status, m.read_only ? ERROR_ACCESS_DENIED : ERROR_SUCCESS);
    if (m.read_only) {
      EXPECT_EQ(Hive(), before);
    }
    struct stat st;
    ASSERT_EQ(stat(hive_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, m.mode);
  }
  ASSERT_EQ(chmod(hive_.c_str(), 0600), 0);
  if (!needs_root.empty()) GTEST_SKIP() << "needs root, not run: modes (octal as decimal) " << needs_root;
}

// The link is changed to one that leads nowhere while a key is open: the
// write says it cannot follow it, and writes nothing anywhere.
TEST_F(StoreTest, ALinkThatLeadsNowhereWhileAKeyIsOpenIsReported) {
  ASSERT_EQ(Set("A", "v", REG_SZ, Sz("x")), ERROR_SUCCESS);
  const std::string target = dir_ / "target.reg";
  ASSERT_EQ(rename(hive_.c_str(), target.c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), hive_.c_str()), 0);
  const std::string before = ReadFileOrDie(target);
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "A", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  ASSERT_EQ(unlink(hive_.c_str()), 0);
  ASSERT_EQ(symlink(hive_.c_str(), hive_.c_str()), 0);  // a loop
  const std::string y = Sz("y");
  const LONG status = RegSetValueExA(key, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>(y.data()),
                                     static_cast<DWORD>(y.size()));
  RegCloseKey(key);
  EXPECT_NE(status, ERROR_SUCCESS);
  EXPECT_NE(SystemText(status).find("following " + hive_), std::string::npos) << SystemText(status);
  EXPECT_EQ(ReadFileOrDie(target), before);
  EXPECT_EQ(ListDir(dir_.path()),
            (std::vector<std::string>{"data", "target.reg"}));
}

// A killed run may leave its new file beside a symbolic link's target, in
// another folder: that is where the next run looks for it, and removes it.
TEST_F(StoreTest, AStaleNewFileBesideALinksTargetIsRemoved) {
  ASSERT_EQ(Set("A", "v", REG_SZ, Sz("x")), ERROR_SUCCESS);
  ASSERT_EQ(mkdir((dir_ / "elsewhere").c_str(), 0700), 0);
  const std::string target = dir_ / "elsewhere/target.reg";
  ASSERT_EQ(rename(hive_.c_str(), target.c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), hive_.c_str()), 0);
  const std::string stale = dir_ / "elsewhere/.target.reg.regput-new";
  WriteFileOrDie(stale, "half of a hive");
  EXPECT_EQ(Set("A", "v", REG_SZ, Sz("y")), ERROR_SUCCESS);
  EXPECT_NE(HiveTextOf(ReadFileOrDie(target)).find("\"v\"=\"y\""), std::string::npos);
  EXPECT_EQ(ListDir(dir_ / "elsewhere"), std::vector<std::string>{"target.reg"});
}

// A write that fails halfway (here a real file-size limit) leaves the hive
// as it was and no temporary file beside it.
TEST_F(StoreTest, AFailedWriteLeavesNoTemporaryFile) {
  ASSERT_EQ(Set("A", "v", REG_SZ, Sz("x")), ERROR_SUCCESS);
  const std::string before = Hive();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct rlimit limit = {4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    _exit(Set("A", "big", REG_SZ, Sz(std::string(8192, 'b'))) == ERROR_REGISTRY_IO_FAILED ? 0 : 1);
  }
  int status = 0;
  status = WaitForProcess(pid, "a forked store call");
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Hive(), before);
  EXPECT_EQ(ListDir(dir_ / "data/regput"),
            (std::vector<std::string>{"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock"}));
}

// A process holds the hive from its first open key to its last closed one:
// several open keys share that hold, and each sees the others' writes.
TEST_F(StoreTest, SeveralOpenKeysShareOneHoldOnTheHive) {
  HKEY first = nullptr, second = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "A", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &first, &disposition),
            ERROR_SUCCESS);
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "A\\B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &second, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(second, "b", 0, REG_SZ, reinterpret_cast<const BYTE*>("2"), 2),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(first, "a", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(HKEY_CURRENT_USER, "top", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>("t"), 2),
            ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(first), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(second, "c", 0, REG_SZ, reinterpret_cast<const BYTE*>("3"), 2),
            ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(second), ERROR_SUCCESS);
  EXPECT_EQ(Hive(),
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER]\r\n\"top\"=\"t\"\r\n\r\n"
            "[HKEY_CURRENT_USER\\A]\r\n\"a\"=\"1\"\r\n\r\n"
            "[HKEY_CURRENT_USER\\A\\B]\r\n\"b\"=\"2\"\r\n\"c\"=\"3\"\r\n");

  // With every key closed the hold is gone: another process can write.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(Set("A", "from child", REG_SZ, Sz("x")) == ERROR_SUCCESS ? 0 : 1);
  int status = 0;
  status = WaitForProcess(pid, "a forked store call");
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(StoreTest, ConcurrentWritersLoseNoValue) {
  constexpr int kWriters = 32;
  std::vector<pid_t> children;
  for (int i = 0; i < kWriters; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::string name = "v" + std::to_string(i);
      _exit(Set(i % 2 ? "Shared" : "Shared\\Sub", name.c_str(), REG_SZ, Sz(name)) ==
                    ERROR_SUCCESS
                ? 0
                : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    status = WaitForProcess(pid, "a forked store call");
  ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string hive = Hive();
  for (int i = 0; i < kWriters; ++i) {
    std::string line = "\"v" + std::to_string(i) + "\"=\"v" + std::to_string(i) + "\"\r\n";
    EXPECT_NE(hive.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(ListDir(dir_ / "data/regput").size(), 2u);
}

}  // namespace
