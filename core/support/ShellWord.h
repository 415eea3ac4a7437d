// Text as a POSIX shell takes it back as one word, for the commands we
// write (the status line's) and those we suggest to the user.
#pragma once

#include <string>
#include <string_view>

namespace ovel {

// Always in apostrophes, an apostrophe inside written '\''.
std::string shellQuoted(std::string_view text);

// As it is when it is plain (letters, digits and /._-+@%,:=~), else quoted.
std::string shellWord(std::string_view text);

}  // namespace ovel
