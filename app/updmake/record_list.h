// The list of what the package does, one row per record: the list view's columns, and the
// words each row shows. The words are the window's; the rows are the maker's.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tools/updpkg/patch_maker.h"

// The columns, their widths scaled by `scale` (the DPI over 96).
void AddRecordColumns(HWND list, double scale);
// Replaces the list's rows by `rows`.
void ShowRecordRows(HWND list, const std::vector<MakeRow>& rows);
// The notes column of one row: what a patch author should know of the record.
std::string RowNotes(const MakeRow& row);
// A byte count with thousands separators, as the list shows sizes.
std::string GroupedBytes(long long bytes);
