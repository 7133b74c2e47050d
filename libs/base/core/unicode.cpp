/*
 * Answers questions about single characters and about whole UTF-8 texts, with ICU's data behind
 * both. The base::unicode part classifies a character, maps its case and gives its column width,
 * answering for ASCII mostly without ICU. The base part normalises texts to NFC, cuts them into
 * grapheme clusters and adds up their width. Invalid bytes do not reach ICU: normalisation copies
 * them, a cluster ends before them, and the width counts one column for each.
 */
#include "libs/base/core/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include "libs/base/core/utf8.h"

namespace base::unicode {
namespace {

UChar32 U(char32_t r) { return static_cast<UChar32>(r); }

bool ValidCodePoint(char32_t r) { return r <= utf8::kMaxRune; }

// Gives one bit for the general category, or 0 beyond the code point range, so that the predicates
// built on it answer false there.
uint32_t CategoryMask(char32_t r) {
  if (!ValidCodePoint(r)) return 0;
  return U_GET_GC_MASK(U(r));
}

// Identifier properties are frozen at Unicode 9.0.0 so that identifiers keep
// meaning the same whatever ICU the program is built with.
bool AssignedBy9(char32_t r) {
  UVersionInfo age;
  u_charAge(U(r), age);
  return age[0] < 9 || (age[0] == 9 && age[1] == 0 && age[2] == 0 && age[3] == 0);
}

}  // namespace

bool IsSpace(char32_t r) {
  if (r <= 0xFF) {
    switch (r) {
      case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0:
        return true;
      default:
        return false;
    }
  }
  return IsWhiteSpace(r);
}

bool IsWhiteSpace(char32_t r) {
  return ValidCodePoint(r) && u_hasBinaryProperty(U(r), UCHAR_WHITE_SPACE);
}

bool IsLetter(char32_t r) {
  // Setting bit 0x20 turns A-Z into a-z and moves no other ASCII character into that range: '@'
  // becomes 0x60 and '[' becomes 0x7B, just outside it.
  if (r < 0x80) return (r | 0x20) >= 'a' && (r | 0x20) <= 'z';
  return (CategoryMask(r) & U_GC_L_MASK) != 0;
}

bool IsDigit(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  return (CategoryMask(r) & U_GC_ND_MASK) != 0;
}

// Wider than IsDigit: U+00BD, one half, is a number but no decimal digit.
bool IsNumber(char32_t r) { return (CategoryMask(r) & U_GC_N_MASK) != 0; }
bool IsMark(char32_t r) { return (CategoryMask(r) & U_GC_M_MASK) != 0; }
bool IsPunct(char32_t r) { return (CategoryMask(r) & U_GC_P_MASK) != 0; }
// Title-case letters such as U+01C5 have a category of their own, so neither this nor IsLower
// accepts them.
bool IsUpper(char32_t r) { return (CategoryMask(r) & U_GC_LU_MASK) != 0; }
bool IsLower(char32_t r) { return (CategoryMask(r) & U_GC_LL_MASK) != 0; }

bool IsIDStart(char32_t r) {
  if (r < 0x80) return IsLetter(r);
  return ValidCodePoint(r) && u_hasBinaryProperty(U(r), UCHAR_ID_START) && AssignedBy9(r);
}

bool IsIDContinue(char32_t r) {
  if (r < 0x80) return IsLetter(r) || IsDigit(r) || r == '_';
  return ValidCodePoint(r) && u_hasBinaryProperty(U(r), UCHAR_ID_CONTINUE) && AssignedBy9(r);
}

char32_t ToLower(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  return ValidCodePoint(r) ? static_cast<char32_t>(u_tolower(U(r))) : r;
}

char32_t ToUpper(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') ? r - 32 : r;
  return ValidCodePoint(r) ? static_cast<char32_t>(u_toupper(U(r))) : r;
}

// Differs from ToUpper for some digraphs: U+01C6 gives U+01C5 here and U+01C4 there.
char32_t ToTitle(char32_t r) {
  if (r < 0x80) return ToUpper(r);
  return ValidCodePoint(r) ? static_cast<char32_t>(u_totitle(U(r))) : r;
}

char32_t FoldCase(char32_t r) {
  if (r < 0x80) return ToLower(r);
  return ValidCodePoint(r) ? static_cast<char32_t>(u_foldCase(U(r), U_FOLD_CASE_DEFAULT)) : r;
}

int RuneWidth(char32_t r) {
  if (r < 0x80) return (r < 0x20 || r == 0x7F) ? 0 : 1;
  if (!ValidCodePoint(r)) return 1;
  const uint32_t gc = CategoryMask(r);
  // Tested before the East Asian width because some combining marks, such as U+3099, are also
  // classed as wide and would count 2.
  if (gc & (U_GC_MN_MASK | U_GC_ME_MASK | U_GC_CC_MASK)) return 0;
  if ((gc & U_GC_CF_MASK) && r != 0xAD) return 0;  // the soft hyphen shows
  // Hangul medial vowels and final consonants join the preceding syllable.
  if (r >= 0x1160 && r <= 0x11FF) return 0;
  const int ea = u_getIntPropertyValue(U(r), UCHAR_EAST_ASIAN_WIDTH);
  if (ea == U_EA_WIDE || ea == U_EA_FULLWIDTH) return 2;
  return 1;
}

}  // namespace base::unicode

namespace base {
namespace {

// The instance belongs to ICU and must not be deleted. Null stands for a failure to get it, which
// AppendNFC handles by copying the run unchanged.
const icu::Normalizer2* NFCInstance() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
  return U_SUCCESS(status) ? n : nullptr;
}

bool AllASCII(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Length of the leading run of `s` that is valid UTF-8.
size_t ValidPrefix(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    auto d = utf8::DecodeRune(s.substr(i));
    if (d.rune == utf8::kRuneError && d.size == 1) break;
    i += d.size;
  }
  return i;
}

void AppendNFC(std::string& out, std::string_view run) {
  const icu::Normalizer2* n = NFCInstance();
  if (run.empty()) return;
  if (n == nullptr) {
    out.append(run);
    return;
  }
  UErrorCode status = U_ZERO_ERROR;
  std::string normalized;
  icu::StringByteSink<std::string> sink(&normalized);
  n->normalizeUTF8(0, icu::StringPiece(run.data(), static_cast<int32_t>(run.size())), sink,
                   nullptr, status);
  if (U_FAILURE(status)) {
    out.append(run);
  } else {
    out.append(normalized);
  }
}

}  // namespace

std::string NFC(std::string_view s) {
  if (AllASCII(s)) return std::string(s);
  // Invalid bytes are kept as they are; the valid runs between them are
  // normalised each on its own.
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const size_t n = ValidPrefix(s.substr(i));
    AppendNFC(out, s.substr(i, n));
    i += n;
    // If text remains, the byte at i is the invalid one that stopped ValidPrefix. Copying it moves
    // i on by at least one each round, so the loop ends even when n is 0.
    if (i < s.size()) out += s[i++];
  }
  return out;
}

bool IsNFC(std::string_view s) {
  if (AllASCII(s)) return true;
  return NFC(s) == s;
}

namespace {

// The Grapheme_Cluster_Break classes the segmentation rules tell apart.
enum class GCB { kOther, kCR, kLF, kControl, kExtend, kZWJ, kRI, kPrepend, kSpacingMark,
                 // The Hangul classes: L, V and T are leading consonants, vowels and trailing
                 // consonants; LV and LVT are whole syllables without and with a trailing
                 // consonant.
                 kL, kV, kT, kLV, kLVT };

GCB ClassOf(char32_t r) {
  switch (u_getIntPropertyValue(static_cast<UChar32>(r), UCHAR_GRAPHEME_CLUSTER_BREAK)) {
    case U_GCB_CR: return GCB::kCR;
    case U_GCB_LF: return GCB::kLF;
    case U_GCB_CONTROL: return GCB::kControl;
    case U_GCB_EXTEND: return GCB::kExtend;
    case U_GCB_ZWJ: return GCB::kZWJ;
    case U_GCB_REGIONAL_INDICATOR: return GCB::kRI;
    case U_GCB_PREPEND: return GCB::kPrepend;
    case U_GCB_SPACING_MARK: return GCB::kSpacingMark;
    case U_GCB_L: return GCB::kL;
    case U_GCB_V: return GCB::kV;
    case U_GCB_T: return GCB::kT;
    case U_GCB_LV: return GCB::kLV;
    case U_GCB_LVT: return GCB::kLVT;
    case U_GCB_E_BASE: case U_GCB_E_BASE_GAZ: return GCB::kOther;
    // Treating an emoji modifier as Extend joins a skin tone to the emoji before it by GB9.
    case U_GCB_E_MODIFIER: return GCB::kExtend;
    case U_GCB_GLUE_AFTER_ZWJ: return GCB::kOther;
    default: return GCB::kOther;
  }
}

bool IsPictographic(char32_t r) {
  return u_hasBinaryProperty(static_cast<UChar32>(r), UCHAR_EXTENDED_PICTOGRAPHIC);
}

bool IsControlLike(GCB c) { return c == GCB::kCR || c == GCB::kLF || c == GCB::kControl; }

}  // namespace

// Returns the byte length of the first cluster by asking, for each pair of neighbours in turn,
// whether they join. It is 0 only for an empty text, which GraphemeCount relies on to finish.
size_t FirstGraphemeLength(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) {
    if (s.size() == 1) return 1;
    const auto b1 = static_cast<unsigned char>(s[1]);
    if (b0 == '\r') return b1 == '\n' ? 2 : 1;
    // No rule joins two ASCII characters other than CR LF, and nothing
    // joins onto an ASCII control character.
    if (b1 < 0x80 || b0 < 0x20 || b0 == 0x7F) return 1;
  }
  auto first = utf8::DecodeRune(s);
  if (first.rune == utf8::kRuneError && first.size == 1) return 1;  // an invalid byte

  GCB prev = ClassOf(first.rune);
  // State of the emoji rule: a pictographic character followed by Extend*,
  // and whether a ZWJ came right after that run.
  bool pict_run = IsPictographic(first.rune);
  bool pict_zwj = false;
  // Number of regional indicators in the run that ends at `prev`.
  int ri_count = prev == GCB::kRI ? 1 : 0;
  size_t pos = static_cast<size_t>(first.size);

  while (pos < s.size()) {
    auto d = utf8::DecodeRune(s.substr(pos));
    if (d.rune == utf8::kRuneError && d.size == 1) break;  // invalid bytes stand alone
    const GCB next = ClassOf(d.rune);
    const bool next_pict = IsPictographic(d.rune);

    bool join;
    // The first matching rule wins, so CR LF has to come before the control test, which would
    // split it.
    if (prev == GCB::kCR && next == GCB::kLF) {
      join = true;  // GB3
    } else if (IsControlLike(prev) || IsControlLike(next)) {
      join = false;  // GB4, GB5
    } else if (prev == GCB::kL &&
               (next == GCB::kL || next == GCB::kV || next == GCB::kLV || next == GCB::kLVT)) {
      join = true;  // GB6
    } else if ((prev == GCB::kLV || prev == GCB::kV) && (next == GCB::kV || next == GCB::kT)) {
      join = true;  // GB7
    } else if ((prev == GCB::kLVT || prev == GCB::kT) && next == GCB::kT) {
      join = true;  // GB8
    } else if (next == GCB::kExtend || next == GCB::kZWJ || next == GCB::kSpacingMark) {
      join = true;  // GB9, GB9a
    } else if (prev == GCB::kPrepend) {
      join = true;  // GB9b
    } else if (pict_zwj && next_pict) {
      join = true;  // GB11
    } else if (prev == GCB::kRI && next == GCB::kRI) {
      // Indicators pair up as flags. After one, the count is odd and the second joins; after two
      // it is even and the third starts a new cluster.
      join = ri_count % 2 == 1;  // GB12, GB13
    } else {
      join = false;  // GB999
    }
    if (!join) break;

    // Carry the emoji and regional-indicator state past `next`.
    if (next == GCB::kZWJ) {
      // A woman, a ZWJ and a laptop join: the ZWJ moves pict_run into pict_zwj, and the laptop
      // then meets GB11, 4 + 3 + 4 = 11 bytes in all. Clearing pict_run means that a second ZWJ in
      // a row ends the emoji sequence.
      pict_zwj = pict_run;
      pict_run = false;
    } else if (next == GCB::kExtend) {
      pict_zwj = false;
    } else {
      pict_run = next_pict;
      pict_zwj = false;
    }
    ri_count = next == GCB::kRI ? ri_count + 1 : 0;
    prev = next;
    pos += static_cast<size_t>(d.size);
  }
  return pos;
}

size_t GraphemeCount(std::string_view s) {
  size_t count = 0;
  while (!s.empty()) {
    s.remove_prefix(FirstGraphemeLength(s));
    ++count;
  }
  return count;
}

size_t DisplayWidth(std::string_view s) {
  size_t width = 0;
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      width += (b < 0x20 || b == 0x7F) ? 0 : 1;
      ++i;
      continue;
    }
    auto d = utf8::DecodeRune(s.substr(i));
    width += (d.rune == utf8::kRuneError && d.size == 1) ? 1 : unicode::RuneWidth(d.rune);
    i += static_cast<size_t>(d.size);
  }
  return width;
}

}  // namespace base
