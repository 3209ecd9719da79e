#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace desilence {

// The names of the scratch files a run writes in the folder besides its
// output: one part file a piece, the list the join reads, and the joined
// result before it takes the output's place.

// "part_0.mp4", "part_1.mp4", ...
std::string part_name(std::size_t position);

// Whether `name` is one part_name writes: "part_N.mp4", N decimal without
// leading zeros.
bool is_part_name(std::string_view name);

// The concat list that the join reads.
inline constexpr std::string_view LIST_FILE = "list.txt";

// The longest name the working directory takes, in bytes.
std::size_t longest_name();

// The joined file's name when "." and the output name is longer than a
// name may be.
inline constexpr std::string_view LONG_JOINED_NAME = ".desilence_joined.mp4";

// The scratch name the parts are joined into before the result replaces
// `output`: "." and `output` (hidden, so no later run takes it for a
// recording), or LONG_JOINED_NAME where that would be too long.
std::string joined_name(const std::string& output);

// The name under which an earlier output is kept while the result takes its
// place on a file system that cannot exchange two names in one step (FAT,
// NFS, SMB): "." and `output` and ".earlier", or LONG_EARLIER_NAME where that
// would be too long.
inline constexpr std::string_view LONG_EARLIER_NAME = ".desilence_earlier.mp4";
std::string earlier_output_name(const std::string& output);

// Whether `name` is a scratch name of a run into `output`.
bool is_scratch_name(std::string_view name, const std::string& output);

// What a scratch name already taken may mean, in every message that names
// one: another run working in the same folder.
inline constexpr std::string_view ANOTHER_RUN_MAY_BE_WORKING =
    "another desilence run may be working in this folder: wait for it";

// The message for a scratch name (or the run's record) that something
// already holds.
std::string scratch_name_taken(const std::string& name);

// Every scratch name a run of `parts` pieces into `output` writes: the part
// files in order, the list, the joined file, the earlier output's place.
std::vector<std::string> scratch_names(std::size_t parts, const std::string& output);

}  // namespace desilence
