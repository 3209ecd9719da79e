#include <exception>
#include <iostream>
#include <new>
#include <string>

#include "app/run_driver.h"
#include "common/failure.h"
#include "process/handed_descriptors.h"
#include "process/interrupts.h"

namespace {

// Prints the failure, then, after an interrupt, ends by the same signal: the
// scratch files are gone by now, and a shell that ran us stops too (a loop
// around us ends).
int fail(const char* message, int exit_status) {
  std::cerr << "desilence: " << message << '\n' << std::flush;
  try {
    desilence::die_if_interrupted();
  } catch (const desilence::Failure& cannot_die) {
    std::cerr << "desilence: " << cannot_die.what() << '\n' << std::flush;
  }
  return exit_status;
}

}  // namespace

// desilence takes no arguments: it works on the recording in the current
// folder. Any arguments given are ignored.
int main() {
  try {
    // First, before anything is opened.
    // Each part is held open until the join, so a long recording with many
    // pauses can need more files than a low limit allows.
    desilence::settle_descriptors(
        "cut the recording in two (ffmpeg -i talk.mp4 -t 3600 -c copy first.mp4) and run "
        "desilence on each half in a folder of its own (desilence keeps one file open a piece)");
    // Said once the failure has unwound the run, which removes them.
    desilence::watch_interrupts("this run's scratch files were removed");
    const auto [output, note] = desilence::run();
    std::cout << "完了: " << output << '\n' << std::flush;
    if (!std::cout) {
      throw desilence::Failure("cannot write to standard output; " + output + " was written");
    }
    if (!note.empty()) std::cerr << "desilence: " << note << '\n' << std::flush;
    // An interrupt while the line was written still ends us by its signal.
    desilence::die_if_interrupted();
    return 0;
  } catch (const desilence::Failure& failure) {
    return fail(failure.what(), failure.exit_status);
  } catch (const std::bad_alloc&) {
    return fail("out of memory; close some programs and run desilence again", 1);
  } catch (const std::exception& error) {
    // A library's own words name no cause a user can act on: this is a
    // fault of desilence's.
    const std::string message = std::string("unexpected failure (") + error.what() +
                                "); this is a fault of desilence: please report it, with the "
                                "folder's listing (ls -la)";
    return fail(message.c_str(), 1);
  }
}
