/*
 * Checks the text of the list that names a join's parts, and that join_parts ends in a Failure
 * when list.txt already exists or a claimed part has vanished. The cases look at what is left in
 * the folder afterwards as well as at the exception.
 */
#include "assembly/join.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/failure.h"
#include "tests/support.h"

namespace desilence {
namespace {

namespace fs = std::filesystem;

TEST(ListFile, NamesEachPartInOrder) {
  EXPECT_EQ(list_file_text({}), "");
  EXPECT_EQ(list_file_text({"part_0.mp4", "part_1.mp4", "part_10.mp4"}),
            "file 'part_0.mp4'\nfile 'part_1.mp4'\nfile 'part_10.mp4'\n");
}

class JoinParts : public ::testing::Test {
  testing::InFreshFolder folder_;
};

TEST_F(JoinParts, NeverWritesThroughAnExistingListFile) {
  testing::write_file("notes.txt", "the user's notes");
  for (const bool as_link : {false, true}) {
    SCOPED_TRACE(as_link ? "list.txt links to notes.txt" : "list.txt is a file");
    // On the second pass this removes the file of the first; on the first there is nothing to
    // remove, which is no error.
    fs::remove("list.txt");
    if (as_link) {
      fs::create_symlink("notes.txt", "list.txt");
    } else {
      testing::write_file("list.txt", "the user's list");
    }
    {
      // The inner block ends scratch before the folder is listed, so part_0.mp4 must be gone by
      // then.
      ScratchFiles scratch;
      scratch.claim("part_0.mp4");
      EXPECT_THROW(
          join_parts({"part_0.mp4"}, {}, Recording{"talk.mp4"}, "talk_r.mp4", {}, {}, scratch),
          Failure);
    }
    EXPECT_EQ(testing::read_file("notes.txt"), "the user's notes");
    EXPECT_EQ(testing::read_file("list.txt"), as_link ? "the user's notes" : "the user's list");
    EXPECT_EQ(testing::folder_names("."), (std::vector<std::string>{"list.txt", "notes.txt"}));
  }
}

TEST_F(JoinParts, RefusesAPartThatIsNoLongerItsOwn) {
  ScratchFiles scratch;
  scratch.claim("part_0.mp4");
  scratch.claim("part_1.mp4");
  fs::remove("part_1.mp4");  // the join would pass over a missing part and succeed
  EXPECT_THROW(join_parts({"part_0.mp4", "part_1.mp4"}, {}, Recording{"talk.mp4"}, "talk_r.mp4", {},
                          {}, scratch),
               Failure);
  // scratch is still alive here, so its destructor cannot be what removed the list.
  EXPECT_FALSE(fs::exists("list.txt"));
}

}  // namespace
}  // namespace desilence
