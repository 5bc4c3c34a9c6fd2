// The version block of a patcher made with a title or a caption: Explorer's properties of
// the file name the author's product, not the restorer it was copied from.
#pragma once

#include <string>
#include <vector>

#include "tools/pe/pe_version.h"
#include "tools/updpkg/embed_patcher.h"

// The caption of the boxes that name the product, in code page 932, as the restorer puts it
// together: `caption` when there is one (null: none), else "<product>日本語化", with
// "の取り消し" after it for an undo patcher.
std::string ComposeCaption(const std::string& product, const std::string* caption, bool undo);

// The restorer's name for the product when a patcher carries no title.
constexpr char kRestorerProduct[] = "Quillfern";

// ComposeCaption of what embed or make writes; empty without title and caption (the
// restorer's own caption, which the tool leaves alone).
std::string PatcherCaption(const EmbedRequest& request);

// What the stub's version strings become: FileDescription the caption the patcher shows,
// ProductName the title (the caption when only a caption is given), OriginalFilename the
// output's file name; each added to a table that lacks it. None without title and caption,
// and the stub's block is then left as it is. False with the reason when a text has no
// UTF-16 form (an output name not in the terminal's encoding).
bool PatcherVersionChanges(const EmbedRequest& request, std::vector<VersionStringChange>* changes,
                           std::string* reason);

// `stub` with the version strings of PatcherVersionChanges; left as it is without title and
// caption. False with the reason when its version block cannot be read.
bool VersionStub(const EmbedRequest& request, const std::string& stubPath,
                 std::vector<std::uint8_t>* stub, std::string* reason);
