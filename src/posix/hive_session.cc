// SPDX-License-Identifier: MIT
// The one place where a hive file's format chooses its session.
#include "hive_session.h"

#include "hive_file.h"
#include "reg_format.h"
#include "wine_format.h"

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
