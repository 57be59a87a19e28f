// SPDX-License-Identifier: MIT
// The reader of a Wine registry file's lines, as Wine's loader reads them,
// which the check in one pass and each part of a check in parts run: an
// internal unit of the Wine check (wine_scan.h is its interface).
#ifndef REGPUT_WINE_SCANNER_H_
#define REGPUT_WINE_SCANNER_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "plain_text_scan.h"
#include "store_error.h"
#include "wine_plain_values.h"
#include "wine_scan.h"
#include "wine_text.h"

// One line as the loader reads it.
struct WineLine {
  std::size_t begin = 0;  // where it begins in the text
  std::string_view content;
  std::size_t next = 0;   // where the next one begins
};

class WineScanner {
 public:
  WineScanner(std::string_view text, const WinePath& key, WineScan* scan,
              const WineSectionSink* sink = nullptr)
      : text_(text), key_(key), scan_(scan), sink_(sink), limit_(text.size()) {}

  // The whole file: its header, then every line.
  StoreResult Run();
  // The lines from `begin` (a section line) up to `limit` (a line start),
  // as Run reads them there; refused where a line would go on past `limit`.
  // What the key is to them is left for MergeParts.
  StoreResult RunPart(std::size_t begin, std::size_t limit);
  // Every section read as the key's own: its values kept by name.
  void ReadEverySectionAsOwn() { every_section_own_ = true; }

  // How far the part's sections spelled the key, how deep its ancestor
  // was, and whether a section sorted after the key: what a merge needs.
  std::size_t spelled_depth() const { return spelled_depth_; }
  std::size_t ancestor_depth() const { return ancestor_depth_; }
  bool insert_found() const { return insert_found_; }

 private:
  // The lines are read by calls that give false once Refuse has kept why.
  bool Refuse(std::size_t offset, std::string reason) {
    error_ = LineError(std::move(reason), WineLineNumberAt(text_, offset));
    return false;
  }
  bool NextLine(std::size_t at, WineLine* line);
  bool CheckPlainLine(const WineLine& line);
  bool ReadHeader(std::size_t* next);
  bool ReadLines(std::size_t at);
  bool ReadSection(const WineLine& line);
  bool SplitPath(const WineLine& line);
  void TakePlainPath(const WineLine& line);
  void RelateToKey(std::size_t begin);
  bool ReadValue(WineLine line, std::size_t* next);
  bool ReadData(const WineLine& line, std::size_t at, std::size_t* next);
  bool ReadHexData(WineLine line, std::size_t from, std::size_t* next);
  bool ReadOption(const WineLine& line, std::size_t p);
  bool ReadComment(const WineLine& line, std::size_t p);
  void EndSection(std::size_t next);
  bool ReadName(const WineLine& line, std::size_t from, char delimiter, WineName* name,
                std::size_t* end) {
    // Most strings of a file hold nothing to unescape and are not kept:
    // the first look of the reader, without the rest of it.
    if (name == nullptr) {
      const char* const begin = line.content.data();
      const char* const stop = FindWineSpecial(begin + from, begin + line.content.size());
      if (stop != begin + line.content.size() && *stop == delimiter) {
        *end = static_cast<std::size_t>(stop - begin) + 1;
        return true;
      }
    }
    WineStringRead string = ReadWineString(line.content, from, delimiter, name);
    if (!string.read) return Refuse(line.begin + string.end, std::move(string.reason));
    *end = string.end;
    return true;
  }

  std::string_view text_;
  const WinePath& key_;
  WineScan* scan_;
  StoreError error_;
  const WineSectionSink* sink_;
  std::size_t limit_;

  // The section being read, and what the key is to it.
  bool in_section_ = false;
  WineSection section_;
  enum class Role { kOther, kOwn, kAncestor } role_ = Role::kOther;
  std::size_t spelled_depth_ = 0;
  std::size_t ancestor_depth_ = 0;
  bool insert_found_ = false;
  bool every_section_own_ = false;
  WinePath path_;
  std::vector<NameSpan> plain_names_;
  std::size_t unchanged_ = 0;    // leading names of path_ as the last section had them
  std::size_t last_common_ = 0;  // how many names the last section shared with the key
  WineName whole_;
  WineName name_;
};

#endif  // REGPUT_WINE_SCANNER_H_
