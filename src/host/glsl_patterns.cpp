#include "host/glsl_patterns.h"

#include <array>
#include <vector>

namespace {

bool is_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

size_t skip_spaces(std::string_view t, size_t i) {
  while (i < t.size() && is_space(t[i])) ++i;
  return i;
}
size_t skip_word(std::string_view t, size_t i) {
  while (i < t.size() && is_word(t[i])) ++i;
  return i;
}
bool literal_at(std::string_view t, size_t i, std::string_view lit) {
  return t.size() - i >= lit.size() && t.compare(i, lit.size(), lit) == 0;
}
// \b before position i where t[i] is a word character: the previous one is not.
bool word_start(std::string_view t, size_t i) { return i == 0 || !is_word(t[i - 1]); }
// \b after position i where t[i - 1] is a word character.
bool word_end(std::string_view t, size_t i) { return i == t.size() || !is_word(t[i]); }

// vec4\s+FragColor\b at i.
bool frag_color_tail(std::string_view t, size_t i) {
  if (!literal_at(t, i, "vec4")) return false;
  size_t j = skip_spaces(t, i + 4);
  if (j == i + 4 || !literal_at(t, j, "FragColor")) return false;
  return word_end(t, j + 9);
}

}  // namespace

bool glsl_declares_frag_color(std::string_view t) {
  for (size_t at = t.find("out"); at != std::string_view::npos; at = t.find("out", at + 1)) {
    if (!word_start(t, at)) continue;
    size_t i = skip_spaces(t, at + 3);
    if (i == at + 3) continue;
    // Runs of spaces and of word characters are taken whole: what follows
    // each of them can never begin inside one.
    if (frag_color_tail(t, i)) return true;
    size_t word = skip_word(t, i);
    if (word == i) continue;
    size_t after = skip_spaces(t, word);
    if (after != word && frag_color_tail(t, after)) return true;
  }
  return false;
}

bool glsl_uses_derivatives(std::string_view t) {
  static constexpr std::array<std::string_view, 3> kNames = {"fwidth", "dFdx", "dFdy"};
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != 'f' && t[i] != 'd') continue;
    if (!word_start(t, i)) continue;
    for (std::string_view name : kNames) {
      if (!literal_at(t, i, name)) continue;
      size_t j = skip_spaces(t, i + name.size());
      if (j < t.size() && t[j] == '(') return true;
    }
  }
  return false;
}

bool glsl_defines_frag_color(std::string_view line) {
  size_t i = skip_spaces(line, 0);
  if (i >= line.size() || line[i] != '#') return false;
  i = skip_spaces(line, i + 1);
  if (!literal_at(line, i, "define")) return false;
  size_t j = skip_spaces(line, i + 6);
  if (j == i + 6 || !literal_at(line, j, "FragColor")) return false;
  return word_end(line, j + 9);
}

void glsl_rename_frag_color(std::string_view line, std::string& out) {
  static constexpr std::string_view kOld = "gl_FragColor";
  size_t copied = 0;
  for (size_t at = line.find(kOld); at != std::string_view::npos; at = line.find(kOld, at + 1)) {
    if (!word_start(line, at) || !word_end(line, at + kOld.size())) continue;
    out.append(line.substr(copied, at - copied));
    out += "FragColor";
    copied = at + kOld.size();
  }
  out.append(line.substr(copied));
}

bool glsl_find_varying_type(std::string_view t, std::string_view name, std::string& type) {
  static constexpr std::array<std::string_view, 3> kKeywords = {"COMPAT_VARYING", "varying", "out"};
  static constexpr std::array<std::string_view, 7> kQualifiers = {
      "COMPAT_PRECISION", "lowp", "mediump", "highp", "flat", "smooth", "noperspective"};
  if (name.empty()) return false;

  // (\w+)\s+NAME\s*; at i; the end of the type word on success.
  auto rest_at = [&](size_t i) -> size_t {
    size_t word = skip_word(t, i);
    if (word == i) return 0;
    size_t j = skip_spaces(t, word);
    if (j == word || !literal_at(t, j, name)) return 0;
    size_t k = skip_spaces(t, j + name.size());
    return k < t.size() && t[k] == ';' ? word : 0;
  };

  std::vector<size_t> starts;
  std::string_view keyword;
  for (size_t s = 0; s < t.size(); ++s) {
    // The keywords begin with different letters, so at most one fits here.
    keyword = {};
    for (std::string_view k : kKeywords)
      if (t[s] == k[0] && literal_at(t, s, k)) keyword = k;
    if (keyword.empty()) continue;
    size_t i = skip_spaces(t, s + keyword.size());
    if (i == s + keyword.size()) continue;

    // The qualifier group is greedy: take as many "qualifier spaces" as fit
    // (again at most one qualifier fits at any place), then give them back
    // one by one until the rest matches.
    starts.clear();
    starts.push_back(i);
    size_t p = i;
    for (;;) {
      std::string_view qualifier;
      for (std::string_view q : kQualifiers)
        if (p < t.size() && t[p] == q[0] && literal_at(t, p, q)) qualifier = q;
      if (qualifier.empty()) break;
      size_t after = skip_spaces(t, p + qualifier.size());
      if (after == p + qualifier.size()) break;
      p = after;
      starts.push_back(p);
    }
    for (size_t n = starts.size(); n-- > 0;) {
      size_t start = starts[n];
      if (size_t end = rest_at(start)) {
        type.assign(t.substr(start, end - start));
        return true;
      }
    }
  }
  return false;
}
