// The line format the password and group files share: one entry a line of
// colon-separated fields, ids in decimal, and NIS "+"/"-" lines, which only
// NSS understands, left alone.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <optional>
#include <string_view>

namespace ovel::accountFileLines {

// The `Count` fields of one line, or nothing when it has another number.
template <std::size_t Count>
std::optional<std::array<std::string_view, Count>> fieldsOf(std::string_view line) {
  std::array<std::string_view, Count> fields;
  for (std::size_t index = 0; index < Count; ++index) {
    std::size_t colon = line.find(':');
    if ((colon == std::string_view::npos) != (index == Count - 1)) return std::nullopt;
    fields[index] = line.substr(0, colon);
    if (colon != std::string_view::npos) line.remove_prefix(colon + 1);
  }
  return fields;
}

// A uid or gid written whole in decimal.
template <typename Id>
std::optional<Id> idOf(std::string_view text) {
  Id id = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return id;
}

// Calls `each` with the fields of every line of `Count` fields, in order,
// until it gives true.
template <std::size_t Count, typename Each>
void forEachEntry(std::string_view contents, Each each) {
  while (!contents.empty()) {
    std::size_t end = contents.find('\n');
    std::string_view line = contents.substr(0, end);
    contents.remove_prefix(end == std::string_view::npos ? contents.size() : end + 1);
    if (line.starts_with('+') || line.starts_with('-')) continue;
    if (auto fields = fieldsOf<Count>(line); fields && each(*fields)) return;
  }
}

}  // namespace ovel::accountFileLines
