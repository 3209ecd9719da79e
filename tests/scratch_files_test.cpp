/*
 * Checks that ScratchFiles creates the entries it claims, refuses names already in use, and
 * deletes only files it still owns. The tests claim relative names in a fresh folder, then remove,
 * replace or rename entries directly on disk. What counts is which calls throw and what is left,
 * in two tests once the destructor has run.
 */
#include "assembly/scratch_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "common/failure.h"
#include "tests/support.h"

namespace desilence {
namespace {

namespace fs = std::filesystem;

class ScratchFilesTest : public ::testing::Test {
  testing::InFreshFolder folder_;
};

TEST_F(ScratchFilesTest, ClaimCreatesAndNeverTakesAnExistingEntry) {
  testing::write_file("taken", "theirs");
  // The link dangles, so an existence check that follows links would call the name free.
  fs::create_symlink("elsewhere", "link");
  ScratchFiles scratch;
  EXPECT_THROW(scratch.claim("taken"), Failure);
  EXPECT_THROW(scratch.claim("link"), Failure);
  EXPECT_FALSE(fs::exists("elsewhere"));  // not created through the link
  const UniqueFd file = scratch.claim("mine");
  ASSERT_GE(file.get(), 0);
  EXPECT_EQ(::write(file.get(), "x", 1), 1);
  EXPECT_THROW(scratch.claim("mine"), Failure);  // a second claim collides too
  EXPECT_EQ(testing::read_file("taken"), "theirs");
}

TEST_F(ScratchFilesTest, RemovesOnlyWhatIsStillItsOwn) {
  {
    ScratchFiles scratch;
    scratch.claim("a");
    scratch.claim("b");
    scratch.claim("c");
    fs::remove("b");
    testing::write_file("b", "someone else's");  // same name, another file
    EXPECT_THROW(scratch.remove_all(), Failure);
    EXPECT_FALSE(fs::exists("a"));
  }  // the owner goes: c is removed, b is not
  EXPECT_EQ(testing::folder_names("."), std::vector<std::string>{"b"});
  EXPECT_EQ(testing::read_file("b"), "someone else's");
}

TEST_F(ScratchFilesTest, NoticesAnEntryThatIsNoLongerItsOwn) {
  ScratchFiles scratch;
  for (const char* name : {"kept", "removed", "replaced", "linked"}) scratch.claim(name);
  EXPECT_NO_THROW(scratch.require_unchanged("kept"));
  fs::remove("removed");
  EXPECT_THROW(scratch.require_unchanged("removed"), Failure);
  fs::remove("replaced");
  // Equal inode numbers alone must therefore not pass for the same file.
  testing::write_file("replaced", "");  // may get the same inode number back
  EXPECT_THROW(scratch.require_unchanged("replaced"), Failure);
  fs::remove("linked");
  // A check that followed the link would reach "kept", a claimed file, and wrongly pass.
  fs::create_symlink("kept", "linked");  // leads to a file of ours, but is not one
  EXPECT_THROW(scratch.require_unchanged("linked"), Failure);
  EXPECT_THROW(scratch.require_unchanged("never-claimed"), Failure);
}

TEST_F(ScratchFilesTest, ReleasedFileStays) {
  {
    ScratchFiles scratch;
    scratch.claim("joined");
    scratch.claim("part");
    fs::rename("joined", "output");
    // Ownership of the name ends here, so the destructor deletes "part" but spares the new
    // "joined" written next.
    scratch.release("joined");
    testing::write_file("joined", "new");
  }
  EXPECT_EQ(testing::folder_names("."), (std::vector<std::string>{"joined", "output"}));
}

}  // namespace
}  // namespace desilence
