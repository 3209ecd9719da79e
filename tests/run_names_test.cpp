/*
 * Checks the way from the names in a folder to the input and output of a run. output_name,
 * matching_names and recording_names work on strings alone and are tried without a disk.
 * choose_input reads the working directory and looks at what kind of file each name is, so its
 * tests build real folders with pipes, links and directories and enter them through
 * choose_input_in. Its failures are checked by the text of their message.
 */
#include "app/run_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "tests/support.h"

namespace desilence {
namespace {

using testing::TempDir;

TEST(OutputName, TextBeforeTheFirstPointAndSuffix) {
  EXPECT_EQ(output_name("a.mp4"), "a_r.mp4");
  EXPECT_EQ(output_name("talk.part2.mp4"), "talk_r.mp4");
  EXPECT_EQ(output_name("a_r.mp4"), "a_r_r.mp4");
  EXPECT_EQ(output_name("caf\xe9.mp4"), "caf\xe9_r.mp4");
}

TEST(MatchingNames, EndsInMp4AndIsNotHidden) {
  // "mp4" has no point before the ending, and ".mp4" is all ending and so a hidden name; both are
  // left out.
  EXPECT_EQ(matching_names({"a.mp4", ".clip.mp4", "CLIP.MP4", "notes.txt", "v.mp4", "x.mp4.bak",
                            "mp4", ".mp4", "b.mp4"}),
            (std::vector<std::string>{"a.mp4", "v.mp4", "b.mp4"}));
}

// Runs choose_input with `folder` as the working directory.
RunNames choose_input_in(const std::filesystem::path& folder) {
  // Needs a name: an unnamed temporary would be gone at the semicolon, before choose_input runs.
  const testing::InFolder inside(folder);
  return choose_input();
}

TEST(RecordingNames, LeavesOutWhatARunMade) {
  using Names = std::vector<std::string>;
  // While another recording is there, a_r.mp4 and a_r_r.mp4 both fall out beside a.mp4, and so
  // does part_3.mp4. A part's number has to be written plainly: part_03.mp4, part_x.mp4 and
  // part_.mp4 stay. Where nothing would be left, as with part_0.mp4 and part_1.mp4, the whole list
  // comes back.
  const struct {
    Names candidates, recordings;
  } cases[] = {
      {{"talk_r.mp4", "talk.mp4"}, {"talk.mp4"}},  // an earlier run's output
      {{"a.mp4", "a_r.mp4", "a_r_r.mp4"}, {"a.mp4"}},
      {{"part_3.mp4", "talk.mp4", "part_0.mp4"}, {"talk.mp4"}},
      {{"part_03.mp4", "part_x.mp4", "part_.mp4"}, {"part_03.mp4", "part_x.mp4", "part_.mp4"}},
      {{"b.mp4", "a.mp4"}, {"b.mp4", "a.mp4"}},  // listing order kept
      {{"talk_r.mp4"}, {"talk_r.mp4"}},          // nothing else: taken after all
      {{"part_0.mp4", "part_1.mp4"}, {"part_0.mp4", "part_1.mp4"}},
  };
  for (const auto& c : cases) EXPECT_EQ(recording_names(c.candidates), c.recordings);
}

// The one recording is taken, passing over what no run may shorten: an
// earlier output, a part, a hidden file, a folder, a pipe and links that
// lead nowhere or to a folder; a link to a recording elsewhere is one.
TEST(ChooseInput, TakesTheOneRecording) {
  const struct {
    const char* scenario;
    std::function<void(const std::filesystem::path&)> make;
    std::string input;
    std::string output;
  } cases[] = {
      {"a regular file among what is no recording",
       [](const auto& folder) {
         testing::write_file(folder / "talk.mp4", "");
         testing::write_file(folder / "talk_r.mp4", "");
         testing::write_file(folder / "part_3.mp4", "");
         testing::write_file(folder / ".hidden.mp4", "");
         std::filesystem::create_directory(folder / "backup.mp4");
         // A failed ASSERT_EQ leaves only this lambda; the case then goes on, already marked as
         // failed. Nobody writes to the pipe, so a plain open of it for reading would hang.
         ASSERT_EQ(::mkfifo((folder / "x.mp4").c_str(), 0644), 0);
         std::filesystem::create_symlink("nowhere", folder / "dangling.mp4");
         // The target is relative to the folder that holds the link, so this leads to the
         // backup.mp4 made above.
         std::filesystem::create_directory_symlink("backup.mp4", folder / "folder-link.mp4");
       },
       "talk.mp4", "talk_r.mp4"},
      {"a link to a recording elsewhere",
       [](const auto& folder) {
         std::filesystem::create_directory(folder / "elsewhere");
         testing::write_file(folder / "elsewhere" / "recording", "");
         // The target's name has no .mp4 ending: the link's own name makes it a candidate and
         // gives the output name, clip_r.mp4.
         std::filesystem::create_symlink(folder / "elsewhere" / "recording", folder / "clip.mp4");
       },
       "clip.mp4", "clip_r.mp4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    // A new folder for each case, so that no file of an earlier case can be chosen.
    TempDir folder;
    c.make(folder.path());
    const RunNames names = choose_input_in(folder.path());
    EXPECT_EQ(names.input, c.input);
    EXPECT_EQ(names.output, c.output);
  }
}

// Folders where no file is a recording to shorten: the message names what
// is there and what to do.
TEST(ChooseInput, NoRecordingSaysWhatIsThereAndWhatToDo) {
  const struct {
    const char* scenario;
    std::function<void(const std::filesystem::path&)> make;
    std::vector<std::string> says;
  } cases[] = {
      {"nothing", [](const auto&) {}, {"no .mp4 file in ", "run desilence in the folder"}},
      {"a camera's upper-case name",
       [](const auto& folder) { testing::write_file(folder / "CLIP.MP4", ""); },
       {"CLIP.MP4 is here, but desilence takes only a name that ends in .mp4, in small letters; "
        "rename CLIP.MP4 (mv -n -- 'CLIP.MP4' 'CLIP.mp4') and run desilence again"}},
      {"a pipe, a device and a folder",
       [](const auto& folder) {
         ASSERT_EQ(::mkfifo((folder / "talk.mp4").c_str(), 0644), 0);
         // Reported as a device, not as a link: the kind is that of the file the link leads to.
         std::filesystem::create_symlink("/dev/null", folder / "device.mp4");
         std::filesystem::create_directory(folder / "backup.mp4");
       },
       {"talk.mp4 is a named pipe", "device.mp4 is a device", "backup.mp4 is a folder"}},
      // The earlier output is never shortened in place of a recording that
      // is no file.
      {"a pipe beside its earlier output",
       [](const auto& folder) {
         ASSERT_EQ(::mkfifo((folder / "talk.mp4").c_str(), 0644), 0);
         testing::write_file(folder / "talk_r.mp4", "");
       },
       {"talk.mp4 is a named pipe", "talk_r.mp4 is the output of an earlier run, not a recording"}},
      {"a dangling link beside its earlier output",
       [](const auto& folder) {
         // talk_r.mp4 still counts as an earlier output here, although talk.mp4 leads to no file.
         std::filesystem::create_symlink("gone.mp4", folder / "talk.mp4");
         testing::write_file(folder / "talk_r.mp4", "");
       },
       {"talk.mp4 is a link that leads nowhere", "talk_r.mp4 is the output of an earlier run"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    TempDir folder;
    c.make(folder.path());
    const std::string message = testing::failure_message([&] { choose_input_in(folder.path()); });
    // Each fragment has to be somewhere in the one message; their order is not checked.
    for (const auto& says : c.says) EXPECT_NE(message.find(says), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace desilence
