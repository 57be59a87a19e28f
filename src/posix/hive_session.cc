// SPDX-License-Identifier: MIT
// The one place where a hive file's format chooses its session.
#include "hive_session.h"

#include "hive_file.h"
#include "reg_format.h"
#include "wine_format.h"

StoreResult OpenHiveSession(const std::string& hive_path, std::unique_ptr<HiveSession>* session) {
  auto file = std::make_unique<HiveFile>();
  if (StoreResult result = file->Open(hive_path); !result) return result;
  WinePrefix prefix = WinePrefix::Of(hive_path);
  if (IsWineHive(file->text(), prefix)) {
    return OpenWineSession(std::move(file), std::move(prefix), session);
  }
  return OpenRegSession(std::move(file), session);
}

namespace {

constexpr int kImportAttempts = 3;

// Takes each part in order until one fails, which `*failed` names.
template <typename Step>
StoreResult EachPart(const std::vector<ImportPart>& parts, const HiveSession** failed, Step step) {
  for (const ImportPart& part : parts) {
    if (StoreResult result = step(part); !result) {
      *failed = part.session;
      return result;
    }
  }
  return Succeeded();
}

}  // namespace

StoreResult StoreImportAcross(const std::vector<ImportPart>& parts, ImportStep* failed,
                              const HiveSession** failed_session) {
  *failed = ImportStep();
  const HiveSession* ignored = nullptr;
  const HiveSession** at = failed_session != nullptr ? failed_session : &ignored;
  const auto begin = [](const ImportPart& p) { return p.session->BeginImport(); };
  const auto plan = [failed](const ImportPart& p) {
    return p.session->PlanImportOf(*p.keys, failed);
  };
  const auto let_go = [](const ImportPart& p) { return p.session->LetGoOfServerAgain(); };
  const auto write = [](const ImportPart& p) { return p.session->WritePlannedImport(); };
  if (StoreResult result = EachPart(parts, at, begin); !result) return result;
  for (int attempt = 1;; ++attempt) {
    const bool last = attempt == kImportAttempts;
    // The last plan is made under the server's lock.
    const auto read_again = [last](const ImportPart& p) {
      if (last) {
        if (StoreResult held = p.session->HoldServerAgain(); !held) return held;
      }
      return p.session->ReadForImport();
    };
    if (attempt > 1) {
      if (StoreResult result = EachPart(parts, at, read_again); !result) return result;
    }
    if (StoreResult result = EachPart(parts, at, plan); !result) return result;
    if (!last) {
      bool as_read = true;
      const auto hold_and_compare = [&as_read](const ImportPart& p) {
        bool this_one = false;
        if (StoreResult held = p.session->HoldServerAgain(); !held) return held;
        if (StoreResult looked = p.session->IsAsPlanned(&this_one); !looked) return looked;
        as_read = as_read && this_one;
        return Succeeded();
      };
      if (StoreResult result = EachPart(parts, at, hold_and_compare); !result) return result;
      if (!as_read) {
        if (StoreResult result = EachPart(parts, at, let_go); !result) return result;
        continue;
      }
    }
    return EachPart(parts, at, write);
  }
}

StoreResult OpenMachineSession(const std::string& path, std::unique_ptr<HiveSession>* session) {
  auto file = std::make_unique<HiveFile>();
  if (StoreResult result = file->Open(path); !result) return result;
  return OpenWineMachineSession(std::move(file), WinePrefix::Of(path), session);
}
