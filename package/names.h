// The rules for the names a package holds, shared by the restorer and the package tool:
// how a name is read character by character, which names stay inside the product folder,
// the "$" backup name, the tolerance of time stamps, the product's name in the texts.
//
// Names are byte strings in a code page with double-byte characters. Where a byte starts
// a double-byte character is the caller's to say (a LeadByteRule): the code page 932 table
// for names in a package and on the host, the system's own rule on Windows, whose ANSI
// calls read every path in the system's code page, Japanese or not.
#pragma once

#include <cstddef>
#include <cstdint>

using LeadByteRule = bool (*)(unsigned char byte);

// Code page 932: lead bytes 0x81-0x9F and 0xE0-0xFC.
bool Cp932LeadByte(unsigned char byte);

// Length of the character at `text`: 2 for a lead byte followed by a trail byte.
std::size_t NameCharLength(const char* text, LeadByteRule isLead);

// Which bytes separate folders in a name: a package name's '\' or '/' (Windows takes
// both), or only the one separator of a platform's own paths.
enum class NameSeparators { Package, Backslash, Slash };
bool IsSeparator(NameSeparators separators, unsigned char byte);

// Where the last component of `name` starts: just past its last separator (0 when there
// is none). A separator is never the second byte of a double-byte character.
std::size_t LastComponentStart(const char* name, NameSeparators separators, LeadByteRule isLead);

// A name from the package may only point inside the base folder, at a file: not
// absolute, no drive letter or stream (no colon), no component that climbs up (".." and
// what Windows reads as "..", such as ". ."), no separator at the end. Empty and "."
// components stay inside and are left alone.
bool IsSafeRelativeName(const char* name, LeadByteRule isLead);

// Whether Windows can hold a name as a file of a folder, component by component, read
// character by character (0x7C and 0x5C are second bytes of ポ and ソ, and such names are
// fine). Windows takes a reserved device name as the device, with any extension and in
// any case (AUX.txt is the AUX device on Windows before 11: its bytes would go nowhere),
// refuses < > : " | ? * and control characters, and drops a trailing dot or blank (the
// file would get another name than the package's). A "." component is no file name and is
// left alone.
enum class WindowsNameProblem {
  None,
  ReservedDevice,      // CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9 (also with an extension)
  ForbiddenCharacter,  // < > : " | ? *
  ControlCharacter,    // bytes 0x01-0x1F
  TrailingDotOrBlank,  // a component that ends in "." or " "
};
struct WindowsNameCheck {
  WindowsNameProblem problem;
  std::size_t componentStart;  // the component that breaks the rule
  std::size_t componentLength;
};
WindowsNameCheck CheckWindowsName(const char* name, LeadByteRule isLead);
// The rule broken, in English, for the tools: what Windows does with such a name.
const char* DescribeWindowsNameProblem(WindowsNameProblem problem);

// The backup name of a source: "$" in place of the first character of the name's last
// component (one byte, or both bytes of a double-byte character), so the backup stays
// beside the source. False when it does not fit in outSize or the name ends in a separator.
bool MakeBackupName(const char* name, char* out, std::int32_t outSize, NameSeparators separators,
                    LeadByteRule isLead);

// Two time stamps match when they are equal or a whole number of hours apart, under 48:
// the runtime's conversions through local time shift them by whole hours.
bool TimesMatch(std::int32_t expected, std::int32_t actual);

// The product's name in the restorer's texts: at most this many bytes, printable, of whole
// characters (no control byte, no lead byte without its trail byte).
constexpr std::int32_t kProductNameLimit = 64;
// A whole caption an author gives in its place: the same rules, a longer limit.
constexpr std::int32_t kCaptionLimit = 96;
enum class ProductNameProblem { None, Empty, TooLong, ControlCharacter, HalfCharacter };
ProductNameProblem CheckProductName(const std::uint8_t* name, std::int32_t size,
                                    LeadByteRule isLead, std::int32_t limit = kProductNameLimit);
