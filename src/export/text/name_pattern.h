#pragma once
// Names matched against a pattern: file names given on Windows, the column
// names the data package describes.
#include <string_view>

// Whether `name` matches `pattern`: * any run of characters, ? one,
// letters without regard to case (as Windows compares file names).
bool MatchesNamePattern(std::string_view pattern, std::string_view name);
