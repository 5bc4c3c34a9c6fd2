#include "restore/file_messages.h"

#include "ui/texts.h"

void ShowFileProblem(WindowHandle window, FileProblem problem, FileDirection direction,
                     const char* path) {
  switch (problem) {
    case FileProblem::Open:
      if (direction == FileDirection::Read) {
        ShowWarningOk(window, path, kTextFileOpenError);
      } else {
        ShowWarningOk(window, kTextCannotOpenFile, path);
      }
      return;
    case FileProblem::NoMemory:
      ShowWarningOk(window, kTextMemoryArea, kTextMemoryError);
      return;
    case FileProblem::None:
    case FileProblem::Short:
      return;
  }
}
