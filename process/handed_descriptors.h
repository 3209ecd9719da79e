#pragma once

#include <string>
#include <string_view>

namespace desilence {

// The descriptor numbers under which a child gets files of the run's own
// (HandOver): `read` for the recording, `write` for what it writes or
// reports. They lie far above anything a child, or a program between us and
// it (a wrapper script, sudo, a launcher), opens for itself: one that
// closes the descriptors it inherits leaves the number empty, so opening
// its name fails instead of reaching whatever file took the lowest free
// number. 1021 and 1022, or the top two numbers the open-files limit allows
// where its hard limit is lower.
struct HandOverNumbers {
  int read = 0;
  int write = 0;
};

// Readies this process's descriptors before anything is opened, so that a
// descriptor we open can never be one a child is handed a file under:
// standard input, output and errors are made open (on the null device where
// the parent closed them); every descriptor the parent left us is closed in
// children; the open-files limit is raised to its hard limit (children
// inherit it, and a run holds each scratch file open); and the handed
// numbers are held on the null device for the whole run, so the kernel never
// gives them to a file of ours. Runs once; later calls do nothing. Throws
// Failure when the open-files limit is too low to run at all.
// `more_files_advice` is the run's own word on what to do when it needs
// more open files than the hard limit allows, besides raising it ("cut the
// recording in two ..."), for open_files_advice.
void settle_descriptors(std::string_view more_files_advice = "");

// The numbers settle_descriptors reserved (it settles first when it has not
// run yet).
HandOverNumbers handed_numbers();

// What to do when the open-files limit is reached: the parent left too many
// descriptors open, or the run needs more than the hard limit allows (then
// ask for a higher one, or do what the run's advice, given to
// settle_descriptors, says).
std::string open_files_advice();

// The name by which a child opens a handed descriptor: "/dev/fd/1022". It
// names that descriptor and no directory entry, so no link put in a file's
// place can redirect it.
std::string handed_path(int fd);

// "/dev/fd/1021" and "/dev/fd/1022" (or the numbers reserved instead).
std::string handed_read_path();
std::string handed_write_path();

}  // namespace desilence
