#include <exception>
#include <iostream>

#include "app/interrupts.h"
#include "app/run_driver.h"
#include "common/failure.h"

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
    desilence::die_if_interrupted();
    return failure.exit_status;
  } catch (const std::exception& error) {
    std::cerr << "desilence: " << error.what() << '\n';
    return 1;
  }
}
