# Turns a file into a C++ source that holds its bytes, run at build time:
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DFUNCTION=<name> -DKIND=<page|pixels> [-DSERVICE_ORIGIN=<origin>]
#         [-DMINIFY=<minify program>] -P EmbedResource.cmake
# KIND page: the assembled page (tools/page-assemble.mjs) with the few words and font families that name
# another platform's facilities replaced by this platform's, and the service origin written in, then
# minified; the function returns std::string_view.
# KIND pixels: the bytes as they are; the function returns std::span<const std::uint8_t>.
file(READ "${INPUT}" content)
if(KIND STREQUAL "page")
  set(replacements
      "On — start with Windows" "On — start at login"
      "Start Halvex when you sign in to Windows, so this PC is reachable after a reboot."
      "Start Halvex when you log in, so this PC is reachable after a reboot."
      "because the Windows app does not claim camera access." "because the desktop app does not claim camera access."
      # Font stacks: the named families are other systems' fonts and the design's own, which a Linux desktop
      # rarely has; each is a fontconfig lookup that fails, and together they cost some 40 ms of the first
      # layout. The generic families follow the desktop's own font settings.
      "'Newsreader', Georgia, 'Times New Roman', serif" "serif"
      "'Inter', system-ui, -apple-system, 'Segoe UI', sans-serif" "sans-serif"
      "ui-monospace, 'SF Mono', Menlo, monospace" "monospace")
  list(LENGTH replacements count)
  math(EXPR last "${count} - 1")
  foreach(at RANGE 0 ${last} 2)
    math(EXPR to "${at} + 1")
    list(GET replacements ${at} from_text)
    list(GET replacements ${to} to_text)
    string(REPLACE "${from_text}" "${to_text}" content "${content}")
  endforeach()
  string(REPLACE "@HALVEX_SERVICE_ORIGIN@" "${SERVICE_ORIGIN}" content "${content}")
  # The engine parses every byte of the page before its first frame: comments, indentation and the blank
  # space between tags go. Names, tags, quotes and default attributes stay, so scripts, selectors and the
  # native side's calls into the page read the same; the source stays the readable file.
  file(WRITE "${OUTPUT}.page" "${content}")
  execute_process(
    COMMAND "${MINIFY}" --type html --html-keep-document-tags --html-keep-end-tags --html-keep-quotes
            --html-keep-default-attrvals --js-keep-var-names -o "${OUTPUT}.min" "${OUTPUT}.page"
    RESULT_VARIABLE minified ERROR_VARIABLE minify_errors)
  if(NOT minified EQUAL 0)
    message(FATAL_ERROR "couldn't minify ${INPUT}: ${minify_errors}")
  endif()
  file(READ "${OUTPUT}.min" content)
  file(REMOVE "${OUTPUT}.page" "${OUTPUT}.min")
  string(HEX "${content}" hex)
else()
  file(READ "${INPUT}" hex HEX)
endif()
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Keeps lines short enough for editors and compilers' diagnostics.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n" bytes "${bytes}")
if(KIND STREQUAL "page")
  set(edit_instead "the page's sources in app/ui/app")
  set(header "#include <string_view>")
  set(type "std::string_view")
  set(value "std::string_view(reinterpret_cast<const char*>(kBytes), ${byte_count})")
else()
  set(edit_instead "that file")
  set(header "#include <cstdint>\n#include <span>")
  set(type "std::span<const std::uint8_t>")
  set(value "std::span<const std::uint8_t>(kBytes, ${byte_count})")
endif()
set(source "// Generated from ${INPUT} at build time; edit ${edit_instead} instead.\n${header}\n\nnamespace hx {\n\nnamespace {\nconst unsigned char kBytes[${byte_count} + 1] = {\n${bytes}0};\n}  // namespace\n\n${type} ${FUNCTION}() {\n  return ${value};\n}\n\n}  // namespace hx\n")
file(WRITE "${OUTPUT}.tmp" "${source}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
