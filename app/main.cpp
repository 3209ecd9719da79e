#include <exception>
#include <iostream>

#include "app/run_driver.h"
#include "common/failure.h"
#include "process/interrupts.h"

// desilence takes no arguments: it works on the recording in the current
// folder. Any arguments given are ignored.
int main() {
  try {
    desilence::watch_interrupts();
    const std::string output = desilence::run();
    std::cout << "完了: " << output << '\n' << std::flush;
    if (!std::cout) throw desilence::Failure("cannot write to standard output");
    return 0;
  } catch (const desilence::Failure& failure) {
    std::cerr << "desilence: " << failure.what() << '\n' << std::flush;
    // The scratch files are gone by now; dying by the same signal tells the
    // shell that ran us to stop too (a loop around us ends).
    try {
      desilence::die_if_interrupted();
    } catch (const desilence::Failure& cannot_die) {
      std::cerr << "desilence: " << cannot_die.what() << '\n' << std::flush;
    }
    return failure.exit_status;
  } catch (const std::exception& error) {
    std::cerr << "desilence: " << error.what() << '\n';
    return 1;
  }
}
