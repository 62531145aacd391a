#pragma once

// Where the tests find the programs they start and the files they read: the
// build tree and the source tree this test program was configured from.
//
// Only build_paths.cpp is compiled with these folders. Every other test file
// stays free of absolute paths, so the compiler cache reuses its object in a
// clone of the project in any other folder.

#include <string>

// Not in velkaro::testing: test files inside a velkaro namespace would then
// find that one instead of GoogleTest's when they name testing::Test.
namespace velkaro::build_paths {

// The build tree, without a trailing slash ("/.../build/test").
const std::string& binary_dir();
// The source tree, without a trailing slash.
const std::string& source_dir();

}  // namespace velkaro::build_paths
