/*
 * Turns FFmpeg's diagnostics into plain lines and looks them up in the KNOWN_LINES table. Lines
 * are trimmed, stripped of their component prefix and, for a failed open, joined with the file's
 * name; the searches then test them through says and matches. component_saying reads the raw lines
 * instead, because it needs the prefix. Nothing is kept between calls, so each search that needs
 * the plain text makes it afresh.
 */
#include "ffmpeg/diagnostics.h"

#include <optional>

#include "process/text_lines.h"

namespace desilence {
namespace {

bool matches(std::string_view text, const KnownLine& known) {
  switch (known.match) {
    case Match::whole:
      return text == known.text;
    case Match::start:
      return text.starts_with(known.text);
    case Match::anywhere:
      return text.find(known.text) != std::string_view::npos;
  }
  return false;
}

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

// Where "[out#0/mp4 @ 0x55d17f57aa80] " ends, the part of a line that names
// the writing component by its address; 0 when the line has none.
std::size_t component_length(std::string_view line) {
  if (!line.starts_with('[')) return 0;
  const auto close = line.find("] ");
  const auto at = line.find(" @ 0x");
  // An address found only after the first "] " belongs to the message, so such a line counts as
  // having no component.
  if (close == std::string_view::npos || at == std::string_view::npos || at > close) return 0;
  return close + 2;
}

// "[out#0/mp4 @ 0x55d17f57aa80] Error closing file: ..." without its
// component.
std::string_view without_component(std::string_view line) {
  return line.substr(component_length(line));
}

// The file named by "Error opening input file NAME." (FFmpeg 6 and later),
// or nothing.
std::optional<std::string_view> opening_file(std::string_view line) {
  // The space after "file" keeps the "files: CAUSE" lines out; those are handled in
  // plain_diagnostics.
  for (const std::string_view form : {"Error opening input file ", "Error opening output file "}) {
    if (line.starts_with(form) && line.ends_with('.')) {
      // The extra 1 drops the closing full stop, which is not part of the name.
      return line.substr(form.size(), line.size() - form.size() - 1);
    }
  }
  return std::nullopt;
}

}  // namespace

bool says(std::string_view text, Said meaning) {
  for (const auto& known : KNOWN_LINES) {
    if (known.meaning == meaning && matches(text, known)) return true;
  }
  return false;
}

bool says_of(std::string_view line, std::string_view name, Said meaning) {
  // For the name in.mp4, "in.mp4: End of file" leaves "End of file", so rows that match a whole
  // text can apply.
  if (name.empty() || !line.starts_with(name) || !line.substr(name.size()).starts_with(": ")) {
    return false;
  }
  return says(line.substr(name.size() + 2), meaning);
}

std::string plain_diagnostics(std::string_view diagnostics) {
  std::string plain;
  std::optional<std::string> opening;
  TextLines lines(diagnostics);
  for (std::string_view line; lines.next(line);) {
    line = without_component(trimmed(line));
    if (const auto file = opening_file(line)) {
      opening = std::string(*file);
      // The naming line itself is not written out; its name waits for a later line that gives the
      // cause.
      continue;
    }
    // FFmpeg 6 and later end a failed open with "Error opening input
    // files: CAUSE" after naming the file: written as FFmpeg 5 writes it,
    // "NAME: CAUSE".
    std::string rewritten(line);
    for (const std::string_view form :
         {"Error opening input files: ", "Error opening output files: "}) {
      // Without a name seen earlier the line stays as it was. The name is not cleared after use,
      // so it serves until another replaces it.
      if (opening && line.starts_with(form)) {
        rewritten = *opening + ": " + std::string(line.substr(form.size()));
      }
    }
    plain += rewritten;
    plain += '\n';
  }
  return plain;
}

std::string first_line_saying(std::string_view diagnostics, Said meaning) {
  const std::string plain = plain_diagnostics(diagnostics);
  // Rows are the outer loop, so a later line matching an earlier row wins: for Said::error, a line
  // with "Error" is preferred to one before it with only "error".
  for (const auto& known : KNOWN_LINES) {
    if (known.meaning != meaning) continue;
    TextLines lines(plain);
    for (std::string_view line; lines.next(line);) {
      if (matches(line, known)) return std::string(line);
    }
  }
  return "";
}

std::optional<std::string> component_saying(std::string_view diagnostics, Said meaning) {
  TextLines lines(diagnostics);
  for (std::string_view line; lines.next(line);) {
    line = trimmed(line);
    const std::size_t length = component_length(line);
    if (!says(line.substr(length), meaning)) continue;
    // In "[hls @ 0x55d4bcdae280] ..." the " @ 0x" is at 4, so 3 characters from position 1 give
    // "hls".
    return length == 0 ? "" : std::string(line.substr(1, line.find(" @ 0x") - 1));
  }
  return std::nullopt;
}

std::string last_meaningful_line(std::string_view diagnostics) {
  std::string last;
  const std::string plain = plain_diagnostics(diagnostics);
  TextLines lines(plain);
  for (std::string_view line; lines.next(line);) {
    // A line no row knows is kept as a possible cause; blank lines match the empty row and are
    // passed over.
    if (!says(line, Said::nothing)) last = line;
  }
  return last;
}

std::string last_error_line(std::string_view diagnostics) {
  std::string found;
  const std::string plain = plain_diagnostics(diagnostics);
  TextLines lines(plain);
  for (std::string_view line; lines.next(line);) {
    if (says(line, Said::error)) found = last_meaningful_line(line);
  }
  return found;
}

}  // namespace desilence
