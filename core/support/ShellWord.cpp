/*
 * Quotes text for a POSIX shell, passing plain text through unchanged.
 */
#include "core/support/ShellWord.h"

#include <cctype>

namespace ovel {

std::string shellQuoted(std::string_view text) {
  std::string quoted = "'";
  quoted.reserve(text.size() + 2);
  for (char c : text) {
    // Closes the quote, adds an escaped apostrophe and reopens it, so it's becomes 'it'\''s'.
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  quoted += '\'';
  return quoted;
}

std::string shellWord(std::string_view text) {
  // Empty text is never plain, so it becomes '' and still stays one word.
  bool plain = !text.empty();
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) &&
        std::string_view("/._-+@%,:=~").find(c) == std::string_view::npos)
      plain = false;
  return plain ? std::string(text) : shellQuoted(text);
}

}  // namespace ovel
