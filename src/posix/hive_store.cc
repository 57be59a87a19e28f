// SPDX-License-Identifier: MIT
// The one place where a hive's format chooses its store.
#include "hive_store.h"

#include "hive_file.h"
#include "reg_store.h"
#include "wine_store.h"

bool OpenHiveSession(const std::string& hive_path, std::unique_ptr<HiveSession>* session,
                     StoreError* error) {
  auto file = std::make_unique<HiveFile>();
  if (!file->Open(hive_path, error)) return false;
  WinePrefix prefix = WinePrefix::Of(hive_path);
  if (IsWineHive(file->text(), prefix)) {
    return OpenWineSession(std::move(file), std::move(prefix), session, error);
  }
  return OpenRegSession(std::move(file), session, error);
}
