/*
 * Checks how a run picks its input in the working directory and names its output after it.
 * output_name and matching_names are tried on plain strings, choose_input on real temporary
 * folders. Since choose_input takes no folder, choose_input_in changes the working directory,
 * which the whole process shares, and puts it back.
 */
#include "app/run_driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "common/failure.h"
#include "tests/support.h"

namespace desilence {
namespace {

using testing::TempDir;

TEST(OutputName, TextBeforeTheFirstPointAndSuffix) {
  EXPECT_EQ(output_name("a.mp4"), "a_r.mp4");
  EXPECT_EQ(output_name("talk.part2.mp4"), "talk_r.mp4");
  EXPECT_EQ(output_name("a_r.mp4"), "a_r_r.mp4");
  // The byte 0xe9 is not valid UTF-8 here and passes through unchanged.
  EXPECT_EQ(output_name("caf\xe9.mp4"), "caf\xe9_r.mp4");
}

TEST(MatchingNames, EndsInMp4AndIsNotHidden) {
  EXPECT_EQ(matching_names({"a.mp4", ".clip.mp4", "CLIP.MP4", "notes.txt", "v.mp4", "x.mp4.bak",
                            "mp4", ".mp4", "b.mp4"}),
            (std::vector<std::string>{"a.mp4", "v.mp4", "b.mp4"}));
}

// Runs choose_input with `folder` as the working directory.
RunNames choose_input_in(const std::filesystem::path& folder) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  try {
    RunNames names = choose_input();
    std::filesystem::current_path(previous);
    return names;
  } catch (...) {
    // A failing choose_input is expected below, so the folder has to be put back on this path too.
    std::filesystem::current_path(previous);
    throw;
  }
}

TEST(ChooseInput, TakesTheLastMatchOfTheListing) {
  TempDir folder;
  testing::write_file(folder / "a.mp4", "");
  testing::write_file(folder / "b.mp4", "");
  testing::write_file(folder / ".hidden.mp4", "");
  std::filesystem::create_directory(folder / "v.mp4");  // a directory matches like a file
  std::vector<std::string> listed;
  // A listing has no fixed order, so the expected name comes from listing the same folder rather
  // than from a written-down one.
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    listed.push_back(entry.path().filename().string());
  }
  const std::string last = matching_names(listed).back();
  const RunNames names = choose_input_in(folder.path());
  EXPECT_EQ(names.input, last);
  EXPECT_EQ(names.output, output_name(last));
}

TEST(ChooseInput, NoMatchNamesTheFolder) {
  TempDir folder;
  testing::write_file(folder / "CLIP.MP4", "");
  try {
    choose_input_in(folder.path());
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_NE(std::string(failure.what()).find(folder.path().string()), std::string::npos)
        << failure.what();
  }
}

}  // namespace
}  // namespace desilence
