// SPDX-License-Identifier: MIT
// Arguments arrive as bytes in the character set of the run's locale; on
// Windows they would have been read as UTF-16 first, and Wine reads them
// from that character set. Giving the run what the Windows build gets keeps
// text as typed, and binary and DWORD data, and type names, the same bytes
// in both builds.
#include "startup_args.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include "text_fold.h"

namespace {

// The character set the arguments are typed in, where it is not UTF-8: that
// of the locale LC_ALL, LC_CTYPE or LANG names, when the system has it.
// Empty for UTF-8, and for C and a locale the system lacks, where Wine keeps
// 7 bits of each byte and the tool keeps UTF-8.
std::string ArgumentCharacterSet() {
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return "";
  const std::string codeset = nl_langinfo_l(CODESET, locale);
  freelocale(locale);
  if (codeset == "UTF-8" || codeset == "ANSI_X3.4-1968") return "";
  return codeset;
}

// `bytes` of the character set `to_utf8` reads, as UTF-8; a byte it does not
// take is U+FFFD, as a bad UTF-8 sequence is.
std::string AsUtf8(iconv_t to_utf8, const std::string& bytes) {
  std::string utf8;
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char buffer[256];
  while (in_left > 0) {
    char* out = buffer;
    std::size_t out_left = sizeof buffer;
    const std::size_t done = iconv(to_utf8, &in, &in_left, &out, &out_left);
    utf8.append(buffer, static_cast<std::size_t>(out - buffer));
    if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
      utf8 += "\xEF\xBF\xBD";
      ++in;
      --in_left;
      iconv(to_utf8, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* out = buffer;
  std::size_t out_left = sizeof buffer;
  iconv(to_utf8, nullptr, nullptr, &out, &out_left);
  utf8.append(buffer, static_cast<std::size_t>(out - buffer));
  return utf8;
}

}  // namespace

std::vector<char*> StartupArguments(int argc, char** argv, std::vector<std::string>* storage) {
  storage->clear();
  storage->reserve(static_cast<std::size_t>(argc));
  const std::string charset = ArgumentCharacterSet();
  iconv_t to_utf8 = reinterpret_cast<iconv_t>(-1);
  if (!charset.empty()) to_utf8 = iconv_open("UTF-8", charset.c_str());
  for (int i = 0; i < argc; ++i) {
    // The program's path is the file system's, and stays as it is.
    if (i == 0) {
      storage->push_back(argv[i]);
    } else if (to_utf8 != reinterpret_cast<iconv_t>(-1)) {
      storage->push_back(AsUtf8(to_utf8, argv[i]));
    } else {
      storage->push_back(Utf8AsTheSystemReadsIt(argv[i]));
    }
  }
  if (to_utf8 != reinterpret_cast<iconv_t>(-1)) iconv_close(to_utf8);
  std::vector<char*> pointers;
  for (std::string& arg : *storage) pointers.push_back(&arg[0]);
  pointers.push_back(nullptr);
  return pointers;
}
