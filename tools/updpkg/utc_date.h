// Package time stamps shown as dates, without the runtime's time functions (whose
// time_t width and zone handling differ between the host and Windows).
#pragma once

#include <cstdint>
#include <string>

// "YYYY-MM-DD hh:mm:ss" in UTC for seconds since 1970-01-01 00:00:00 UTC.
std::string FormatUtcDate(std::int64_t seconds);
