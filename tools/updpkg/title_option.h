// --title NAME of embed and make: the product's name that the patcher's texts show in
// place of the restorer's own ("%s日本語化"), carried as a resource beside the package.
// --caption TEXT: the whole caption of the boxes that name the product, for an author whose
// title does not fit "<title>日本語化", carried beside it the same way.
#pragma once

#include <string>

#include "tools/updpkg/commands.h"

struct PatcherTitle {
  bool given = false;
  std::string text;  // code page 932 bytes, checked
};

// Takes --title NAME out of the arguments (the others are left in `rest`, in their order)
// and converts NAME from the terminal's encoding. A title the restorer would not show
// is a usage error: the parser prints it and returns its status, else kArgumentsTaken.
int TakeTitleOption(const Arguments& arguments, const char* command, PatcherTitle* title,
                    Arguments* rest);
// The same of --caption TEXT, under the caption's rules.
int TakeCaptionOption(const Arguments& arguments, const char* command, PatcherTitle* caption,
                      Arguments* rest);

// Whether code page 932 bytes are a title that the restorer shows as they are: 1 to 64
// bytes, whole double-byte characters, no control character. False with the reason.
bool CheckTitle(const std::string& title, std::string* problem);
// The same of a caption: 1 to 96 bytes.
bool CheckCaption(const std::string& caption, std::string* problem);
