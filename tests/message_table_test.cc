// SPDX-License-Identifier: MIT
// The stand-in's message table: a text for each code the store returns,
// and the one mapping of file-system errors to codes.
#include "message_table.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>

#include "failing_allocator.h"
#include "registry_api.h"
#include "test_util.h"

namespace {

TEST(MessageTableTest, KnownCodesHaveALineAndUnknownOnesNone) {
  for (LONG status : {ERROR_ACCESS_DENIED, ERROR_INVALID_PARAMETER, ERROR_BAD_PATHNAME,
                      ERROR_BADDB, ERROR_DISK_FULL, ERROR_REGISTRY_IO_FAILED}) {
    SCOPED_TRACE(status);
    char* text = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM,
                                  nullptr, static_cast<DWORD>(status), 0x400,
                                  reinterpret_cast<LPSTR>(&text), 0, nullptr);
    ASSERT_GT(length, 1u);
    EXPECT_EQ(std::string(text, length).find('\n'), length - 1);
    EXPECT_EQ(LocalFree(text), nullptr);
  }
  char* text = nullptr;
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                           31337, 0x400, reinterpret_cast<LPSTR>(&text), 0, nullptr),
            0u);
  EXPECT_EQ(text, nullptr);
  // Only the one way of calling it that the run uses is served: a buffer
  // the call allocates, from the system's table.
  for (DWORD flags : {DWORD{FORMAT_MESSAGE_FROM_SYSTEM}, DWORD{FORMAT_MESSAGE_ALLOCATE_BUFFER}}) {
    SCOPED_TRACE(flags);
    EXPECT_EQ(FormatMessageA(flags, nullptr, ERROR_ACCESS_DENIED, 0x400,
                             reinterpret_cast<LPSTR>(&text), 0, nullptr),
              0u);
    EXPECT_EQ(text, nullptr);
  }
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                           ERROR_ACCESS_DENIED, 0x400, nullptr, 0, nullptr),
            0u);
}

// Every code a source of the stand-in names, found in the sources rather
// than listed here, has a text of its own: a code the store starts to
// return, or a row lost from the table, fails here.
TEST(MessageTableTest, EveryCodeTheSourcesNameHasAText) {
  const std::string source = REGPUT_SOURCE_DIR;
  std::map<std::string, long> codes;  // as registry_api.h defines them
  const std::regex define("#define (ERROR_[A-Z_]+) ([0-9]+)L");
  const std::string api = ReadFileOrDie(source + "/src/posix/registry_api.h");
  for (std::sregex_iterator it(api.begin(), api.end(), define), end; it != end; ++it) {
    codes[(*it)[1]] = std::stol((*it)[2]);
  }
  ASSERT_GT(codes.size(), 10u);
  std::set<std::string> named;
  const std::regex use("\\b(ERROR_[A-Z_]+)\\b");
  for (const char* folder : {"/src/posix", "/src/hive"}) {
    for (const std::string& file : ListDir(source + folder)) {
      if (file.size() < 3 || (file.substr(file.size() - 3) != ".cc" && file.back() != 'h')) continue;
      const std::string text = ReadFileOrDie(source + folder + "/" + file);
      for (std::sregex_iterator it(text.begin(), text.end(), use), end; it != end; ++it) {
        if (codes.count((*it)[1])) named.insert((*it)[1]);
      }
    }
  }
  EXPECT_TRUE(named.count("ERROR_SHARING_VIOLATION"));
  for (const std::string& name : named) {
    SCOPED_TRACE(name);
    char* text = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM,
                                        nullptr, static_cast<DWORD>(codes[name]), 0x400,
                                        reinterpret_cast<LPSTR>(&text), 0, nullptr);
    EXPECT_GT(length, 1u);
    if (text != nullptr) LocalFree(text);
  }
}

// Every code the store returns, looked up by its number: each row of the
// table is there, word for word (a row gone would leave the user a bare
// number in place of the reason).
TEST(MessageTableTest, EveryCodeTheStoreReturnsHasItsText) {
  const struct {
    LONG status;
    const char* text;
  } rows[] = {
      {ERROR_SUCCESS, "The operation succeeded."},
      {ERROR_PATH_NOT_FOUND, "A folder on the way to the registry hive is missing."},
      {ERROR_ACCESS_DENIED, "Access to the registry hive was denied."},
      {ERROR_INVALID_HANDLE, "The key handle is not valid."},
      {ERROR_NOT_ENOUGH_MEMORY, "There is not enough memory for the registry hive."},
      {ERROR_WRITE_PROTECT, "The registry hive is on a read-only file system."},
      {ERROR_SHARING_VIOLATION, "The registry hive is in use by a running Wine server."},
      {ERROR_INVALID_PARAMETER, "An argument of the registry call is not valid."},
      {ERROR_DISK_FULL, "There is no space left for the registry hive."},
      {ERROR_INVALID_NAME, "The path to the registry hive is not an absolute path."},
      {ERROR_BAD_PATHNAME, "The key path is not valid: it begins with a backslash."},
      {ERROR_FILENAME_EXCED_RANGE, "The path of the registry hive is too long."},
      {ERROR_NOACCESS, "The value's data cannot be read."},
      {ERROR_BADDB, "The registry hive is not a registry file that can be edited."},
      {ERROR_REGISTRY_IO_FAILED, "The registry hive could not be read or written."},
      {ERROR_NO_UNICODE_TRANSLATION, "The text cannot be held in the registry hive's encoding."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.status);
    RememberFailure(static_cast<std::int32_t>(row.status), "");
    char* text = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM,
                                        nullptr, static_cast<DWORD>(row.status), 0x400,
                                        reinterpret_cast<LPSTR>(&text), 0, nullptr);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(std::string(text, length), std::string(row.text) + "\n");
    LocalFree(text);
  }
}

// Out of memory while the text is made, the call gives what it gives for a
// code without one: no length and no buffer.
TEST(MessageTableTest, NoTextWhenItCannotBeMade) {
  RememberFailure(ERROR_ACCESS_DENIED, "a detail");
  char* text = nullptr;
  allocations_before_failure = 0;
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM,
                                      nullptr, ERROR_ACCESS_DENIED, 0x400,
                                      reinterpret_cast<LPSTR>(&text), 0, nullptr);
  allocations_before_failure = -1;
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(text, nullptr);
}

TEST(MessageTableTest, FileSystemErrorsMapToTheirCodes) {
  struct Case {
    int error;
    LONG status;
  };
  const Case cases[] = {
      {EACCES, ERROR_ACCESS_DENIED},      {EPERM, ERROR_ACCESS_DENIED},
      {ENOSPC, ERROR_DISK_FULL},          {EDQUOT, ERROR_DISK_FULL},
      {EROFS, ERROR_WRITE_PROTECT},       {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
      {ENOENT, ERROR_PATH_NOT_FOUND},     {ENOTDIR, ERROR_PATH_NOT_FOUND},
      {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
      {EIO, ERROR_REGISTRY_IO_FAILED},    {EFBIG, ERROR_REGISTRY_IO_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(StatusFromErrno(c.error), c.status);
  }
}

// The detail remembered for a code is added to that code's text only.
TEST(MessageTableTest, TheLastFailureDetailJoinsItsCodesText) {
  RememberFailure(ERROR_DISK_FULL, "writing /x/h.reg.tmp: No space left on device");
  char* text = nullptr;
  DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM,
                                nullptr, ERROR_DISK_FULL, 0x400, reinterpret_cast<LPSTR>(&text),
                                0, nullptr);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(std::string(text, length),
            "There is no space left for the registry hive "
            "(writing /x/h.reg.tmp: No space left on device).\n");
  LocalFree(text);
  length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                          ERROR_ACCESS_DENIED, 0x400, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(std::string(text, length), "Access to the registry hive was denied.\n");
  LocalFree(text);
}

}  // namespace
