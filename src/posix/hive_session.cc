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

namespace {

constexpr int kImportAttempts = 3;

// Takes each part in order until one fails, which `*failed` names.
template <typename Step>
bool EachPart(const std::vector<ImportPart>& parts, const HiveSession** failed, Step step) {
  for (const ImportPart& part : parts) {
    if (!step(part)) {
      *failed = part.session;
      return false;
    }
  }
  return true;
}

}  // namespace

bool StoreImportAcross(const std::vector<ImportPart>& parts, ImportStep* failed,
                       StoreError* error, const HiveSession** failed_session) {
  *failed = ImportStep();
  const HiveSession* ignored = nullptr;
  const HiveSession** at = failed_session != nullptr ? failed_session : &ignored;
  if (!EachPart(parts, at, [&](const ImportPart& p) { return p.session->BeginImport(error); })) {
    return false;
  }
  for (int attempt = 1;; ++attempt) {
    const bool last = attempt == kImportAttempts;
    if (attempt > 1 && !EachPart(parts, at, [&](const ImportPart& p) {
          return (!last || p.session->HoldServerAgain(error)) && p.session->ReadForImport(error);
        })) {
      return false;
    }
    if (!EachPart(parts, at, [&](const ImportPart& p) {
          return p.session->PlanImportOf(*p.keys, failed, error);
        })) {
      return false;
    }
    if (!last) {
      bool as_read = true;
      if (!EachPart(parts, at, [&](const ImportPart& p) {
            bool this_one = false;
            if (!p.session->HoldServerAgain(error) || !p.session->IsAsPlanned(&this_one, error)) {
              return false;
            }
            as_read = as_read && this_one;
            return true;
          })) {
        return false;
      }
      if (!as_read) {
        if (!EachPart(parts, at, [&](const ImportPart& p) {
              return p.session->LetGoOfServerAgain(error);
            })) {
          return false;
        }
        continue;
      }
    }
    return EachPart(parts, at, [&](const ImportPart& p) { return p.session->WritePlannedImport(error); });
  }
}

bool OpenMachineSession(const std::string& path, std::unique_ptr<HiveSession>* session,
                        StoreError* error) {
  auto file = std::make_unique<HiveFile>();
  if (!file->Open(path, error)) return false;
  return OpenWineMachineSession(std::move(file), WinePrefix::Of(path), session, error);
}
