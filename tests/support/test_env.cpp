/*
 * Gives tests a private directory tree and small file helpers. createSandbox makes the tree and
 * points HOME and NAXNATIVE_ROOT into it, so it must run before code that reads those variables or
 * asks for a path. The path functions build on one shared string, which removeSandbox empties.
 */
#include "support/test_env.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace naxtest {
namespace {
// While this is empty, homeDir() yields plain "/home", outside any sandbox.
std::string g_sandbox;
}

const std::string& sandboxDir() { return g_sandbox; }
std::string homeDir() { return g_sandbox + "/home"; }
std::string rootDir() { return g_sandbox + "/root"; }
std::string logFilePath() { return homeDir() + "/Library/Logs/Kesto.log"; }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write fixture " + path);
  out << content;
}

// Examines the entry itself, so a dangling symlink counts as existing.
bool pathExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found &&
         !ec;
}

void makeDirs(const std::string& path) { std::filesystem::create_directories(path); }

void createSandbox() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/naxtest.XXXXXX";
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  // mkdtemp has filled in the X's in place; canonical then resolves symlinks in the base
  // directory.
  g_sandbox = std::filesystem::canonical(templ).string();
  makeDirs(homeDir());
  makeDirs(rootDir());
  setenv("HOME", homeDir().c_str(), 1);
  setenv("NAXNATIVE_ROOT", rootDir().c_str(), 1);
}

void removeSandbox() {
  // Without a sandbox, or on a second call, nothing is deleted.
  if (g_sandbox.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(g_sandbox, ec);
  g_sandbox.clear();
}

}  // namespace naxtest
