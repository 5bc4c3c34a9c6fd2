// The package tool's output files, the same on every platform: a temporary file beside
// the final path, renamed over it only when everything was written, so that a refused or
// failed command leaves nothing behind. The platform gives the calls underneath
// (tool_files_<platform>.cpp).
#include <cstdio>

#include "tools/builder/tool_files.h"

bool CloseOutput(OutputFile* output, std::string* error) {
  const bool flushed = std::fflush(output->stream) == 0;
  const bool closed = std::fclose(output->stream) == 0;
  output->stream = nullptr;
  if (!flushed || !closed) {
    *error = "cannot write " + output->temporaryPath + ": " + LastErrorText();
    DeleteHostFile(output->temporaryPath);
    return false;
  }
  return true;
}

namespace {

// An output replaces a regular file or takes a free name, nothing else: renamed over
// /dev/null or a pipe, it would swap the device node for a file.
bool MayReplace(const std::string& path, std::string* error) {
  switch (ExamineOutputPlace(path)) {
    case OutputPlace::kFree:
    case OutputPlace::kRegularFile:
      return true;
    case OutputPlace::kOther:
      *error = path +
               " is not a regular file (a device, a folder or a pipe); -o replaces only "
               "a regular file";
      return false;
    case OutputPlace::kUnreadable:
      break;
  }
  *error = "cannot read the status of " + path + ": " + LastErrorText();
  return false;
}

}  // namespace

bool BeginOutput(const std::string& path, OutputFile* output, std::string* error) {
  output->finalPath = path;
  output->stream = nullptr;
  return MayReplace(path, error) &&
         CreateFileBeside(path, &output->temporaryPath, &output->stream, error);
}

bool WriteOutput(OutputFile* output, const std::uint8_t* bytes, std::size_t size,
                 std::string* error) {
  if (size > 0 && std::fwrite(bytes, 1, size, output->stream) != size) {
    *error = "cannot write " + output->temporaryPath + ": " + LastErrorText();
    return false;
  }
  return true;
}

bool CommitOutput(OutputFile* output, std::string* error) {
  return CloseOutput(output, error) && PlaceOutput(output, error);
}

void DiscardOutput(OutputFile* output) {
  if (output->stream != nullptr) {
    std::fclose(output->stream);
    output->stream = nullptr;
  }
  DeleteHostFile(output->temporaryPath);
}

bool WriteTemporaryOutput(const std::string& path, const std::uint8_t* bytes, std::size_t size,
                          OutputFile* output, std::string* error) {
  if (!BeginOutput(path, output, error)) {
    return false;
  }
  if (!WriteOutput(output, bytes, size, error)) {
    DiscardOutput(output);
    return false;
  }
  return CloseOutput(output, error);
}

bool PlaceOutput(OutputFile* output, std::string* error) {
  if (!RenameOverHostFile(output->temporaryPath, output->finalPath)) {
    *error = "cannot create " + output->finalPath + ": " + LastErrorText();
    DeleteHostFile(output->temporaryPath);
    return false;
  }
  return true;
}
