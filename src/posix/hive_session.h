// SPDX-License-Identifier: MIT
// What the registry calls hold between a hive's first open key and its
// last closed one, whatever the file's format: the session of one store.
#ifndef REGPUT_HIVE_SESSION_H_
#define REGPUT_HIVE_SESSION_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "reg_import.h"
#include "store_error.h"

// A value to store. The name is UTF-8; the data of a text type is UTF-8
// with its terminating zero, as the A call gives it, or where `wide` says
// so UTF-16 LE, as the Unicode call and an import give it.
struct StoreValue {
  std::string_view name;  // empty: the key's default value
  std::uint32_t type = 0;
  std::string_view data;
  bool wide = false;
};

// Where an import stopped: the file and line of the key or the value that
// could not be stored or deleted.
struct ImportStep {
  std::size_t file = 0;
  std::size_t line = 0;
  bool value = false;
  bool deletion = false;
};

class HiveSession {
 public:
  // An open key, as the registry calls name it (its handle).
  using KeyId = const void*;

  virtual ~HiveSession() = default;

  // Opens the key of `names` (UTF-8, below the root) as `key`: where it has
  // no section yet, its sections become the session's pending change, and
  // `*created` says so. The key's scan is held until Forget.
  virtual StoreResult CreateKey(KeyId key, const std::vector<std::string>& names,
                                bool* created) = 0;
  // Stores a value in the open `key`, with the key's own pending creation
  // if any, in one replacement of the file. String data is UTF-8.
  virtual StoreResult SetValue(KeyId key, const StoreValue& value) = 0;
  // Stores every key of `keys` (created where missing) and its values, and
  // makes their deletions, in order, as one replacement of the file: all of
  // them or, on failure, none, with `*failed` naming the entry.
  virtual StoreResult StoreAll(const std::vector<ImportKey>& keys, ImportStep* failed) = 0;
  // An import in its steps, so that the files of one prefix (the user's and
  // the machine's, under one server's lock) are planned, checked and
  // written together (StoreImportAcross): what Start holds of a server let
  // go of; the file read again; the plan; the server held again; whether
  // the file is still the one planned on; the server let go of again; the
  // plan written.
  virtual StoreResult BeginImport() = 0;
  virtual StoreResult ReadForImport() = 0;
  virtual StoreResult PlanImportOf(const std::vector<ImportKey>& keys, ImportStep* failed) = 0;
  virtual StoreResult HoldServerAgain() = 0;
  virtual StoreResult IsAsPlanned(bool* as_read) = 0;
  virtual StoreResult LetGoOfServerAgain() = 0;
  virtual StoreResult WritePlannedImport() = 0;
  // The file of the machine's keys of the same prefix (a Wine prefix's
  // system.reg), or empty where the store has none (the own hive).
  virtual std::string MachineHivePath() const = 0;
  // Writes the pending change, if there is one.
  virtual StoreResult WritePending() = 0;
  // Drops what the session holds for `key`, which is being closed.
  virtual void Forget(KeyId key) = 0;
  virtual std::size_t OpenKeys() const = 0;
  // The hive's path, as the run named it.
  virtual const std::string& path() const = 0;
};

// One session's part of an import.
struct ImportPart {
  HiveSession* session;
  const std::vector<ImportKey>* keys;
};

// Stores each part's keys into its session, all of them or none: planned
// while Wine's server may start (a whole import can take long), then, with
// the server's lock held, written in the order of `parts` onto the files
// the plans were made on; where another program replaced a file meanwhile,
// planned again, the last time under the lock. `*failed_session` (when
// not null) names the session that failed.
StoreResult StoreImportAcross(const std::vector<ImportPart>& parts, ImportStep* failed,
                              const HiveSession** failed_session = nullptr);

// Opens the session of the machine's keys at `path` (a Wine prefix's
// system.reg), beside the user's session of the same prefix.
StoreResult OpenMachineSession(const std::string& path, std::unique_ptr<HiveSession>* session);

// Locks and reads the hive at `hive_path` and gives the session of its
// format (Wine's own registry file, or a `.reg` hive): the one place where
// a file's format chooses its session. On failure no session is made and
// the lock is let go.
StoreResult OpenHiveSession(const std::string& hive_path, std::unique_ptr<HiveSession>* session);

#endif  // REGPUT_HIVE_SESSION_H_
