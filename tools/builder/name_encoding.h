// Names in a package are code page 932 bytes, whichever machine made the package, because
// that is what the restorer on Windows opens files by. The folders the tool walks and the
// terminal it writes to spell names in their own encoding: the locale's on the host (UTF-8
// where the locale says nothing), the system code page on Windows. Names are converted at
// those two edges only, so that the folder split and the "$" rule always see CP932 bytes.
#pragma once

#include <string>

enum class NameCharset {
  Package,  // code page 932
  Folder,   // the walked folders' and the terminal's
  Utf8,     // JSON output
};

// The whole of `text` from one encoding into another; false when a character has no
// counterpart (or `text` is not valid in `from`), and `out` is then unspecified.
bool ConvertName(const std::string& text, NameCharset from, NameCharset to, std::string* out);

// A package name as a person reads it in `to`. A byte that starts no convertible
// character is handed to `escape`, which appends its stand-in, so that even a damaged
// name is shown whole and unambiguously.
std::string ShowPackageName(const std::string& name, NameCharset to,
                            void (*escape)(unsigned char byte, std::string* out));

// The name as Windows compares names in a folder: two names with the same key are one
// file there. Windows upper-cases each UTF-16 character by its own table; the letters of
// code page 932 that have a case are the ASCII, full-width Latin, Greek and Cyrillic ones
// and the small Roman numerals, and its duplicate encodings of one character (NEC and IBM
// extensions) are one character once converted. The key is UTF-8.
std::string WindowsNameKey(const std::string& packageName);

// A package name for a message on the terminal: unconvertible bytes and control
// characters come out as \xNN.
std::string TerminalName(const std::string& name);
