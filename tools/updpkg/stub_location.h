// Where embed and make find the restorer program (the stub upd.exe) when no --stub names
// one: the places the author's kit and the build tree put it, relative to updpkg itself.
#pragma once

#include <string>
#include <vector>

// The places to look, in order, for a tool in `toolDirectory` (which ends with the
// platform's separator): beside it (the Windows kit, the cross build); <prefix>/lib/upd/
// for a tool installed in <prefix>/bin/; the cross build's folder beside a host build
// when the tool runs from build/host/tools/updpkg/.
std::vector<std::string> StubCandidates(const std::string& toolDirectory);

// The first candidate that exists, for the running updpkg. False with a message that
// names every place looked at and how to get a stub when none holds one.
bool FindDefaultStub(std::string* path, std::string* reason);
