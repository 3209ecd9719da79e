/*
 * Checks the record a run keeps of the files it made, from the text of one line up to the
 * judgement on a whole folder. Line tests write entries and parse them back, or feed in damaged
 * lines. Folder tests leave a record behind through a live ScratchFiles or a forked child, then
 * call find_record for its state and made_at for single names. An entry matches only when name,
 * role and file identity all agree.
 */
#include "assembly/scratch_record.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "assembly/scratch_files.h"
#include "tests/support.h"

namespace desilence {
namespace {

namespace fs = std::filesystem;

TEST(RecordLine, ReadsBackWhatItWrites) {
  const MadeEntry entries[] = {
      {MadeEntry::Role::Record,
       {2049, 131, 1'797'576'540'047'503'084, 3'524'404'442},
       ".desilence_run",
       ""},
      {MadeEntry::Role::Scratch, {2049, 132, std::nullopt, std::nullopt}, "part_10.mp4", ""},
      // Output names come from the user's: spaces, line breaks, "%", UTF-8.
      {MadeEntry::Role::Aside, {7, 1, 5, 0}, ".my talk\n%_r.mp4.earlier", "my talk\n%_r.mp4"},
      {MadeEntry::Role::Scratch, {1, 2, 3, std::nullopt}, ".caf\xc3\xa9_r.mp4", ""},
  };
  for (const auto& entry : entries) {
    const std::string line = record_line(entry);
    ASSERT_TRUE(line.ends_with('\n'));
    // The line break in "my talk\n%_r.mp4" must come out escaped, since a raw one would split the
    // entry in two.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    const auto read = parse_record_line(line.substr(0, line.size() - 1));
    ASSERT_TRUE(read) << line;
    EXPECT_EQ(read->role, entry.role);
    EXPECT_EQ(read->name, entry.name);
    EXPECT_EQ(read->output, entry.output);
    EXPECT_EQ(read->identity.device, entry.identity.device);
    EXPECT_EQ(read->identity.inode, entry.identity.inode);
    EXPECT_EQ(read->identity.birth_ns, entry.identity.birth_ns);
    EXPECT_EQ(read->identity.generation, entry.identity.generation);
  }
}

TEST(RecordLine, NamesNothingUnlessWhole) {
  // Among these are a missing name, an aside without its output name, an unknown role, a cut-off
  // or non-hex escape, and numbers with stray characters or a minus sign.
  for (const char* line :
       {"", "scratch", "scratch 1 2 - - ", "scratch 1 2 - -", "scratch x 2 - - part_0.mp4",
        "scratch 1 2 - - part_0.mp4 extra", "aside 1 2 - - .a.earlier", "made 1 2 - - part_0.mp4",
        "scratch 1 2 - - part_%4", "scratch 1 2 - - part_%zz.mp4", "scratch 1 2 3x - part_0.mp4",
        "scratch 1 2 - -1 part_0.mp4"}) {
    EXPECT_FALSE(parse_record_line(line)) << line;
  }
}

class FoundRecordTest : public ::testing::Test {
  testing::InFreshFolder folder_;
};

// A run killed outright: its files and its record stay, no lock held.
void claim_and_die(const std::vector<std::string>& names) {
  // A separate process is needed because its exit closes its descriptors while the files stay on
  // disk.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto* scratch = new ScratchFiles;  // never destroyed: the process dies as if killed
    for (const auto& name : names) scratch->claim(name);
    ::_exit(0);
  }
  int status = 0;
  // Waiting makes sure that the child has ended, so the caller finds its files in place and no run
  // still working.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(FoundRecordTest, TellsAWorkingRunFromOneThatWasKilled) {
  EXPECT_EQ(find_record().state, FoundRecord::State::None);
  {
    ScratchFiles working;
    working.claim("part_0.mp4");
    const FoundRecord found = find_record();
    EXPECT_EQ(found.state, FoundRecord::State::Working);
    // The file exists and is recorded, yet while its run is working the lookup does not hand it
    // out.
    EXPECT_EQ(made_at(found, "part_0.mp4", MadeEntry::Role::Scratch), nullptr);
  }
  EXPECT_EQ(testing::folder_names("."), std::vector<std::string>{});  // record removed last

  claim_and_die({"part_0.mp4", "list.txt"});
  const FoundRecord found = find_record();
  EXPECT_EQ(found.state, FoundRecord::State::Ended);
  for (const char* name : {"part_0.mp4", "list.txt"}) {
    EXPECT_NE(made_at(found, name, MadeEntry::Role::Scratch), nullptr) << name;
  }
  EXPECT_NE(made_at(found, std::string(RECORD_FILE), MadeEntry::Role::Record), nullptr);
  // The name and the file match here; the role alone makes the lookup fail.
  EXPECT_EQ(made_at(found, "list.txt", MadeEntry::Role::Aside), nullptr);
}

// A file at a recorded name that is not the recorded file: put there since
// (even under the inode number the removed file had), renamed there, or a
// copy of the record itself.
TEST_F(FoundRecordTest, KnowsOnlyTheVeryFilesItNames) {
  claim_and_die({"part_0.mp4", "part_1.mp4"});
  fs::remove("part_0.mp4");
  testing::write_file("part_0.mp4", "the user's");
  // A rename keeps the inode, so part_2.mp4 is a recorded file under a name the record does not
  // hold.
  fs::rename("part_1.mp4", "part_2.mp4");
  const FoundRecord found = find_record();
  EXPECT_EQ(made_at(found, "part_0.mp4", MadeEntry::Role::Scratch), nullptr);
  EXPECT_EQ(made_at(found, "part_2.mp4", MadeEntry::Role::Scratch), nullptr);

  // The copy has the same bytes but is another file, so the entry in which the record names itself
  // no longer fits.
  fs::copy_file(RECORD_FILE, "copy");
  fs::remove(RECORD_FILE);
  fs::rename("copy", RECORD_FILE);
  EXPECT_EQ(find_record().state, FoundRecord::State::NotOurs);
  testing::write_file(std::string(RECORD_FILE), "milk\n");
  EXPECT_EQ(find_record().state, FoundRecord::State::NotOurs);
  fs::remove(RECORD_FILE);
  fs::create_symlink("part_0.mp4", RECORD_FILE);
  EXPECT_EQ(find_record().state, FoundRecord::State::NotOurs);
}

}  // namespace
}  // namespace desilence
