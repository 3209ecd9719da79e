#include "tests/support.h"

#include <gtest/gtest.h>

namespace desilence {
namespace {

// The check every failed run in the tests is held to: README's
// troubleshooting table quotes each message, "…" standing for any text.
}  // namespace
}  // namespace desilence
