#include "app/run_driver.h"

#include <filesystem>
#include <system_error>

#include "analysis/duration_probe.h"
#include "analysis/keyframe_probe.h"
#include "analysis/segment_plan.h"
#include "analysis/silence_scan.h"
#include "app/interrupts.h"
#include "assembly/join.h"
#include "assembly/part_extraction.h"
#include "assembly/scratch_files.h"
#include "common/failure.h"

namespace desilence {

std::string output_name(const std::string& input) {
  return input.substr(0, input.find('.')) + "_r.mp4";
}

std::vector<std::string> matching_names(const std::vector<std::string>& listed) {
  std::vector<std::string> names;
  for (const auto& name : listed) {
    if (!name.starts_with('.') && name.ends_with(".mp4")) names.push_back(name);
  }
  return names;
}

RunNames choose_input() {
  std::error_code error;
  const auto folder = std::filesystem::current_path(error);
  std::vector<std::string> listed;
  for (std::filesystem::directory_iterator entries(".", error), end; !error && entries != end;
       entries.increment(error)) {
    listed.push_back(entries->path().filename().string());
  }
  if (error) {
    throw Failure("cannot list the folder " + folder.string() + " (" + error.message() + ")");
  }
  const auto names = matching_names(listed);
  if (names.empty()) {
    throw Failure("no .mp4 file in " + folder.string() +
                  "; run desilence in the folder that holds the recording");
  }
  // The listing's last match is the one processed.
  return {names.back(), output_name(names.back())};
}

std::string run() {
  const RunNames names = choose_input();
  const Silences silences = scan_silences(names.input);
  const double duration = probe_duration(names.input);
  const VideoKeyframes video = probe_keyframes(names.input);
  const auto segments = plan_segments(silences.starts, silences.ends, duration, video);
  if (segments.empty()) {
    throw Failure("all of " + names.input +
                  " is silent, so there is nothing to write; check the recording's sound");
  }
  throw_if_interrupted();
  ScratchFiles scratch;
  const auto temp_files = cut_parts(names.input, segments, scratch);
  throw_if_interrupted();
  join_parts(temp_files, names.output, scratch);
  return names.output;
}

}  // namespace desilence
