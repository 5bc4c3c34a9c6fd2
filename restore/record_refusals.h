// Why a record is refused before it touches the disk: names it may not work with, and
// data that is broken. Each with its data-error box (caption "データエラー！").
#pragma once

#include "package/extended_package.h"
#include "restore/restore_state.h"
#include "ui/user_interface.h"

// A name that stays inside the product folder and that Windows can hold as a file (no
// device, no forbidden character, no trailing dot or blank), read by the run's lead-byte
// rule, as the system will read it.
bool IsUsableName(const RestoreRun* run, const char* name);

// "... ﾌｫﾙﾀﾞの外を指すファイル名です。" with the product and the name, as a data error.
void ShowUnsafeName(const RestoreRun* run, WindowHandle window, const char* name);

// A data error whose text is `format` with the name in it.
void ShowNameMessage(WindowHandle window, const char* format, const char* name);

// "復元データが壊れています。" with the reason an extended package is malformed.
void ShowBrokenExtended(WindowHandle window, ExtendedProblem problem);
