// SPDX-License-Identifier: MIT
// The hive file: its place on disk, from the environment, and its calling
// sequence on real files: the lock, the stale new file, read-only by mode,
// links, and the replacement.
#include "hive_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "kept_failure.h"
#include "registry_api.h"
#include "test_util.h"

namespace {

// The rows go down in precedence: regput_hive, wineprefix, xdg, home. An empty string counts as
// unset at each step, so {"", "/p", ...} falls through to /p/user.reg. A relative xdg is passed
// over in favour of home, while a relative regput_hive is taken as it stands.
TEST(HiveLocationTest, FollowsTheVariablesInOrder) {
  struct Case {
    const char* regput_hive;
    const char* wineprefix;
    const char* xdg;
    const char* home;
    // Holds nullopt where none of the four variables gives a place.
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"/x/h.reg", "/p", "/xdg", "/home/u", "/x/h.reg"},
      {"rel.reg", nullptr, nullptr, nullptr, "rel.reg"},
      {"", "/p", "/xdg", "/home/u", "/p/user.reg"},
      {nullptr, "/p", nullptr, nullptr, "/p/user.reg"},
      {nullptr, "", "/xdg", "/home/u", "/xdg/regput/HKEY_CURRENT_USER.reg"},
      {"", nullptr, "/xdg", "/home/u", "/xdg/regput/HKEY_CURRENT_USER.reg"},
      {nullptr, nullptr, "/xdg", "/home/u", "/xdg/regput/HKEY_CURRENT_USER.reg"},
      {nullptr, nullptr, nullptr, "/home/u", "/home/u/.local/share/regput/HKEY_CURRENT_USER.reg"},
      {nullptr, nullptr, "", "/home/u", "/home/u/.local/share/regput/HKEY_CURRENT_USER.reg"},
      {nullptr, nullptr, "relative", "/home/u", "/home/u/.local/share/regput/HKEY_CURRENT_USER.reg"},
      {nullptr, nullptr, nullptr, "", std::nullopt},
      {nullptr, nullptr, nullptr, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HivePathFrom(c.regput_hive, c.wineprefix, c.xdg, c.home), c.path);
  }
}

// Whether another process could take the lock beside `hive` now.
bool LockIsFree(const std::string& hive) {
  pid_t child = fork();
  if (child == 0) {
    // The child opens the lock file anew because a flock belongs to the open file description: a
    // descriptor inherited over fork would share the parent's lock and not conflict with it.
    // Without O_CREAT, a lock file that does not exist counts as not free.
    int fd = open((hive + ".lock").c_str(), O_RDWR);
    // LOCK_NB turns a held lock into an immediate failure instead of a wait. _exit keeps the child
    // from running the exit handlers and flushing the output buffers it inherited from the test
    // process; a lock it took goes with it.
    _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// With HOME unset, the home folder is the password database's.
TEST(HiveLocationTest, WithoutHomeTheUsersHomeFolderFromThePasswordDatabase) {
  const struct passwd* user = getpwuid(geteuid());
  ASSERT_NE(user, nullptr);
  std::map<std::string, std::optional<std::string>> saved;
  // All four are cleared, since the other three would name the hive before HOME is consulted. The
  // values are copied because a later setenv or unsetenv may invalidate what getenv returned, and
  // nullopt keeps "unset" apart from "empty" for the restoring loop.
  for (const char* name : {"HOME", "REGPUT_HIVE", "WINEPREFIX", "XDG_DATA_HOME"}) {
    const char* value = getenv(name);
    saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    unsetenv(name);
  }
  std::string unset, empty;
  StoreError error;
  const bool found_unset = Kept(FindHivePath(&unset), &error);
  setenv("HOME", "", 1);
  const bool found_empty = Kept(FindHivePath(&empty), &error);
  // The environment is shared by the whole process, so it is put back before the expectations run;
  // the results wait in the two flags and strings.
  for (const auto& [name, value] : saved) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
  const std::string expected = std::string(user->pw_dir) + "/.local/share/regput/HKEY_CURRENT_USER.reg";
  EXPECT_TRUE(found_unset && found_empty) << error.detail;
  EXPECT_EQ(unset, expected);
  EXPECT_EQ(empty, expected);
}

// WINEPREFIX is checked only where it names the hive: a REGPUT_HIVE of
// any length comes first, and an empty one does not.
TEST(HiveLocationTest, WineprefixIsCheckedOnlyWhereItNamesTheHive) {
  std::map<std::string, std::optional<std::string>> saved;
  for (const char* name : {"REGPUT_HIVE", "WINEPREFIX"}) {
    const char* value = getenv(name);
    saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
  }
  const struct {
    const char* regput_hive;
    bool found;
  } cases[] = {{"h", true}, {"hive.reg", true}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.regput_hive);
    setenv("REGPUT_HIVE", c.regput_hive, 1);
    // A relative prefix is refused when it is consulted, so a row that still finds its path shows
    // that REGPUT_HIVE was enough. Only the empty REGPUT_HIVE reaches the prefix and gets
    // ERROR_INVALID_NAME.
    setenv("WINEPREFIX", "relative/prefix", 1);
    std::string path;
    StoreError error;
    const bool found = Kept(FindHivePath(&path), &error);
    EXPECT_EQ(found, c.found) << error.detail;
    if (found) {
      EXPECT_EQ(path, c.regput_hive);
    } else {
      EXPECT_EQ(error.status, ERROR_INVALID_NAME);
    }
  }
  for (const auto& [name, value] : saved) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
}

// The largest hive is read, one byte more is refused (sparse files: the
// size is what counts, and nothing is read for it).
TEST(HiveFileTest, TheSizeLimitIsExact) {
  TempDir dir;
  const std::string path = dir / "h.reg";
  // The documented limit, written out: a raised constant must fail here.
  constexpr long long kDocumentedLimit = 256LL * 1024 * 1024;
  for (const long long size : {kDocumentedLimit, kDocumentedLimit + 1}) {
    SCOPED_TRACE(size);
    // O_TRUNC drops the previous round's file to zero bytes, and ftruncate then extends it as a
    // hole that reads as zeros. The two sizes are 268435456 and 268435457.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
    // Declared inside the loop so that the first round's lock is released before the second round
    // opens the same path.
    HiveFile hive;
    StoreError error;
    const bool opened = Kept(hive.Open(path), &error);
    EXPECT_EQ(opened, size == kDocumentedLimit) << error.detail;
    if (opened) {
      EXPECT_EQ(static_cast<long long>(hive.text().size()), size);
    } else {
      EXPECT_EQ(error.status, ERROR_BADDB);
    }
  }
}

TEST(HiveFileTest, HoldsTheLockFromOpenToTheEndAndReadsTheHive) {
  TempDir dir;
  // The folders a/b are not made by the test: opening a hive in a missing folder has to succeed,
  // with empty text.
  const std::string hive = dir / "a/b/h.reg";
  {
    HiveFile file;
    StoreError error;
    ASSERT_TRUE(Kept(file.Open(hive), &error)) << error.detail;
    EXPECT_EQ(file.text(), "");  // no file yet
    // LockIsFree also answers false when the lock file is missing; the check after the block,
    // where it must answer true, shows that the file is there and can be locked.
    EXPECT_FALSE(LockIsFree(hive));
    ASSERT_TRUE(Kept(file.Replace({"REGEDIT4\r\n", "\r\n"}), &error)) << error.detail;
    // Reading again under the same lock has to give the pieces joined in order, with nothing added
    // between them.
    ASSERT_TRUE(Kept(file.Read(), &error)) << error.detail;
    EXPECT_EQ(file.text(), "REGEDIT4\r\n\r\n");
    EXPECT_FALSE(LockIsFree(hive));
  }
  EXPECT_TRUE(LockIsFree(hive));
  struct stat st;
  ASSERT_EQ(stat((dir / "a/b/h.reg").c_str(), &st), 0);
  // The mask 07777 drops the file type and keeps the permission, setuid, setgid and sticky bits. A
  // hive that did not exist before is created for its owner alone.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // The lock file stays after the lock is released, and no temporary new file remains.
  EXPECT_EQ(ListDir(dir / "a/b"), (std::vector<std::string>{"h.reg", "h.reg.lock"}));
}

TEST(HiveFileTest, AFailedOpenHoldsNoLock) {
  TempDir dir;
  const std::string hive = dir / "h.reg";
  ASSERT_EQ(mkfifo(hive.c_str(), 0600), 0);
  HiveFile file;
  StoreError error;
  EXPECT_FALSE(Kept(file.Open(hive), &error));
  EXPECT_EQ(error.status, ERROR_BADDB);
  EXPECT_EQ(error.detail, hive + " is not a regular file");
  // The object is still in scope here, so the failed Open itself let the lock go, not the
  // destructor.
  EXPECT_TRUE(LockIsFree(hive));
}

TEST(HiveFileTest, RemovesTheNewFileAKilledRunLeftAndNoOther) {
  TempDir dir;
  const std::string hive = dir / "h.reg";
  WriteFileOrDie(hive, "REGEDIT4\r\n");
  // For a hive called h.reg only this exact name counts as a leftover. The similar .h.reg.new
  // belongs to the user and must survive the open.
  WriteFileOrDie(dir / ".h.reg.regput-new", "half");
  WriteFileOrDie(dir / ".h.reg.new", "the user's");
  HiveFile file;
  StoreError error;
  ASSERT_TRUE(Kept(file.Open(hive), &error)) << error.detail;
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{".h.reg.new", "h.reg", "h.reg.lock"}));
}

// Whether the hive may be replaced, by its mode and links, and what a
// replacement keeps.
TEST(HiveFileTest, ReplacesOnlyWhatMayBeReplacedAndKeepsModeAndLink) {
  struct Case {
    const char* what;
    mode_t mode;
    enum { kFile, kLinkToFile, kDanglingLink, kLoop, kHardLinked } shape;
    bool replaceable;
    // In a row that must be refused, 0 means that the status is not compared; in a replaceable row
    // it is unused.
    std::int32_t status;
  };
  const Case cases[] = {
      {"a file", 0640, Case::kFile, true, 0},
      {"read-only for everyone", 0444, Case::kFile, false, ERROR_ACCESS_DENIED},
      {"no mode at all", 0000, Case::kFile, false, ERROR_ACCESS_DENIED},
      {"a link to a file", 0600, Case::kLinkToFile, true, 0},
      {"a link to a read-only file", 0400, Case::kLinkToFile, false, ERROR_ACCESS_DENIED},
      {"a dangling link", 0600, Case::kDanglingLink, false, ERROR_PATH_NOT_FOUND},
      {"a loop of links", 0600, Case::kLoop, false, 0},
      {"a file with two names", 0600, Case::kHardLinked, false, ERROR_ACCESS_DENIED},
  };
  // Only root may open a file its owner may not read: those rows need root.
  std::string needs_root;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Tests the owner's read bit: 0444 & 0400 is nonzero, so that row runs for any user, while
    // mode 0000 is put on the list of skipped rows. The read-only rows expect a refusal even as
    // root, so the mode bits decide, not whether a write would succeed.
    if ((c.mode & 0400) == 0 && geteuid() != 0) {
      needs_root += std::string(needs_root.empty() ? "" : ", ") + c.what;
      continue;
    }
    TempDir dir;
    const std::string hive = dir / "h.reg", target = dir / "target.reg";
    const std::string old_text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n";
    switch (c.shape) {
      case Case::kFile: WriteFileOrDie(hive, old_text); break;
      case Case::kLinkToFile:
        WriteFileOrDie(target, old_text);
        // A relative link target is resolved from the link's own folder, so the test does not
        // depend on the working directory.
        ASSERT_EQ(symlink("target.reg", hive.c_str()), 0);
        break;
      case Case::kDanglingLink: ASSERT_EQ(symlink("missing/target.reg", hive.c_str()), 0); break;
      case Case::kLoop: ASSERT_EQ(symlink("h.reg", hive.c_str()), 0); break;
      case Case::kHardLinked:
        WriteFileOrDie(hive, old_text);
        ASSERT_EQ(link(hive.c_str(), (dir / "other.reg").c_str()), 0);
        break;
    }
    const std::string file_of_text = c.shape == Case::kLinkToFile ? target : hive;
    // chmod follows links, so it would fail on the dangling link and the loop. The hard-linked
    // file keeps the mode it was created with, as its refusal comes from its second name.
    if (c.shape == Case::kFile || c.shape == Case::kLinkToFile) {
      ASSERT_EQ(chmod(file_of_text.c_str(), c.mode), 0);
    }
    HiveFile file;
    StoreError error;
    if (c.shape == Case::kLoop || c.shape == Case::kDanglingLink) {
      // Nothing to read through them: the open says so.
      EXPECT_FALSE(Kept(file.Open(hive), &error));
      EXPECT_NE(error.detail.find(hive), std::string::npos) << error.detail;
      if (c.status != 0) {
        EXPECT_EQ(error.status, c.status);
      }
      EXPECT_TRUE(LockIsFree(hive));
      continue;
    }
    ASSERT_TRUE(Kept(file.Open(hive), &error)) << error.detail;
    EXPECT_EQ(file.text(), old_text);
    EXPECT_EQ(Kept(file.CheckReplaceable(), &error), c.replaceable) << error.detail;
    // Replace is called even when CheckReplaceable has just refused, since it must reach the same
    // answer by itself. The status and detail compared below are those of this later call.
    const bool replaced = Kept(file.Replace({"REGEDIT4\r\n", "new"}), &error);
    EXPECT_EQ(replaced, c.replaceable) << error.detail;
    if (!c.replaceable) {
      EXPECT_EQ(error.status, c.status);
      // For a link, the message has to name the file it leads to, not the link.
      EXPECT_NE(error.detail.find(file_of_text), std::string::npos) << error.detail;
      EXPECT_EQ(ReadFileOrDie(hive), old_text);
      continue;
    }
    EXPECT_EQ(ReadFileOrDie(file_of_text), "REGEDIT4\r\nnew");
    struct stat st;
    ASSERT_EQ(stat(file_of_text.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    // lstat looks at the name itself, where stat above went through it: a replaced link must still
    // be a link, and a plain file must not become one.
    ASSERT_EQ(lstat(hive.c_str(), &st), 0);
    EXPECT_EQ(S_ISLNK(st.st_mode), c.shape == Case::kLinkToFile);
  }
  // Skipping returns from the test, so it comes after the loop, when the rows that need no root
  // have run.
  if (!needs_root.empty()) GTEST_SKIP() << "needs root, not run: " << needs_root;
}

// A link turned to another file while the hive is held: the replacement
// goes where the link points when it is made, and the text read stays whole.
TEST(HiveFileTest, ALinkTurnedWhileHeldReplacesWhereItPointsThen) {
  TempDir dir;
  const std::string hive = dir / "h.reg";
  WriteFileOrDie(dir / "one.reg", "REGEDIT4\r\none");
  WriteFileOrDie(dir / "two.reg", "REGEDIT4\r\ntwo");
  ASSERT_EQ(symlink("one.reg", hive.c_str()), 0);
  HiveFile file;
  StoreError error;
  ASSERT_TRUE(Kept(file.Open(hive), &error)) << error.detail;
  ASSERT_EQ(unlink(hive.c_str()), 0);
  ASSERT_EQ(symlink("two.reg", hive.c_str()), 0);
  EXPECT_EQ(file.text(), "REGEDIT4\r\none");
  // The text comes from one.reg, but the link now leads to two.reg, so that file ends as
  // "REGEDIT4\r\none!" and one.reg keeps its bytes.
  ASSERT_TRUE(Kept(file.Replace({file.text(), "!"}), &error)) << error.detail;
  EXPECT_EQ(ReadFileOrDie(dir / "one.reg"), "REGEDIT4\r\none");
  EXPECT_EQ(ReadFileOrDie(dir / "two.reg"), "REGEDIT4\r\none!");
  ASSERT_EQ(unlink(hive.c_str()), 0);
  ASSERT_EQ(symlink("h.reg", hive.c_str()), 0);  // now a loop
  // The link is followed again on each replacement, so a loop made after a successful Open and
  // Replace is still noticed.
  EXPECT_FALSE(Kept(file.Replace({"x"}), &error));
  EXPECT_NE(error.detail.find("following " + hive), std::string::npos) << error.detail;
}

}  // namespace
