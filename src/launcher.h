// The tool: one Launcher runs one command line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plist/value.h"

namespace tolvane {

// The companion application's bundle name, "Tolvane.app", made once on first use.
const std::string& applicationName();

// The bundle's information dictionary: the top-level entries of its Info.plist, every key a string.
class InfoDictionary {
 public:
  // The dictionary `topLevel` as an information dictionary, or nothing when it is no dictionary or
  // any of its keys is no string.
  static std::optional<InfoDictionary> fromPropertyList(const plist::Value& topLevel);

  // The value under exactly `key`, or nothing.
  std::optional<plist::Value> find(std::string_view key) const { return dictionary_.find(key); }
  std::size_t size() const { return dictionary_.size(); }

 private:
  explicit InfoDictionary(plist::Value dictionary) : dictionary_(std::move(dictionary)) {}

  // Shares the parsed dictionary rather than copying its entries: its values stay the parsed
  // objects themselves, and a large Info.plist costs no second index.
  plist::Value dictionary_;
};

// Every operation is virtual, and run() reaches the others only through the object, so a derived
// type can replace any step of a run.
class Launcher {
 public:
  // The arguments: read (a copy), replace, and change in place.
  virtual std::vector<std::string> arguments() const;
  virtual void setArguments(std::vector<std::string> arguments);
  virtual std::vector<std::string>& mutableArguments();

  // `processArguments` is the whole process argument list; all but its first element, the
  // program's own path, become the arguments.
  explicit Launcher(std::vector<std::string> processArguments);

  // Carries out the command line: an option in the first argument, or else every argument as a
  // file for the application, which is started when none was accepted.
  virtual void run();
  // Prints the one failure message.
  virtual void reportMissingApplication();
  // Hands one file to the application: as given, then joined onto the current directory.
  virtual bool openFile(const std::string& fileName);
  // The application's information dictionary, or nothing.
  virtual std::optional<InfoDictionary> infoDictionary();

  virtual ~Launcher();

 private:
  std::vector<std::string> arguments_;
};

}  // namespace tolvane
