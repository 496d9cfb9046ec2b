/*
 * Reads both trees into maps from relative path to file content, then compares the sorted path
 * lists and after them the bytes of each golden file. Paths use forward slashes, so one golden
 * tree serves every platform.
 */
#pragma once
// A report tree byte for byte against its golden copy in tests/data; with
// PELTRIX_UPDATE_GOLDEN set the tree is written there instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace golden_tree {

inline std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The files of a tree by their path below it.
inline std::map<std::string, std::string> FilesBelow(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).generic_string()] = FileBytes(entry.path());
  return files;
}

inline void ExpectTreeEquals(const std::filesystem::path& tree, const std::filesystem::path& golden) {
  namespace fs = std::filesystem;
  const auto files = FilesBelow(tree);
  if (std::getenv("PELTRIX_UPDATE_GOLDEN")) {
    // The old copy goes first, so files the reports no longer produce do not linger as expected
    // ones.
    fs::remove_all(golden);
    for (const auto& [path, text] : files) {
      fs::create_directories((golden / path).parent_path());
      std::ofstream(golden / path, std::ios::binary) << text;
    }
    return;
  }
  const auto expected = FilesBelow(golden);
  // A missing golden folder reads as an empty map; without this check an empty report tree would
  // match it.
  ASSERT_FALSE(expected.empty()) << golden;
  std::vector<std::string> names, expectedNames;
  for (const auto& f : files) names.push_back(f.first);
  for (const auto& f : expected) expectedNames.push_back(f.first);
  // A mismatch here does not stop the test, so differing contents are still listed by path.
  EXPECT_EQ(names, expectedNames);
  for (const auto& [path, text] : expected) {
    const auto it = files.find(path);
    EXPECT_EQ(it == files.end() ? std::string() : it->second, text) << path;
  }
}

}  // namespace golden_tree
