// Unicode character properties and the text algorithms built on them: NFC
// normalisation, extended grapheme clusters and display width. The character
// data comes from ICU; these functions keep ICU out of every other header.
//
// Character queries live in base::unicode; they take one code point. The
// text functions take UTF-8, where every invalid byte stands for U+FFFD on its
// own (as base::utf8 decodes it).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base::unicode {

// White space: in Latin-1 exactly '\t', '\n', '\v', '\f', '\r', ' ',
// U+0085 and U+00A0; elsewhere the White_Space property.
bool IsSpace(char32_t r);
// The White_Space property.
bool IsWhiteSpace(char32_t r);
// General category L (any letter).
bool IsLetter(char32_t r);
// General category Nd (decimal digit).
bool IsDigit(char32_t r);
// General category N (any number).
bool IsNumber(char32_t r);
// General category M (any mark).
bool IsMark(char32_t r);
// General category P (any punctuation).
bool IsPunct(char32_t r);
// General category Lu / Ll.
bool IsUpper(char32_t r);
bool IsLower(char32_t r);

// ID_Start and ID_Continue as of Unicode 9.0.0: characters assigned later
// (U+0860 among them) have neither property.
bool IsIDStart(char32_t r);
bool IsIDContinue(char32_t r);

// Simple (one-to-one) case mappings; a character without one maps to itself.
char32_t ToLower(char32_t r);
char32_t ToUpper(char32_t r);
char32_t ToTitle(char32_t r);
// Simple case folding (CaseFolding.txt statuses C and S).
char32_t FoldCase(char32_t r);

// Columns the character takes on a terminal: 0 for marks, format and control
// characters, 2 for East Asian Wide and Fullwidth, 1 otherwise.
int RuneWidth(char32_t r);

}  // namespace base::unicode

namespace base {

// Unicode normalisation form C of `s`. Text that is already in NFC (all ASCII
// text among it) comes back unchanged. Invalid bytes are kept as they are and
// the valid runs between them are normalised each on its own.
std::string NFC(std::string_view s);
bool IsNFC(std::string_view s);

// Byte length of the first extended grapheme cluster of `s` (0 for empty
// text), by the rules of Unicode text segmentation as of Unicode 15.0 over
// ICU's character data. An invalid byte is a cluster of its own. Between two
// ASCII characters there is always a break, except inside CR LF.
size_t FirstGraphemeLength(std::string_view s);
// The number of extended grapheme clusters in `s`.
size_t GraphemeCount(std::string_view s);

// Display width of `s`: the sum of the widths of its characters, where an
// invalid byte counts 1.
size_t DisplayWidth(std::string_view s);

}  // namespace base
