/*
 * Both builders put one space between arguments and leave each one's quoting to appendArgument,
 * which extends the caller's line in place.
 */
#include "platform/windows/command_line_quote.h"

namespace hx::platform {

namespace {

void appendArgument(std::wstring& line, const std::wstring& argument) {
  // An empty argument is quoted too, or it would vanish from the line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // A run of backslashes is written only once the character after it is known: one before a
    // double quote becomes three, one before a letter stays one.
    if (c == L'"')
      line.append(backslashes * 2 + 1, L'\\');
    else
      line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  // Doubled, so that the closing quote stays a quote.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

}  // namespace

std::wstring quotedArguments(const std::vector<std::wstring>& arguments) {
  std::wstring line;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    if (at > 0)
      line += L' ';
    appendArgument(line, arguments[at]);
  }
  return line;
}

std::wstring quotedCommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments) {
  std::wstring line = L"\"" + program + L"\"";
  if (!arguments.empty())
    line += L' ' + quotedArguments(arguments);
  return line;
}

}  // namespace hx::platform
