// SPDX-License-Identifier: MIT
// The first line of a `.reg` hive, and the encoding a registry editor reads
// the file in: which file this store edits, and in which units.
#ifndef REGPUT_REG_HEADER_H_
#define REGPUT_REG_HEADER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "hive_units.h"
#include "store_error.h"

// The first lines a registry editor reads a hive by: REGEDIT4, and the
// header of its Unicode export (which, in a file without a byte-order mark,
// it reads as 8-bit text like REGEDIT4).
extern const char kRegedit4Header[];
extern const char kVersion5Header[];

// The whole of a new hive, as a registry editor writes one: UTF-16 LE with
// its byte-order mark, the Version 5 header, CR LF.
TextView<char16_t> NewHiveText();

// How a registry editor reads a file: UTF-16 after a little-endian
// byte-order mark, 8-bit text otherwise.
enum class HiveEncoding { kEightBit, kUtf16 };
HiveEncoding EncodingOf(std::string_view bytes);

// A hive's bytes as the units of its encoding, the byte-order mark first.
// Refuses (a LineError) UTF-16 of an odd number of bytes.
StoreResult HiveUnitsOf(std::string_view bytes, TextView<char>* text);
StoreResult HiveUnitsOf(std::string_view bytes, TextView<char16_t>* text);

// 8-bit text of the run's page of characters of several bytes (932, 936,
// 949, 950, 65001) read as characters first, as a registry editor reads
// it, each as its UTF-16 unit, with the offset of its character's bytes in
// `*offsets` (and bytes.size() after the last). A file in no form a
// registry editor reads is refused as 8-bit text is; a byte that is no
// character of the page (a LineError) at its line.
StoreResult ReadAsCharacters(std::string_view bytes, Text<char32_t>* text,
                             std::vector<std::uint32_t>* offsets);
// Why a byte is no character of the run's page, for a message.
std::string WhatIsNoCharacter();

// Refuses (a LineError) 8-bit text with a byte above 0x7F where the run's
// ANSI code page is not single-byte: such a byte may belong to a character
// of several bytes with the bytes around it, as the grammar never reads.
StoreResult CheckEightBitBytes(TextView<char> text);

// Checks that `text` begins with a header this store reads in its units:
// REGEDIT4 or the Version 5 header in 8-bit text, the byte-order mark and
// either header in UTF-16. Sets `*line_end` to how that line ends
// (LF, CR LF, a lone CR, or CR CR LF, which a registry editor reads as a
// line and an empty one) and `*body` to where the next line begins. A file
// in another format is refused with what it is.
template <typename Unit>
StoreResult ReadHeader(TextView<Unit> text, Text<Unit>* line_end, std::size_t* body);

// Whether a line after the first is a header line, as where two exports were
// joined (cat): REGEDIT4 or the Version 5 header, after blanks and, in
// UTF-16, the second file's byte-order mark, with only blanks after it. A
// registry editor skips such a line, and the key before it goes on.
template <typename Unit>
bool IsJoinedHeaderLine(TextView<Unit> content);

#endif  // REGPUT_REG_HEADER_H_
