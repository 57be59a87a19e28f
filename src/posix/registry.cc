// SPDX-License-Identifier: MIT
// The registry calls, on the hive file. A process holds the hive locked and
// read from its first open key to its last closed one (the session), so
// that a run reads and checks the file once, and no other run can change it
// in between. A failure is turned into its status code here, once, and its
// detail remembered for FormatMessageA.
#include <signal.h>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "heap_steps.h"
#include "hive_file.h"
#include "hive_names.h"
#include "hive_session.h"
#include "import_calls.h"
#include "message_table.h"
#include "reg_read.h"
#include "registry_api.h"
#include "run_locale.h"
#include "store_error.h"
#include "text_fold.h"

static_assert(kStatusInvalidParameter == ERROR_INVALID_PARAMETER &&
                  kStatusBadHive == ERROR_BADDB,
              "the text model's codes are the platform's");

// A handle names its key by path, as the caller gave it (UTF-8). What the
// hive says of the key is the session's.
struct HKEY__ {
  std::vector<std::string> names;
};

namespace {

// The status of a failure, its detail remembered (a line error names the
// hive's file and the line).
LONG Remembered(const StoreError& error, const std::string& hive_path = std::string()) {
  RememberFailure(error.status, DetailIn(error, hive_path));
  return error.status;
}

LONG Remembered(LONG status) { return Remembered(Failure(status, "")); }

// The handles this process holds. One it does not hold (closed, or never
// given) is refused, never read.
std::unordered_map<const HKEY__*, std::unique_ptr<HKEY__>> handles;

bool IsHeld(HKEY key) { return handles.count(key) != 0; }

std::unique_ptr<HiveSession> session;

// Opens the session, if none is open: locks and reads the hive, and takes
// the store of its encoding.
LONG OpenSession() {
  if (session) return ERROR_SUCCESS;
  std::string path;
  if (StoreResult found = FindHivePath(&path); !found) return Remembered(found.error());
  // A write past the file-size limit must fail with EFBIG, not kill the run
  // halfway through replacing the hive. Once per process, before any write.
  signal(SIGXFSZ, SIG_IGN);
  GrowHeapsInLargeSteps();
  SelectRunCodePage();
  if (StoreResult opened = OpenHiveSession(path, &session); !opened) {
    return Remembered(opened.error(), path);
  }
  return ERROR_SUCCESS;
}

// Ends the session, and with it the lock, once no key is open.
void CloseSessionIfUnused() {
  if (session && session->OpenKeys() == 0) session.reset();
}

// The names of a backslash-separated path, after `names`. Doubled and
// trailing backslashes give no empty keys; a leading one is refused.
LONG AppendKeyPath(const char* path, std::vector<std::string>* names) {
  if (path == nullptr) return ERROR_SUCCESS;
  if (path[0] == '\\') {
    return Remembered(Failure(ERROR_BAD_PATHNAME, "key path " + Quoted(path)));
  }
  ForEachKeyName(std::string_view(path), [&](std::string_view name) {
    names->emplace_back(name);
    return true;
  });
  return ERROR_SUCCESS;
}

LONG CreateKey(std::vector<std::string> names, PHKEY phkResult, LPDWORD lpdwDisposition) {
  LONG status = OpenSession();
  if (status != ERROR_SUCCESS) return status;
  auto owned = std::make_unique<HKEY__>();
  owned->names = std::move(names);
  HKEY__* const key = owned.get();
  // Held before the session knows the key, so that running out of memory
  // in between leaves neither holding what the other does not.
  const auto held = handles.emplace(key, std::move(owned)).first;
  bool created = false;
  StoreResult opened;
  try {
    opened = session->CreateKey(key, key->names, &created);
  } catch (const std::bad_alloc&) {
    handles.erase(held);
    throw;
  }
  if (!opened) {
    handles.erase(held);
    const std::string path = session->path();
    CloseSessionIfUnused();
    return Remembered(opened.error(), path);
  }
  if (lpdwDisposition != nullptr) {
    *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  }
  *phkResult = key;
  return ERROR_SUCCESS;
}

LONG SetValue(HKEY key, std::string_view name, DWORD type, std::string_view data) {
  if (StoreResult stored = session->SetValue(key, StoreValue{name, type, data}); !stored) {
    return Remembered(stored.error(), session->path());
  }
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR /*lpClass*/,
                     DWORD dwOptions, REGSAM /*samDesired*/,
                     const LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/,
                     PHKEY phkResult, LPDWORD lpdwDisposition) {
  try {
    if (hKey != HKEY_CURRENT_USER && !IsHeld(hKey)) return Remembered(ERROR_INVALID_HANDLE);
    if (phkResult == nullptr || Reserved != 0 || dwOptions != REG_OPTION_NON_VOLATILE) {
      return Remembered(ERROR_INVALID_PARAMETER);
    }
    std::vector<std::string> names;
    if (hKey != HKEY_CURRENT_USER) names = hKey->names;
    LONG status = AppendKeyPath(lpSubKey, &names);
    if (status != ERROR_SUCCESS) return status;
    return CreateKey(std::move(names), phkResult, lpdwDisposition);
  } catch (const std::bad_alloc&) {
    CloseSessionIfUnused();
    return Remembered(ERROR_NOT_ENOUGH_MEMORY);
  }
}

LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                    const BYTE* lpData, DWORD cbData) {
  try {
    if (hKey != HKEY_CURRENT_USER && !IsHeld(hKey)) return Remembered(ERROR_INVALID_HANDLE);
    if (Reserved != 0) return Remembered(ERROR_INVALID_PARAMETER);
    const std::string_view name = lpValueName != nullptr ? lpValueName : "";
    if (lpData == nullptr && cbData > 0) return Remembered(ERROR_NOACCESS);
    const std::string_view data(reinterpret_cast<const char*>(lpData), cbData);
    if (hKey != HKEY_CURRENT_USER) return SetValue(hKey, name, dwType, data);

    // The root without a handle of its own: one just for this call.
    HKEY root = nullptr;
    LONG status = CreateKey({}, &root, nullptr);
    if (status != ERROR_SUCCESS) return status;
    status = SetValue(root, name, dwType, data);
    LONG closed = RegCloseKey(root);
    return status != ERROR_SUCCESS ? status : closed;
  } catch (const std::bad_alloc&) {
    return Remembered(ERROR_NOT_ENOUGH_MEMORY);
  }
}

LONG RegCloseKey(HKEY hKey) {
  if (hKey == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  auto held = handles.find(hKey);
  if (held == handles.end()) return ERROR_INVALID_HANDLE;
  const std::unique_ptr<HKEY__> key = std::move(held->second);
  handles.erase(held);
  if (!session) return ERROR_SUCCESS;
  session->Forget(key.get());
  LONG status = ERROR_SUCCESS;
  // A key created without a value written into it still exists.
  if (session->OpenKeys() == 0) {
    try {
      if (StoreResult written = session->WritePending(); !written) {
        status = Remembered(written.error(), session->path());
      }
    } catch (const std::bad_alloc&) {
      status = Remembered(ERROR_NOT_ENOUGH_MEMORY);
    }
  }
  CloseSessionIfUnused();
  return status;
}

// An 8-bit hive, or file to import, is read in the code page a registry
// editor started in this environment reads it in.
void SelectRunCodePage() { SelectAnsiCodePage(AnsiCodePageOfTheRun()); }

namespace {

// The machine's keys go into their own file of the prefix, planned and
// written with the user's in one import: that file first, so that a run
// killed between the two replacements leaves the machine's keys without
// the user's (what the user's keys may name is there), and the same
// import made again completes it.
StoreResult StoreUsersAndMachinesKeys(const std::vector<ImportKey>& keys, ImportStep* failed,
                                      std::string* failed_path) {
  *failed_path = session->path();
  // Split only where there is something to split: an import of the user's
  // keys alone is not copied.
  if (std::none_of(keys.begin(), keys.end(), [](const ImportKey& key) { return key.machine; })) {
    return session->StoreAll(keys, failed);
  }
  std::vector<ImportKey> users, machines;
  for (const ImportKey& key : keys) (key.machine ? machines : users).push_back(key);
  const std::string machine_path = session->MachineHivePath();
  if (machine_path.empty()) {
    *failed = ImportStep{machines.front().file, machines.front().line, false, false};
    return Failure(ERROR_INVALID_PARAMETER,
                   "HKEY_LOCAL_MACHINE: " + session->path() +
                       " holds only "
                       "HKEY_CURRENT_USER; the machine's keys go into a Wine "
                       "prefix's system.reg (WINEPREFIX)");
  }
  std::unique_ptr<HiveSession> machine;
  if (StoreResult opened = OpenMachineSession(machine_path, &machine); !opened) {
    *failed = ImportStep{machines.front().file, 0, false, false};
    *failed_path = machine_path;
    return opened;
  }
  // The machine's session ends with this call, and with it the process's
  // hold on the prefix's server locks (a record lock is the process's, not
  // its descriptor's): the user's session, written by then, ends right after
  // it in StoreImport.
  const HiveSession* failed_session = nullptr;
  StoreResult stored =
      StoreImportAcross({ImportPart{machine.get(), &machines}, ImportPart{session.get(), &users}},
                        failed, &failed_session);
  if (!stored && failed_session == machine.get()) *failed_path = machine_path;
  return stored;
}

}  // namespace

ImportOutcome StoreImport(const std::vector<ImportKey>& keys) {
  ImportOutcome outcome;
  try {
    outcome.status = OpenSession();
    if (outcome.status != ERROR_SUCCESS) return outcome;
    ImportStep failed;
    std::string failed_path;
    if (StoreResult stored = StoreUsersAndMachinesKeys(keys, &failed, &failed_path); !stored) {
      outcome.status = Remembered(stored.error(), failed_path);
      outcome.file = failed.file;
      outcome.line = failed.line;
      outcome.value = failed.value;
      outcome.deletion = failed.deletion;
    }
  } catch (const std::bad_alloc&) {
    outcome.status = Remembered(ERROR_NOT_ENOUGH_MEMORY);
  }
  CloseSessionIfUnused();
  return outcome;
}
