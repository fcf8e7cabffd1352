// Per-test sandbox: every test process runs with HOME and NAXNATIVE_ROOT set to
// folders of its own below a fresh temporary folder (see test_main.cpp).
#pragma once

#include <string>

namespace naxtest {

// The sandbox folder of this test process; HOME is sandbox/home and
// NAXNATIVE_ROOT is sandbox/root. Both exist when a test starts.
const std::string& sandboxDir();
std::string homeDir();
std::string rootDir();

// The log file that the logger writes for this sandbox's console user.
std::string logFilePath();

// Whole-file helpers for fixtures. readFile returns "" for a missing file.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
bool pathExists(const std::string& path);
void makeDirs(const std::string& path);

// Creates the sandbox and points HOME and NAXNATIVE_ROOT at it; called once by
// the test main before any test runs. Removing it is left to removeSandbox.
void createSandbox();
void removeSandbox();

}  // namespace naxtest
