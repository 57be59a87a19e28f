// SPDX-License-Identifier: MIT
// What the Wine suite shares: where the Windows build and its helpers are,
// a Wine prefix of the suite's own, and the grammar's edge cases with the
// checks that import them with regedit.
#ifndef REGPUT_TESTS_WINE_HELPERS_H_
#define REGPUT_TESTS_WINE_HELPERS_H_

#include <map>
#include <string>
#include <vector>

#include "hive_units.h"
#include "test_util.h"

extern const std::string kWin32Dir;

// A test's Wine server stays up between calls, and exits by itself this
// long after its last client: also when the test is killed before it can
// stop the server.
extern const char kServerLinger[];
extern const std::string kNativeTool;
extern const std::string kExe;
extern const std::string kDump;
extern const std::string kContract;
extern const std::string kCaseCheck;
extern const std::string kResources;
extern const std::string kCodePages;

// A Unix path as a Windows program under Wine names it (drive Z:).
std::string DosPath(const std::string& unix_path);

std::string WithoutCarriageReturns(std::string text);

// A Wine prefix of its own with a persistent server for as long as it lives.
// Wine writes menu entries and file associations into the home folder and
// its server's socket below TMPDIR: both go to folders beside the prefix,
// and the menu builder does not run at all.
class WinePrefix {
 public:
  // `boot` false: a prefix already there (a copy), with no server yet.
  // `arch`: what WINEARCH gives a new prefix, win32 or win64.
  explicit WinePrefix(const std::string& path, bool boot = true,
                      const std::string& arch = "win32");
  ~WinePrefix();

  bool booted() const { return booted_; }
  const std::string& path() const { return path_; }
  const std::map<std::string, std::string>& env() const { return env_; }

  // Stops the server and waits until it has saved the registry and exited.
  void Stop();

  ProcessResult Wine(const std::vector<std::string>& args, const std::string& cwd = "");

  // The same in another locale, which gives the process its ANSI code page.
  ProcessResult WineIn(const std::string& locale, const std::vector<std::string>& args);

  // The tree below `key` as regdump prints it, without CRs.
  std::string DumpKey(const std::string& key, bool wide = false);

 private:
  std::string path_;
  std::map<std::string, std::string> env_;
  bool booted_ = false;
};

// The native build run with `args` on the hive at `hive`, in the
// environment of the test plus `env`.
ProcessResult RunNative(const std::string& hive, const std::vector<std::string>& args,
                        std::map<std::string, std::string> env = {});

// The suite's scratch folder and its main prefix, which main() sets up.
extern TempDir* work;
extern WinePrefix* prefix;

// Every value the reader reads from `text`, as regdump prints a key's once
// imported: a name given twice is one value, of the first spelling and the
// later data.
template <typename Unit>
std::string ValuesAsRead(TextView<Unit> text);

// Files that regedit imports whole, in forms a registry editor does not
// write, edited by the same runs through regput.exe in the real registry
// and through the native build in the file: imported into a prefix of
// `prefix_name`, each gives what the real registry holds.
template <typename Unit>
void ExpectEditedFormsImportAsTheRegistryHolds(const std::string& prefix_name);

// Every case the reader accepts, in a section of its own, imported with
// regedit into a fresh registry: the keys and values there are the ones
// the reader read. A line regedit reads otherwise must have been refused.
template <typename Unit>
void ExpectAcceptedLinesImportAsRead(const std::string& prefix_name);

#endif  // REGPUT_TESTS_WINE_HELPERS_H_
