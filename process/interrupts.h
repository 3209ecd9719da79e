#pragma once

namespace desilence {

// Catches SIGINT, SIGTERM and SIGHUP (those not ignored when we start) so that
// a stopped run can end its child and remove its scratch files before it ends
// by the same signal (die_if_interrupted).
void watch_interrupts();

// A descriptor that turns readable once an interrupt arrived; -1 when
// interrupts are not watched.
int interrupt_fd();

// The first interrupt's signal number, or 0.
int pending_interrupt();

// Throws the interruption's Failure when an interrupt arrived.
void throw_if_interrupted();

// When an interrupt arrived: restores the signal's default action and
// raises it again, so the process ends by that signal (a shell then stops a
// loop around us, and still reads 128 + N). Returns only when none arrived;
// throws Failure when the default action cannot be restored.
void die_if_interrupted();

}  // namespace desilence
