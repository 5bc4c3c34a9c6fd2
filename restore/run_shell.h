// What a program hands the engine's run, and what it gets back: the package and the
// additions beside it, the buffers the run works in, and how the run ended.
#pragma once

#include <cstdint>

#include "package/names.h"
#include "ui/user_interface.h"

// A folder path plus its separator: 259 bytes from the current-folder call or the
// dialog, the separator and the NUL, with room to spare.
constexpr std::int32_t kBaseFolderSize = 264;

// How a run with a checksum table ended, which it changes all or nothing: every file
// restored; nothing changed (a record failed, the user stopped at the question after the
// first pass, or there was too little room); restored but for the files whose sources the
// user did not give; a failure whose take-back could not put every file back (the final
// box names them and where their contents are, and the journal stays for the next run);
// another run works in the folder, and this one changed nothing; every file was restored
// already (a second run of the same patch), and nothing had to change. Without a table:
// AsAlways.
enum class RunEnding {
  AsAlways,
  AllRestored,
  NothingChanged,
  Stopped,
  LeftOut,
  NotTakenBack,
  Busy,
  AlreadyRestored
};

// How a run went, for front ends that report it (the Windows program exits 0 unless a
// run with a table fell short, or the run was refused).
struct RunSummary {
  std::int32_t attempted;
  std::int32_t failed;
  bool interrupted;
  // The package came with a checksum table of another package (or a damaged one): the
  // run did not start, and nothing was touched.
  bool refused;
  RunEnding outcome = RunEnding::AsAlways;
};

// Which way records are rebuilt: the platform's own (memory images first on Windows,
// streams on the host), or one of the two on any platform (the tests of both paths, and
// the killed-run and soak scripts, which drive the Windows program's way on the host).
enum class RestorePath { Platform, Streams, ImagesFirst };

// The extended records' buffers (restore/extended_buffers.h): about 200 KiB.
struct ExtendedBuffers;

// What the run needs from the program around it: the package (a resource on Windows,
// a file or built-in bytes on the host) and the closing of the main window. Each call
// gets `context`, the program's own state.
struct RunShell {
  void* context;
  // The package bytes, locked for the whole run; *size 0 when there is no package.
  const std::uint8_t* (*lockPackage)(void* context, std::int32_t* size);
  void (*releasePackage)(void* context);
  // Closes the main window at the end of the run, knowing how the run went (a program
  // whose end comes with the window's can choose its exit code by it).
  void (*closeMainWindow)(void* context, WindowHandle window, const RunSummary& summary);
  // The package's checksum table, valid for the whole run; null (or a null function)
  // when the package came without one.
  const std::uint8_t* (*lockChecksums)(void* context, std::int32_t* size) = nullptr;
  // The product's name the patcher carries for its texts (code page 932 bytes); null
  // (or a null function) when it carries none.
  const std::uint8_t* (*lockProductName)(void* context, std::int32_t* size) = nullptr;
  // The whole caption of the boxes that name the product (code page 932 bytes), in place of
  // "<product>日本語化"; null (or a null function) when the patcher carries none.
  const std::uint8_t* (*lockCaption)(void* context, std::int32_t* size) = nullptr;
  // The mark of an undo patcher; null (or a null function) for any other. An undo says in
  // its caption and its last box that it undoes the patch.
  const std::uint8_t* (*lockUndoMark)(void* context, std::int32_t* size) = nullptr;
  // The extended package, valid for the whole run; null (or a null function) when the
  // patcher carries none, and the run is then exactly what it is without one.
  const std::uint8_t* (*lockExtended)(void* context, std::int32_t* size) = nullptr;
  // The program checked the extended package whole before the run, and told in its own
  // words why it could not be used: the run takes it without inflating it all again.
  bool extendedChecked = false;
  // The buffers the extended records are rebuilt and checked in, the program's own: a
  // 32-bit program that restores a file of 1.5 GiB keeps them in static storage, since
  // its address space has no block to spare then. Null: the run takes them from the heap.
  ExtendedBuffers* buffers = nullptr;
  // Where a double-byte character starts in this platform's paths: the system's rule on
  // Windows; null for code page 932, the names' own code page on the host.
  LeadByteRule isLeadByte = nullptr;
  RestorePath restorePath = RestorePath::Platform;
  // Each rebuilt file goes on the disk before its backup goes or the run commits, and each
  // step an all-or-nothing run's journal notes before it is taken, so that a power cut
  // leaves one whole copy. Only a tool's trial, whose folder is thrown away
  // and which proves the bytes and not the disk, gives that up.
  bool flushWrites = true;
};
