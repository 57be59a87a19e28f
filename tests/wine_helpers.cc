// SPDX-License-Identifier: MIT
// What the Wine suite shares: its prefixes, the grammar's edge cases, and
// the checks that import them with regedit.
#include "wine_helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "hive_scan.h"
#include "kept_failure.h"
#include "reg_header.h"
#include "reg_lines.h"
#include "reg_read.h"
#include "reg_write.h"
#include "text_fold.h"

const char kServerLinger[] = "-p30";
const std::string kWin32Dir = REGPUT_WIN32_BINARY_DIR;
const std::string kNativeTool = REGPUT_BINARY;
const std::string kExe = kWin32Dir + "/regput.exe";
const std::string kDump = kWin32Dir + "/tests/regdump.exe";
const std::string kContract = kWin32Dir + "/tests/registry_contract.exe";
const std::string kCaseCheck = kWin32Dir + "/tests/case_check.exe";
const std::string kResources = kWin32Dir + "/tests/resources.exe";
const std::string kCodePages = kWin32Dir + "/tests/code_pages.exe";


TempDir* work = nullptr;
WinePrefix* prefix = nullptr;

std::string DosPath(const std::string& unix_path) {
  std::string path = "Z:" + unix_path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string WithoutCarriageReturns(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') out.push_back(c);
  }
  return out;
}

namespace {

// The prefixes alive in this process, whose servers a hung run stops: a
// server outlives the test process that started it.
std::set<WinePrefix*>& LivePrefixes() {
  static std::set<WinePrefix*> prefixes;
  return prefixes;
}

void StopLiveServers() {
  for (WinePrefix* live : LivePrefixes()) {
    RunProcess({FindProgram("wineserver"), "-k"}, live->env());
  }
}

}  // namespace

WinePrefix::WinePrefix(const std::string& path, bool boot, const std::string& arch)
    : path_(path) {
  LivePrefixes().insert(this);
  SetHangCleanup(StopLiveServers);
  const std::string home = path_ + ".home", tmp = path_ + ".tmp";
  for (const std::string& folder : {path_, home, tmp}) mkdir(folder.c_str(), 0700);
  env_ = {{"WINEPREFIX", path_},
          {"WINEARCH", arch},
          {"HOME", home},
          {"TMPDIR", tmp},
          {"XDG_CONFIG_HOME", home + "/.config"},
          {"XDG_DATA_HOME", home + "/.local/share"},
          {"XDG_CACHE_HOME", home + "/.cache"},
          {"XDG_RUNTIME_DIR", ""},
          {"WINEDEBUG", "-all"},
          {"LANG", "C.UTF-8"},
          {"LC_ALL", "C.UTF-8"},
          {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d"},
          {"DISPLAY", ""}};
  if (!boot) {
    booted_ = true;
    return;
  }
  ProcessResult boot_run = RunProcess({FindProgram("wineboot"), "-i"}, env_);
  booted_ = boot_run.exit_status == 0;
  if (!booted_) std::fprintf(stderr, "wineboot failed:\n%s\n", boot_run.err.c_str());
  // Restarted as persistent: without it every call pays for a server start.
  RunProcess({FindProgram("wineserver"), "-k"}, env_);
  RunProcess({FindProgram("wineserver"), "-w"}, env_);
  RunProcess({FindProgram("wineserver"), kServerLinger}, env_);
}
WinePrefix::~WinePrefix() {
  LivePrefixes().erase(this);
  Stop();
}

void WinePrefix::Stop() {
  RunProcess({FindProgram("wineserver"), "-k"}, env_);
  RunProcess({FindProgram("wineserver"), "-w"}, env_);
  // A process of the prefix that was still starting when its server went
  // is no client the server could end; it would outlive the test.
  const int left = KillProcessesWithEnvironment("WINEPREFIX=" + path_);
  if (left > 0) {
    std::fprintf(stderr, "(%d process(es) of %s outlived its server: killed)\n", left,
                 path_.c_str());
  }
}

ProcessResult RunNative(const std::string& hive, const std::vector<std::string>& args,
                        std::map<std::string, std::string> env) {
  std::vector<std::string> argv = {kNativeTool};
  argv.insert(argv.end(), args.begin(), args.end());
  env["REGPUT_HIVE"] = hive;
  return RunProcess(argv, env);
}

ProcessResult WinePrefix::Wine(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> argv = {FindProgram("wine")};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, env_, cwd);
}

ProcessResult WinePrefix::WineIn(const std::string& locale, const std::vector<std::string>& args) {
  std::map<std::string, std::string> env = env_;
  env["LC_ALL"] = "";
  env["LC_CTYPE"] = "";
  env["LANG"] = locale;
  std::vector<std::string> argv = {FindProgram("wine")};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, env);
}

std::string WinePrefix::DumpKey(const std::string& key, bool wide) {
  std::vector<std::string> args = {kDump};
  if (wide) args.push_back("-w");
  args.push_back(key);
  ProcessResult r = Wine(args);
  return WithoutCarriageReturns(r.out);
}

namespace {

// Section bodies around the edges of the line grammar: type tags, blanks,
// escapes, carriage returns, continuations, comments and section lines.
std::vector<std::string> GrammarEdges() {
  std::vector<std::string> bodies;
  const char* const data[] = {
      "\"v\"", "\"\"", "\"a\\\\b\"", "\"a\\\"b\"", "\"v\"  ", "\"a\\nb\"", "\"a;b\"",
      "\"v\" ;c", "\"a\rb\"", "\"abc",
      "dword:00000001", "dword:0000000A", "dword:1", "dword:ffffffff", "DWORD:00000001",
      "Dword:00000001", "dword:000000001", "dword: 00000001", "dword:0000000g", "dword:-1",
      "dword:00000001 ", "dword:",
      "hex:01,02", "hex:01, 02", "hex:01 ,02", "hex: 01,02", "hex:1,2", "hex:AB,cd", "hex:",
      "hex:01,", "hex:abc", "Hex:01", "HEX:01", "hex:01,02  ", "hex:01 02", "hex:,",
      "hex:01,\r02",
      "hex(2):41,00", "hex(2):41", "hex(1):41,42,00", "hex(1):41", "hex(1):", "hex(7):41,00,00",
      "hex(0):41", "hex(a):01", "hex(A):01", "HEX(2):41,00", "hex (2):41,00", "hex(0003):41",
      "hex(4):01,02,03,04", "hex(100):01", "hex(2:41", "hex(2)41",
      "hex:01,\\\r\n  02", "hex:01,\\  \r\n  02", "hex:01, \\\r\n02", "hex:01\\\r\n  02",
      "hex:01,\\\r\n; c\r\n  02", "hex:01,\\\r\n\r\n  02", "hex(2):41,\\\r\n  00",
      "hex:01,\\\r\n  02 ,03", "-", "qword:01",
      // Comments after the data, blanks after the tag, a final comma.
      "\"v\";c", "\"v\" ; c", "\"v\"   ;c", "\"v\" # c", "dword:00000002;c",
      "dword:   00000002", "dword: 2 ;c", "hex:01;c", "hex:01,02 ; c", "hex:01,02,",
      "hex:01,02, ; c", "hex: ;c", "hex:;c", "hex(2):41,00, ;c",
      // Continued hex data: what may stand between its lines and after its
      // backslash.
      "hex:01,\\ ; c\r\n  02", "hex:01,\\;c\r\n  02", "hex:01,\\\r\n;c\r\n;d\r\n  02",
      "hex:01,\\\r\n\r\n\r\n  02", "hex:01,\\\r\n   \r\n  02", "hex:01,\\\r\n   ; c\r\n  02",
      "hex:01,\\\r\n# c\r\n  02", "hex:01,\\\r\n  02,\\ ;c\r\n  03", "hex:01,\\\r\n02",
      "hex:01,\\\r\n\t02", "hex:01,\\\r\n  02 ;c", "hex:01,\\\r\n  02,", "hex:01,02\\\r\n  03",
      "hex:01,02 \\\r\n  03", "hex:01,\\\r  02", "hex:01,\\ x\r\n  02",
      "hex:01,\\\r\n\"j\"=\"w\"", "dword :00000001",
      // The first byte on the next line.
      "hex:\\\r\n  01,02", "hex(2):\\\r\n  25,48,00", "hex: \\ ;c\r\n  01",
      "hex:\\\r\n\r\n  01", "hex:\\\r\n;c\r\n  01", "hex:\\\r\n  01,\\\r\n  02",
      "hex:\\x\r\n  01", "hex:\\\r\n\"j\"=\"w\"",
  };
  for (const char* d : data) bodies.push_back(std::string("\"k\"=") + d);
  for (const char* name : {"@", "  @", "\"a\\\\b\"", "\"q\\\"x\"", "\"a\\qb\"", "\"\"", "\"a\rb\"",
                           "\"a\\nb\"",
                           "\"@\"", "\"semi;colon\"", "\"[x]\""}) {
    bodies.push_back(std::string(name) + "=\"v\"");
  }
  for (const char* around : {" = ", "\t=\t", "  =", "= "}) {
    bodies.push_back(std::string("\"k\"") + around + "\"v\"");
    bodies.push_back(std::string("\"k\"") + around + "dword:00000002");
  }
  for (const char* before : {"  ", "\t", " \t "}) bodies.push_back(std::string(before) + "\"k\"=\"v\"");
  for (const char* other : {"; c\r\n\"k\"=\"v\"", "  ; c\r\n\"k\"=\"v\"", "; c\r\"k\"=\"v\"",
                            "# c\r\n\"k\"=\"v\"", "  # c\r\n\"k\"=\"v\"",
                            "\"k\"=\"v\"\r\r\n\"j\"=\"w\"", "\"k\"=\"v\"\r\"j\"=\"w\"",
                            "\"\"=dword:00000005\r\n\"k\"=\"v\"", "hello\r\n\"k\"=\"v\"",
                            // Two exports joined: the second one's header line.
                            "\"j\"=\"w\"\r\nREGEDIT4\r\n\"k\"=\"v\"",
                            "\"j\"=\"w\"\r\n\r\nWindows Registry Editor Version 5.00\r\n\r\n\"k\"=\"v\"",
                            "  REGEDIT4  \r\n\"k\"=\"v\"", "REGEDIT4 x\r\n\"k\"=\"v\"",
                            "regedit4\r\n\"k\"=\"v\""}) {
    bodies.push_back(other);
  }
  return bodies;
}

// A hive's text as the file holds it, from UTF-8: 8-bit as it is, or
// UTF-16 after its byte-order mark.
template <typename Unit>
Text<Unit> InUnits(const std::string& utf8);
template <>
Text<char> InUnits(const std::string& utf8) {
  return utf8;
}
template <>
Text<char16_t> InUnits(const std::string& utf8) {
  return Utf16Text(utf8);
}

// A name as regdump prints it: the A view's bytes for an 8-bit hive (read
// in the same code page), UTF-8 for UTF-16.
std::string Printed(const std::string& name) { return name; }
std::string Printed(const std::u16string& name) {
  return HiveTextOf("\xFF\xFE" + std::string(reinterpret_cast<const char*>(name.data()),
                                               name.size() * 2));
}

}  // namespace

// Every value the reader reads from `text`, as regdump prints a key's once
// imported: a name given twice is one value, of the first spelling and the
// later data.
template <typename Unit>
std::string ValuesAsRead(TextView<Unit> text) {
  std::vector<ParsedValue<Unit>> values;
  StoreError error;
  for (std::size_t pos = LineAt(text, LineAt(text, 0).next).next; pos < text.size();) {
    PhysicalLine<Unit> line = LineAt(text, pos);
    if (ClassifyLine(line.content) != LineKind::kValue) {
      pos = line.next;
      continue;
    }
    ParsedValue<Unit> value;
    std::size_t end = 0;
    if (!Kept(ParseValueEntry(text, pos, &value, &end), &error)) {
      return "unreadable: " + error.detail;
    }
    auto same = std::find_if(values.begin(), values.end(), [&](const ParsedValue<Unit>& seen) {
      return SameName(TextView<Unit>(seen.name), value.name);
    });
    if (same != values.end()) {
      same->type = value.type;
      same->bytes = value.bytes;
    } else {
      values.push_back(value);
    }
    pos = end;
  }
  std::sort(values.begin(), values.end(),
            [](const ParsedValue<Unit>& a, const ParsedValue<Unit>& b) {
              return Printed(a.name) < Printed(b.name);
            });
  std::string printed;
  for (const ParsedValue<Unit>& value : values) {
    char head[64];
    std::snprintf(head, sizeof head, " type=%u size=%zu ", value.type, value.bytes.size());
    printed += "\"" + Printed(value.name) + "\"" + head;
    for (std::size_t i = 0; i < value.bytes.size(); ++i) {
      char pair[4];
      std::snprintf(pair, sizeof pair, i ? ",%02x" : "%02x",
                    static_cast<unsigned char>(value.bytes[i]));
      printed += pair;
    }
    printed += "\n";
  }
  return printed;
}

namespace {

// The header of each kind of hive the reader reads.
template <typename Unit>
std::string HeaderOf();
template <>
std::string HeaderOf<char>() {
  return "REGEDIT4\r\n\r\n";
}
template <>
std::string HeaderOf<char16_t>() {
  return "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n";  // U+FEFF, the BOM
}

// Bodies that only a Unicode hive can hold, or that it reads otherwise.
std::vector<std::string> UnicodeEdges() {
  return {
      "\"\xCE\xA3\"=\"\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\"",
      "\"k\"=\"\xE0\xA8\x8D\xE0\xB4\x8A\xE5\xAC\x8A\"",  // units whose bytes are 0D, 0A and `[`
      "\"k\"=hex(2):25,00,41,00,25,00,00,00",
      "\"k\"=hex(2):25,00,41,00",
      "\"k\"=hex(2):41,00,42",
      "\"k\"=hex(1):41,00,00",
      "\"k\"=hex(1):00,00",
      "\"k\"=hex(7):41,00,00,00,42,00,00,00,00,00",
      "\"k\"=hex(1):3d,d8,00,de,00,00",
      "\"k\"=\"a\\rb\\nc\"",
      "\"\xD0\x94\"=\"1\"\r\n\"\xD0\xB4\"=\"2\"",
      "\"k\"=\"\xC2\x85\xE2\x80\xA8\"",  // NEL and the line separator: text
      // Two Unicode exports joined: the second one's byte-order mark and header.
      "\"j\"=\"w\"\r\n\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n\"k\"=\"v\"",
      "\xEF\xBB\xBFREGEDIT4\r\n\"k\"=\"v\"",
  };
}

}  // namespace

// Files that regedit imports whole, in forms a registry editor does not
// write, each edited by the same runs as the real registry: imported after
// the edits, each gives what regput.exe stored after importing the file as
// it was and making the runs. `%R` is the form's key, `\` in a section's
// path as written.
namespace {

struct EditedForm {
  const char* what;
  std::string text;  // after the header; UTF-8, and UTF-16 in a Unicode hive
  bool cut;          // the form ends without its final line end
};

std::vector<EditedForm> EditedForms() {
  const std::string s = "[HKEY_CURRENT_USER\\%R\\X]\r\n";
  return {
      {"comments, blanks and a value's comment",
       "# a comment\r\n  " + s + "\t\"a\"=\"1\" ; c\r\n; more\r\n\"b\"=dword:   00000002;c\r\n", false},
      {"hex continued over comments and blank lines",
       s + "\"b\"=hex:01,\\ ; c\r\n; inner\r\n\r\n   \r\n  ; blank-led\r\n\t02,\r\n\"c\"=\"x\"\r\n", false},
      {"a section spelled with stray backslashes",
       "[HKEY_CURRENT_USER\\%R\\\\X\\] junk\r\n\"b\"=hex:01,02, ; c\r\n", false},
      {"the default value as \"\"", s + "\"\"=\"old\"\r\n\"b\"=\"1\"\r\n", false},
      {"hex data the end of the file cut", s + "\"a\"=\"1\"\r\n\"b\"=hex:01,02,\\", true},
      {"hex data cut after its line end and a comment", s + "\"b\"=hex:01,\\ ; c\r\n", false},
      {"lone CRs", "\r" + s.substr(0, s.size() - 2) + "\r\"b\"=hex:01,\\\r  02\r\"c\"=\"x\"\r", false},
      {"CR CR LF", "\r\r\n" + s.substr(0, s.size() - 2) + "\r\r\n\"b\"=hex:01,\\\r\r\n  02\r\r\n", false},
      {"two exports joined, the second header inside the key's values",
       s + "\"a\"=\"1\"\r\n\r\nREGEDIT4\r\n\r\n\"b\"=hex:\\\r\n  01,02\r\n"
           "[HKEY_CURRENT_USER\\%R\\Z]\r\n\"c\"=\"x\"\r\n",
       false},
      {"hex data whose first byte the end of the file cut", s + "\"a\"=\"1\"\r\n\"b\"=hex:\\", true},
  };
}

}  // namespace

template <typename Unit>
void ExpectEditedFormsImportAsTheRegistryHolds(const std::string& prefix_name) {
  const std::string root = std::string("Software\\regput-forms-") + (sizeof(Unit) == 1 ? "8" : "16");
  const std::vector<EditedForm> forms = EditedForms();
  TempDir dir;
  WinePrefix imported(work->path() + "/" + prefix_name);
  ASSERT_TRUE(imported.booted());
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const EditedForm& form = forms[i];
    SCOPED_TRACE(form.what);
    const std::string key = root + "\\f" + std::to_string(i);
    std::string body = form.text;
    for (std::size_t at; (at = body.find("%R")) != std::string::npos;) body.replace(at, 2, key);
    const std::string header = sizeof(Unit) == 1 ? "REGEDIT4\r\n"
                                                 : "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n";
    const std::string hive = dir / ("f" + std::to_string(i) + ".reg");
    const Text<Unit> units = InUnits<Unit>(header + body);
    WriteFileOrDie(hive, std::string(AsBytes(TextView<Unit>(units))));
    // The registry starts from the file as it is.
    prefix->Wine({"regedit", "/s", DosPath(hive)});
    const std::vector<std::vector<std::string>> runs = {
        {key + "\\X", "new", "REG_SZ", "n"},
        {key + "\\X", "b", "REG_DWORD", "7"},
        {key + "\\X\\Y", "v", "REG_SZ", "y"},
        {key + "\\X", "", "REG_SZ", "d"},
    };
    for (const auto& run : runs) {
      SCOPED_TRACE(run[0] + " [" + run[1] + "]");
      ASSERT_EQ(prefix->Wine(std::vector<std::string>{kExe, run[0], run[1], run[2], run[3]})
                    .exit_status, 1);
      ProcessResult native = RunNative(hive, run);
      ASSERT_EQ(native.exit_status, 1) << native.err;
    }
    imported.Wine({"regedit", "/s", DosPath(hive)});
    const std::string expected = prefix->DumpKey(key, sizeof(Unit) == 2);
    EXPECT_GE(std::count(expected.begin(), expected.end(), '\n'), 6) << expected;
    EXPECT_EQ(imported.DumpKey(key, sizeof(Unit) == 2), expected)
        << "hive file:\n" << HiveTextOf(ReadFileOrDie(hive));
  }
  // A file of no bytes at all (what mktemp makes) is a hive with nothing in
  // it yet: the first write makes it a new one, in the default form.
  const std::string key = root + "\\empty";
  const std::string hive = dir / "empty.reg";
  WriteFileOrDie(hive, "");
  ASSERT_EQ(prefix->Wine({kExe, key, "v", "REG_SZ", "x"}).exit_status, 1);
  ASSERT_EQ(RunProcess({kNativeTool, key, "v", "REG_SZ", "x"}, {{"REGPUT_HIVE", hive}}).exit_status,
            1);
  EXPECT_EQ(ReadFileOrDie(hive).substr(0, 2), "\xFF\xFE");
  imported.Wine({"regedit", "/s", DosPath(hive)});
  EXPECT_EQ(imported.DumpKey(key, true), prefix->DumpKey(key, true));
  std::printf("edited forms (%s): %zu, and an empty file\n",
              sizeof(Unit) == 1 ? "REGEDIT4" : "Unicode", forms.size());
}

// Every case the reader accepts, in a section of its own, imported with
// regedit into a fresh registry: the keys and values there are the ones
// the reader read. A line regedit reads otherwise must have been refused.
template <typename Unit>
void ExpectAcceptedLinesImportAsRead(const std::string& prefix_name) {
  const std::string root = "Software\\regput-lines";
  std::vector<std::string> sections;
  // Section lines spelled in ways the reader may accept, each holding "k".
  for (const char* form : {"[%s]", "  [%s]  ", "[%s]\t", "[%s] ;x", "[-%s]", "[%s\\]", "[%s\\\\]",
                           "[%s];x", "[%s] # x", "[%s] junk", "\t[%s]"}) {
    sections.push_back(form);
  }
  std::string combined = HeaderOf<Unit>();
  std::string expected = "[" + root + "]\n";
  int accepted = 0, refused = 0;
  std::vector<std::string> bodies = GrammarEdges();
  if (sizeof(Unit) == 2) {
    for (const std::string& body : UnicodeEdges()) bodies.push_back(body);
  }
  auto add = [&](const std::string& section_form, const std::string& body, int number) {
    char name[16];
    std::snprintf(name, sizeof name, "c%03d", number);
    const std::string key = root + "\\" + name;
    std::string section_line = section_form;
    std::string path = "HKEY_CURRENT_USER\\" + key;
    if (section_line.find("%D") != std::string::npos) {
      // Every backslash after the root's doubled, or tripled.
      const std::string many = section_line.substr(section_line.find("%D") + 2, 1) == "3"
                                   ? "\\\\\\" : "\\\\";
      std::string spelled = "HKEY_CURRENT_USER\\";
      for (char c : key) spelled += c == '\\' ? many : std::string(1, c);
      section_line = "[" + spelled + "]";
      path.clear();
    }
    if (section_line.find("%K") != std::string::npos) {
      section_line.replace(section_line.find("%K"), 2, key);
    } else if (!path.empty()) {
      section_line.replace(section_line.find("%s"), 2, path);
    }
    const std::string section = section_line + "\r\n" + body + "\r\n";
    const Text<Unit> text = InUnits<Unit>(HeaderOf<Unit>() + section);
    KeyScan<Unit> scan;
    StoreError error;
    if (!Kept(ScanHive<Unit>(text, {}, &scan), &error)) {
      ++refused;
      return;
    }
    ++accepted;
    combined += section + "\r\n";
    expected += "[" + key + "]\n" + ValuesAsRead<Unit>(text);
  };
  int number = 0;
  for (const std::string& body : bodies) add("[%s]", body, number++);
  sections.push_back("%D2");
  sections.push_back("%D3");
  sections.push_back("[HKEY_CURRENT_USER\\\\%K]");  // a doubled one after the root's
  for (const std::string& form : sections) add(form, "\"k\"=\"v\"", number++);

  TempDir dir;
  const std::string file = dir / "edges.reg";
  const Text<Unit> units = InUnits<Unit>(combined);
  WriteFileOrDie(file, std::string(AsBytes(TextView<Unit>(units))));
  WinePrefix imported(work->path() + "/" + prefix_name);
  ASSERT_TRUE(imported.booted());
  imported.Wine({"regedit", "/s", DosPath(file)});
  EXPECT_EQ(imported.DumpKey(root, sizeof(Unit) == 2), expected) << "hive file:\n" << combined;
  EXPECT_GT(accepted, 30);
  EXPECT_GT(refused, 30);
  std::printf("grammar edges (%s): %d cases, %d accepted, %d refused\n",
              sizeof(Unit) == 1 ? "REGEDIT4" : "Unicode", accepted + refused, accepted, refused);
}

template std::string ValuesAsRead<char16_t>(TextView<char16_t>);
template void ExpectEditedFormsImportAsTheRegistryHolds<char>(const std::string&);
template void ExpectEditedFormsImportAsTheRegistryHolds<char16_t>(const std::string&);
template void ExpectAcceptedLinesImportAsRead<char>(const std::string&);
template void ExpectAcceptedLinesImportAsRead<char16_t>(const std::string&);
