// The daemons that the tests of this program start run in a network of their
// own: they hold their fixed ports without meeting the daemons of tests that
// run at the same time, and their discovery never reaches a real network.
#include <gtest/gtest.h>

#include "private_network.hpp"

namespace {

const auto* const kPrivateNetwork = velkaro::testing::add_private_network();

}  // namespace
