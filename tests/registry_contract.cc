// SPDX-License-Identifier: MIT
// One table of registry calls and what they must give, run against our
// store natively and against the real registry under Wine, so that the two
// cannot drift apart unnoticed. Where they legitimately differ, the row says
// what each gives and why.
//
//   registry_contract --expect stand-in|wine
//
// Uses a fresh key below HKEY_CURRENT_USER\Software; prints a line a row
// and "N passed, M failed"; exits 1 when a row failed.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "contract_probe.h"
#include "registry_api.h"

namespace {

// Runs a table of registry calls from top to bottom and compares the status and disposition each
// gives with the column expected of the chosen registry. The helpers fold a sequence of calls into
// one such pair, with -1 or small numbers for failures that are their own finding rather than the
// registry's. The rows share one root key and build on each other: keys made by earlier rows are
// opened by later ones, so their order matters. No row reads a value back; what is judged is what
// the calls return and, in two rows, the hive's lock and bytes.
struct Outcome {
  LONG status;
  DWORD disposition;  // 0 where the call gives none
};

struct Row {
  std::string what;
  // A plain function pointer, so a row's lambda cannot capture anything: it receives the root, and
  // whatever passes from one row to the next does so through the registry itself.
  Outcome (*call)(const std::string& root);
  Outcome stand_in;
  Outcome wine;
  const char* why_they_differ;  // null when both give the same
};

// Hands out four static strings in turn, so a result, and its c_str(), stays good until the fourth
// call after it reuses the slot. The row with the long path needs three at once in one expression;
// with a single buffer they would all end up as the last one.
const std::string& Name(char c, size_t count) {
  static std::string names[4];
  static size_t next = 0;
  std::string& slot = names[next++ % 4];
  slot.assign(count, c);
  return slot;
}

// Opens the key or creates it with any missing parents, and `disposition` tells which. On success
// the caller has to close the key. The class argument is not const in this call, hence the
// writable array in place of a literal.
LONG OpenKey(const std::string& path, HKEY* key, DWORD* disposition) {
  char empty_class[] = "";
  return RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, empty_class,
                         REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key, disposition);
}

Outcome Create(const std::string& path) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  LONG status = OpenKey(path, &key, &disposition);
  // There is a handle to close only after success. The status of closing is not reported here,
  // whereas Set does report it.
  if (status == ERROR_SUCCESS) RegCloseKey(key);
  return {status, disposition};
}

// `size` counts bytes and includes a string's terminating zero where there is one, so "abc" is
// passed with 4; the row that leaves the zero out relies on nothing here adding it.
Outcome Set(const std::string& path, const char* name, DWORD type, const void* data,
            DWORD size) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  LONG status = OpenKey(path, &key, &disposition);
  if (status != ERROR_SUCCESS) return {status, 0};
  status = RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
  // Closed whether or not the value was set, so that a failed row leaves no handle open for the
  // next ones.
  LONG closed = RegCloseKey(key);
  // The first failure wins: closing is reported only when setting worked, so an error that shows
  // up no earlier than the close still fails the row.
  return {status != ERROR_SUCCESS ? status : closed, 0};
}

// Status 0 when the code has a text that ends its line, else 1; the length
// is not compared, since the words differ.
Outcome MessageFor(DWORD code) {
  // Null at the start so that a call giving no text can be told apart below: 2 when the pointer
  // was left alone, 3 when it was changed all the same. The row for an unknown code wants 2.
  char* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call allocates the text and stores its address through
  // the buffer argument, which is why the address of the pointer is cast to LPSTR. The text then
  // belongs to this function and is released with LocalFree.
  DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM,
                                nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                reinterpret_cast<LPSTR>(&text), 0, nullptr);
  if (length == 0) return {text == nullptr ? 2 : 3, 0};
  // The length is above zero here, so the last character can be read. The strlen comparison also
  // proves that the text is terminated exactly at that length, with no zero inside it.
  bool ends_line = text[length - 1] == '\n' && std::strlen(text) == length;
  // LocalFree returns null when it has released the memory.
  bool released = LocalFree(text) == nullptr;
  return {ends_line && released ? 0 : 1, 0};
}

const BYTE kDword[4] = {0x2a, 0, 0, 0};

// Several handles at once: `first` opened, `second` created while it is
// open, a value set through `value_through` (1: the first, 2: the second),
// the handles closed in `close_order`; then `second` opened again, whose
// disposition says whether its creation was kept.
Outcome TwoHandles(const std::string& root, const char* first, const char* second,
                   int value_through, bool close_second_first) {
  // Each row passes a `second` name not used before; had the key existed already, the reopening at
  // the end would report it as opened and prove nothing.
  HKEY one = nullptr, two = nullptr;
  DWORD disposition = 0;
  LONG status = OpenKey(root + "\\" + first, &one, &disposition);
  if (status != ERROR_SUCCESS) return {status, 0};
  status = OpenKey(root + "\\" + second, &two, &disposition);
  if (status != ERROR_SUCCESS) {
    // The first handle is given back before leaving, or it would stay open during the rows that
    // follow.
    RegCloseKey(one);
    return {status, 0};
  }
  // With 0 no value is set, and `status` keeps the success of the second open.
  if (value_through != 0) {
    status = RegSetValueExA(value_through == 1 ? one : two, "v", 0, REG_DWORD, kDword, 4);
  }
  // Both handles are closed even after a failed set. Their results are kept in the order of
  // closing, so the earlier of two errors is the one reported.
  LONG closed = close_second_first ? RegCloseKey(two) : RegCloseKey(one);
  LONG closed_too = close_second_first ? RegCloseKey(one) : RegCloseKey(two);
  if (status == ERROR_SUCCESS) status = closed != ERROR_SUCCESS ? closed : closed_too;
  if (status != ERROR_SUCCESS) return {status, 0};
  // Opens the key once more after both handles are closed: a creation that was lost on the way
  // would come back as a new key instead of an opened one.
  return Create(root + "\\" + second);
}

// A key call that fails, then a lock another run could take, and the next
// call working: {the failure's status, or -1 while the lock is held; the
// next call's disposition}.
Outcome AfterAFailedKeyCall(const std::string& root, const std::string& failing) {
  const Outcome failed = Create(failing);
  // Asked between the two calls, so that the answer is about what the failed call left behind and
  // not about the next one.
  if (!HiveLockIsFree()) return {-1, 0};
  const Outcome next = Create(root + "\\AfterAFailedCall");
  // Joins two calls in one result: the status of the failure that was wanted and the disposition
  // of the call after it, as in {87, kNew}. If the second call fails, its status takes the place
  // of the first one's.
  return {next.status != ERROR_SUCCESS ? next.status : failed.status, next.disposition};
}

// A hive the reader refuses, called twice: the second call is refused as
// the first, and the file stays as it was ({-1, 0} otherwise).
Outcome OnARefusedHive(const std::string& root) {
  std::string before;
  const bool spoiled = SpoilHive(&before);
  // Taken after the spoiling, so the comparison below asks whether the refused calls changed the
  // spoiled file, not whether it differs from the good one.
  const std::string spoiled_bytes = HiveBytes();
  const Outcome first = Create(root + "\\Refused");
  const Outcome second = Create(root + "\\Refused");
  const bool unchanged = HiveBytes() == spoiled_bytes;
  // Has to come before the early return: otherwise a failed check would leave the spoiled hive to
  // the rows after this one.
  if (spoiled) RestoreHive(before);
  if (!unchanged || first.status != second.status) return {-1, 0};
  // Where nothing could be spoiled, the first call creates the key and this second one opens it,
  // which is the {0, kOpened} expected under Wine.
  return second;
}

// Handles this process does not hold, one made up and one closed, while a
// key is open: every call on them refused ({6, 0}), nothing read from them.
Outcome WithAHandleNotHeld(const std::string& root) {
  HKEY open = nullptr, closed = nullptr;
  DWORD disposition = 0;
  if (OpenKey(root, &open, &disposition) != ERROR_SUCCESS ||
      OpenKey(root + "\\Closed", &closed, &disposition) != ERROR_SUCCESS) {
    return {-1, 0};
  }
  // The variable keeps its old value after the close, and that stale handle is what the loop tries
  // beside the made-up one.
  RegCloseKey(closed);
  HKEY made_up = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x1234560));
  // Starts as the refusal that is wanted and is replaced by any other status, success included. A
  // call that wrongly works therefore turns the result into 0 and fails the row.
  LONG worst = ERROR_INVALID_HANDLE;
  for (HKEY key : {made_up, closed}) {
    HKEY below = nullptr;
    char empty_class[] = "";
    const LONG set = RegSetValueExA(key, "v", 0, REG_DWORD, kDword, 4);
    const LONG create = RegCreateKeyExA(key, "Below", 0, empty_class, REG_OPTION_NON_VOLATILE,
                                        KEY_ALL_ACCESS, nullptr, &below, &disposition);
    if (set != ERROR_INVALID_HANDLE) worst = set;
    if (create != ERROR_INVALID_HANDLE) worst = create;
  }
  RegCloseKey(open);
  return {worst, 0};
}

const DWORD kNew = REG_CREATED_NEW_KEY;
const DWORD kOpened = REG_OPENED_EXISTING_KEY;

// The second, third and fourth rows open what the first one made, and "A\\New" needs its parent,
// so a row moved or removed can change what later ones should expect. The names of 255 and 256
// characters lie directly below HKEY_CURRENT_USER: below a root of 35 characters even the shorter
// would make a path of 291, beyond Wine's 260. Their "new" results thus need a registry that does
// not hold these keys yet.
const Row kRows[] = {
    {"nested keys are created in one call",
     [](const std::string& r) { return Create(r + "\\A\\B\\C"); }, {0, kNew}, {0, kNew}, nullptr},
    {"the same path again opens it",
     [](const std::string& r) { return Create(r + "\\A\\B\\C"); }, {0, kOpened}, {0, kOpened},
     nullptr},
    {"key names match without case",
     [](const std::string& r) { return Create(r + "\\a\\B\\c"); }, {0, kOpened}, {0, kOpened},
     nullptr},
    {"doubled and trailing backslashes name the same key",
     [](const std::string& r) { return Create(r + "\\\\A\\B\\\\C\\"); }, {0, kOpened},
     {0, kOpened}, nullptr},
    {"a new last key below existing ones",
     [](const std::string& r) { return Create(r + "\\A\\New"); }, {0, kNew}, {0, kNew}, nullptr},
    {"a leading backslash is refused",
     [](const std::string& r) { return Create("\\" + r); }, {161, 0}, {161, 0}, nullptr},
    {"the root key itself", [](const std::string&) { return Create(""); }, {0, kOpened},
     {0, kNew}, "Wine reports the root as newly created; our store reports that it exists"},
    {"a key name of 255 characters",
     [](const std::string&) { return Create(Name('k', 255)); }, {0, kNew}, {0, kNew}, nullptr},
    {"a key name of 256 characters",
     [](const std::string&) { return Create(Name('k', 256)); }, {87, 0}, {0, kNew},
     "Wine does not enforce the documented limit of 255 characters"},
    {"a key path longer than 260 characters",
     [](const std::string& r) {
       // Each name of 100 characters is well within the limit of 255, so only the length of the
       // whole path is tested: 35 for the root and 303 for the rest make 338.
       return Create(r + "\\" + Name('a', 100) + "\\" + Name('b', 100) + "\\" + Name('c', 100));
     },
     {0, kNew}, {234, 0}, "Wine refuses ANSI paths longer than 260 characters"},
    {"a key name with a line break",
     [](const std::string& r) { return Create(r + "\\line\nbreak"); }, {87, 0}, {0, kNew},
     "a section line cannot hold a line break, so our store refuses it"},
    {"a string value",
     [](const std::string& r) { return Set(r, "Value", REG_SZ, "abc", 4); }, {0, 0}, {0, 0},
     nullptr},
    {"replaced by a DWORD under another spelling",
     [](const std::string& r) { return Set(r, "VALUE", REG_DWORD, kDword, 4); }, {0, 0}, {0, 0},
     nullptr},
    {"the default value by an empty name",
     [](const std::string& r) { return Set(r, "", REG_SZ, "d", 2); }, {0, 0}, {0, 0}, nullptr},
    {"the default value by a null name",
     [](const std::string& r) { return Set(r, nullptr, REG_EXPAND_SZ, "%X%", 4); }, {0, 0},
     {0, 0}, nullptr},
    {"binary data of no bytes and no buffer",
     [](const std::string& r) { return Set(r, "Empty", REG_BINARY, nullptr, 0); }, {0, 0},
     {0, 0}, nullptr},
    {"a value name of 16383 characters",
     [](const std::string& r) { return Set(r, Name('v', 16383).c_str(), REG_SZ, "x", 2); },
     {0, 0}, {0, 0}, nullptr},
    {"a value name of 16384 characters",
     [](const std::string& r) { return Set(r, Name('v', 16384).c_str(), REG_SZ, "x", 2); },
     {87, 0}, {87, 0}, nullptr},
    {"a name and text in Windows-1252, given as UTF-8",
     [](const std::string& r) { return Set(r, "Caf\xC3\xA9", REG_SZ, "\xE2\x82\xAC", 4); },
     {0, 0}, {0, 0}, nullptr},
    {"text beyond Windows-1252, into a new (Unicode) hive",
     [](const std::string& r) { return Set(r, "\xE6\x97\xA5", REG_SZ, "\xF0\x9F\x98\x80", 5); },
     {0, 0}, {0, 0}, nullptr},
    {"a string without its terminating zero",
     [](const std::string& r) { return Set(r, "Unended", REG_SZ, "ab", 2); }, {87, 0}, {0, 0},
     "a registry editor ends text with a zero on import, so our store refuses what it would "
     "change"},
    {"a value name with a line break",
     [](const std::string& r) { return Set(r, "a\r\nb", REG_SZ, "x", 2); }, {0, 0}, {0, 0},
     nullptr},
    {"a key created while another is open, a value set through the other, closed in order",
     [](const std::string& r) { return TwoHandles(r, "Held", "Held\\New1", 1, false); },
     {0, kOpened}, {0, kOpened}, nullptr},
    {"the same, closed the other way round",
     [](const std::string& r) { return TwoHandles(r, "Held", "Held\\New2", 1, true); },
     {0, kOpened}, {0, kOpened}, nullptr},
    {"a key created while another is open, no value at all",
     [](const std::string& r) { return TwoHandles(r, "Held", "Elsewhere\\New3", 0, false); },
     {0, kOpened}, {0, kOpened}, nullptr},
    {"a key created while another is open, its value through its own handle",
     [](const std::string& r) { return TwoHandles(r, "Held", "Held\\New4", 2, true); },
     {0, kOpened}, {0, kOpened}, nullptr},
    {"a failed key call lets the hive go, and the next call works",
     [](const std::string& r) { return AfterAFailedKeyCall(r, r + "\\" + Name('k', 256)); },
     {87, kNew}, {234, kNew},
     "our store refuses the name of 256 characters, Wine the ANSI path of more than 260"},
    {"a hive the reader refuses is refused again and stays as it was",
     [](const std::string& r) { return OnARefusedHive(r); }, {1009, 0}, {0, kOpened},
     "the real registry has no file for the test to spoil"},
    {"a handle the process does not hold is refused",
     [](const std::string& r) { return WithAHandleNotHeld(r); }, {6, 0}, {6, 0}, nullptr},
    {"a known code has a text that ends its line",
     [](const std::string&) { return MessageFor(ERROR_ACCESS_DENIED); }, {0, 0}, {0, 0},
     nullptr},
    {"an unknown code has no text",
     [](const std::string&) { return MessageFor(0x20001234); }, {2, 0}, {2, 0}, nullptr},
};

}  // namespace

int main(int argc, char** argv) {
  // The count is checked first, so both arguments exist when they are compared. Wrong usage exits
  // with 2, apart from the 1 of a failed row.
  if (argc != 3 || std::strcmp(argv[1], "--expect") != 0 ||
      (std::strcmp(argv[2], "stand-in") != 0 && std::strcmp(argv[2], "wine") != 0)) {
    std::fprintf(stderr, "usage: registry_contract --expect stand-in|wine\n");
    return 2;
  }
  bool wine = std::strcmp(argv[2], "wine") == 0;
  // The time in seconds sets runs apart; two runs started within the same second on one registry
  // would share the root, and keys expected to be new would already be there.
  const std::string root =
      "Software\\regput-contract-" + std::to_string(static_cast<long>(std::time(nullptr)));
  int passed = 0;
  int failed = 0;
  // A failed row does not stop the run, so one failure can bring others in rows that build on it;
  // the first one printed is the place to start.
  for (const Row& row : kRows) {
    Outcome want = wine ? row.wine : row.stand_in;
    Outcome got = row.call(root);
    bool ok = got.status == want.status && got.disposition == want.disposition;
    // The casts make the arguments fit %ld and %lu whatever integer types LONG and DWORD are on
    // the platform.
    std::printf("%s - %s: status %ld, disposition %lu", ok ? "ok" : "FAIL", row.what.c_str(),
                static_cast<long>(got.status), static_cast<unsigned long>(got.disposition));
    if (!ok) {
      std::printf(" (want status %ld, disposition %lu)", static_cast<long>(want.status),
                  static_cast<unsigned long>(want.disposition));
    }
    // Printed for passing rows too, so an accepted difference between the two registries stays
    // visible in each run's output.
    if (row.why_they_differ != nullptr) std::printf(" [differs: %s]", row.why_they_differ);
    std::printf("\n");
    (ok ? passed : failed)++;
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
