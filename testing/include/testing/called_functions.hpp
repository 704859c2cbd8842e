#pragma once
// Which functions of a shared library a static library calls: for the tests that every function a
// component calls of a library loaded on first call is looked up before any is called.

#include <filesystem>
#include <set>
#include <string>

namespace testing_support {

// The functions the static library `archive` calls (the names it leaves undefined) that the
// shared library `soname` defines itself, as the dynamic loader finds them: the library loaded,
// each name looked up in it and the object that defines it told apart from the libraries it
// needs. Fails the current test, and gives none, where the names cannot be read or the library
// cannot be loaded.
std::set<std::string> functions_called_of(const std::filesystem::path& archive, const std::string& soname);

}  // namespace testing_support
