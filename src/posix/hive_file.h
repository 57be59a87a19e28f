// SPDX-License-Identifier: MIT
// The hive file on disk: where it is, its lock, and reading and replacing it
// so that a crash at any moment leaves either the old file or the new one.
#ifndef REGPUT_HIVE_FILE_H_
#define REGPUT_HIVE_FILE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store_error.h"

// The hive's path: `regput_hive` when set and not empty; else
// `xdg_data_home`/regput/HKEY_CURRENT_USER.reg, with `home`/.local/share where
// `xdg_data_home` is unset, empty or relative (which the XDG rules ignore).
// None when no folder is known.
std::optional<std::string> HivePathFrom(const char* regput_hive,
                                        const char* xdg_data_home,
                                        const char* home);

// HivePathFrom for this process's environment (and its user's home folder
// when HOME is unset).
std::optional<std::string> HivePath();

// Holds the exclusive lock on the hive's path plus ".lock" until destroyed.
// The lock file is never renamed or removed, so every run locks the same
// file.
class HiveLock {
 public:
  HiveLock() = default;
  HiveLock(const HiveLock&) = delete;
  HiveLock& operator=(const HiveLock&) = delete;
  ~HiveLock();

  // Creates the hive's missing folders (mode 0700) and waits for the lock.
  bool Acquire(const std::string& hive_path, StoreError* error);

 private:
  int fd_ = -1;
};

// Removes the new file that a killed run may have left beside the hive: a
// hidden file named for this tool, never one of the user's. Under the lock
// only: nobody else is writing one then.
bool RemoveStaleTemporary(const std::string& hive_path, StoreError* error);

// The hive's contents as read, for as long as this lives.
class HiveContents {
 public:
  HiveContents() = default;
  HiveContents(const HiveContents&) = delete;
  HiveContents& operator=(const HiveContents&) = delete;
  ~HiveContents();

  bool exists() const { return exists_; }  // false: there is no file yet
  std::string_view text() const { return text_; }
  void Release();

 private:
  friend bool ReadHive(const std::string&, HiveContents*, StoreError*);
  bool exists_ = false;
  void* mapping_ = nullptr;
  std::string_view text_;
};

// Reads the hive (through a symbolic link to its target). Refuses with
// ERROR_BADDB anything but a regular file, or one larger than the limit.
bool ReadHive(const std::string& hive_path, HiveContents* contents, StoreError* error);

// The new contents as consecutive pieces, written straight from where they
// are (the untouched spans of the old text, and what an edit puts between).
using HiveParts = std::vector<std::string_view>;

// Whether ReplaceHive may replace the hive, found without writing anything.
// Refuses with ERROR_ACCESS_DENIED a hive without any write permission bit
// (whoever runs, root too), one with several hard links, and with the
// file-system's code one the user may not write or a folder in which no new
// file can be made (its permissions, a read-only file system).
bool CheckReplaceable(const std::string& hive_path, StoreError* error);

// Replaces the hive with `parts`: a new file beside it, flushed, renamed over
// it, the folder flushed. Keeps an existing hive's mode and owner (a new one
// gets 0600) and a symbolic link as a link. Refuses what CheckReplaceable
// refuses (a rename would split a hard link from its other names).
// Interrupted calls are made again; a failed flush is not. On
// failure before the rename the hive is as it was; after it (flushing the
// folder) the new hive is in place but may not be durable. No temporary
// file remains either way. Needs RemoveStaleTemporary first.
bool ReplaceHive(const std::string& hive_path, const HiveParts& parts,
                 StoreError* error);

#endif  // REGPUT_HIVE_FILE_H_
