// GoogleTest copies every failure and skip to the debugger's channel with
// OutputDebugStringA. Under wine that raises an exception, and where wine itself runs
// under an emulator (i386 programs on a kernel without its 32-bit layer) unwinding it
// crashes the test program. The tests print everything to their console anyway, so
// their programs take this silent channel in place of the system's: the import slot
// the calls go through is defined here, and the system's is never linked.
namespace {
void __stdcall QuietDebugOutput(const char*) {}
}  // namespace

extern "C" {
extern void(__stdcall* const kDebugOutputSlot)(const char*) __asm__("__imp__OutputDebugStringA@4");
void(__stdcall* const kDebugOutputSlot)(const char*) = QuietDebugOutput;
}
