// The fixed GLSL text patterns the stage adaptation searches for, matched by
// hand. Each gives exactly what the ECMAScript regular expression beside it
// gives (word characters [A-Za-z0-9_], white space " \t\n\v\f\r"), but in one
// pass without recursion: std::regex recurses per matched character and can
// exhaust the stack on a source of many megabytes.
#pragma once
#include <string>
#include <string_view>

// Searches for \bout\s+(\w+\s+)?vec4\s+FragColor\b anywhere in `text`.
bool glsl_declares_frag_color(std::string_view text);
// Searches for \b(fwidth|dFdx|dFdy)\s*\( anywhere in `text`.
bool glsl_uses_derivatives(std::string_view text);
// Matches ^\s*#\s*define\s+FragColor\b at the start of `line`.
bool glsl_defines_frag_color(std::string_view line);
// Appends `line` to `out` with every match of \bgl_FragColor\b replaced by
// "FragColor".
void glsl_rename_frag_color(std::string_view line, std::string& out);
// Searches for the first match of
//   (?:COMPAT_VARYING|varying|out)\s+
//   (?:(?:COMPAT_PRECISION|lowp|mediump|highp|flat|smooth|noperspective)\s+)*
//   (\w+)\s+NAME\s*;
// with NAME the given name taken literally (a non-empty run of word
// characters); on a match `type` is set to capture group 1.
bool glsl_find_varying_type(std::string_view text, std::string_view name, std::string& type);
