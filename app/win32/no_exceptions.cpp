// The ends of the standard library that the stub's engine, compiled without exceptions
// (cmake/patcher_stub.cmake), can still reach. The library's own versions throw, and
// linking them brings the unwinder, the exception classes with their strings and the
// verbose terminate handler with the C++ demangler: half the stub's code, for
// exceptions that nothing in the program catches. An exception here always ended the
// program (std::terminate, then abort's exit status 3); these end it the same way, and
// a memory shortage says so with the engine's own memory box first.
#include <windows.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "ui/texts.h"

namespace {

// What abort() ends a program with; the stub's exit statuses 0 and 1 stay its own.
constexpr UINT kAbortStatus = 3;

[[noreturn]] void EndForWantOfMemory() {
  MessageBoxA(nullptr, kTextMemoryArea, kTextMemoryError, MB_ICONWARNING | MB_OK);
  ExitProcess(kAbortStatus);
}

void* Allocate(std::size_t size) {
  // malloc, as the library's operator new; a block of 0 bytes must still be unique.
  void* block = std::malloc(size > 0 ? size : 1);
  if (block == nullptr) {
    EndForWantOfMemory();
  }
  return block;
}

}  // namespace

void* operator new(std::size_t size) {
  return Allocate(size);
}

void* operator new[](std::size_t size) {
  return Allocate(size);
}

void operator delete(void* block) noexcept {
  std::free(block);
}

void operator delete[](void* block) noexcept {
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}

// Where the containers' inline code reports what it cannot do. The two that mean
// memory are a shortage; the others are a length beyond any a 32-bit process holds, a string
// made from a null pointer or a position past a string's end, which only a fault of the
// program reaches.
namespace std {

void __throw_bad_alloc() {
  EndForWantOfMemory();
}

void __throw_bad_array_new_length() {
  EndForWantOfMemory();
}

void __throw_length_error(const char*) {
  std::abort();
}

void __throw_logic_error(const char*) {
  std::abort();
}

void __throw_out_of_range_fmt(const char*, ...) {
  std::abort();
}

}  // namespace std
