// The list of what the package does, one row per record: the list view's columns, and the
// words each row shows. The words are the window's; the rows are the maker's.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tools/updpkg/patch_maker.h"

// The columns, their least widths scaled by `scale` (the DPI over 96).
void AddRecordColumns(HWND list, double scale);
// Replaces the list's rows by `rows`, and fits the columns to them.
void ShowRecordRows(HWND list, const std::vector<MakeRow>& rows, double scale);
// Each column as wide as its header and its widest cell, at least its least width; the
// last one also fills the room the list has beside the others.
void FitRecordColumns(HWND list, double scale);
// The notes column of one row: what a patch author should know of the record.
std::string RowNotes(const MakeRow& row);
// A byte count with thousands separators, as the list shows sizes.
std::string GroupedBytes(long long bytes);
