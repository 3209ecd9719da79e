#pragma once

#include <signal.h>

#include <string_view>

namespace desilence {

// Catches SIGINT, SIGTERM and SIGHUP (those not ignored when we start) so that
// a stopped run can end its child and remove its scratch files before it ends
// by the same signal (die_if_interrupted). Restores SIGCHLD's default action,
// so that children can be waited for whatever the parent set.
// `outcome` is the run's own word on what an interrupted run leaves, said
// after the signal ("this run's scratch files were removed"): the
// interruption's Failure unwinds the run before it is printed.
void watch_interrupts(std::string_view outcome = "");

// The signals a child starts with at their default action: all but SIGINT,
// SIGHUP, SIGTERM and SIGQUIT where those were ignored when we started
// (under nohup, in a background job), which stay ignored.
sigset_t child_default_signals();

// Whether children start in a process group of their own: so when an
// interrupt was ignored at our start (a background job of a script ignores
// SIGINT and SIGQUIT, nohup SIGHUP). A child that catches those signals
// whatever it inherits would end on a signal to our process group while we
// go on ignoring it; apart from it, it ends only when we stop it.
bool children_start_apart();

// A descriptor that turns readable once an interrupt arrived; -1 when
// interrupts are not watched.
int interrupt_fd();

// The first interrupt's signal number, or 0.
int pending_interrupt();

// Throws the interruption's Failure when an interrupt arrived; its message
// names the signal and says what was done by then (`done`: "talk_r.mp4 was
// written") and what an interrupt leaves (watch_interrupts).
void throw_if_interrupted(std::string_view done = "");

// When an interrupt arrived: restores the signal's default action and
// raises it again, so the process ends by that signal (a shell then stops a
// loop around us, and still reads 128 + N). Returns only when none arrived;
// throws Failure when the default action cannot be restored.
void die_if_interrupted();

}  // namespace desilence
