// Text between code page 932 and the host's own encoding (host builds only). The host
// spells file names and terminal text in the locale's encoding; the engine, the package
// and the tool spell them in code page 932. Every conversion of the host goes through here.
#pragma once

#include <string>

// The host's encoding as iconv names it: the locale's, or UTF-8 where the locale names
// none or plain ASCII (in which no Japanese name can be spelt; file systems and terminals
// of today hold UTF-8).
const char* HostCharset();
constexpr char kCp932Charset[] = "CP932";

// The whole of `text` from one encoding into another; false when a character has no
// counterpart or `text` is not valid in `from` (`out` is then unspecified).
bool ConvertCharset(const std::string& text, const char* from, const char* to, std::string* out);
