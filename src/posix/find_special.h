// The scan for the characters that end plain text in a hive line. Most of a
// hive is such text, so this is where a pass over it spends its time; the
// build picks the fastest form the processor has.
#ifndef REGPUT_FIND_SPECIAL_H_
#define REGPUT_FIND_SPECIAL_H_

// The first `"`, `\` or line feed in [p, end), or end.
const char* FindQuoteBackslashOrLineFeed(const char* p, const char* end);

#endif  // REGPUT_FIND_SPECIAL_H_
