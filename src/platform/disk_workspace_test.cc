#include "platform/disk_workspace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/test_descriptor_limit.h"
#include "platform/test_folder.h"

namespace tolvane::platform {
namespace {

// Points HOME at a folder of the test's own for as long as it lives.
class ScopedHome {
 public:
  explicit ScopedHome(const std::string& home) {
    if (const char* old = std::getenv("HOME")) previous_ = old;
    setenv("HOME", home.c_str(), 1);
  }
  // An unset HOME is restored as unset, not as empty, which is why the old value is held in an
  // optional.
  ~ScopedHome() {
    if (previous_) {
      setenv("HOME", previous_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

 private:
  std::optional<std::string> previous_;
};

class DiskWorkspaceTest : public testing::Test {
 protected:
  void SetUp() override {
    // The workspace also searches /Applications, so a bundle of this name there would be found
    // where the tests expect nothing, or be started in place of the script.
    if (std::filesystem::exists("/Applications/Tolvane.app")) {
      GTEST_SKIP() << "a Tolvane.app is installed for all users on this machine";
    }
  }

  // The order of these members matters: scopedHome_ takes its path from home_, so home_ must be
  // built first, and HOME is put back before home_ is destroyed.
  TestFolder home_;
  ScopedHome scopedHome_{home_.path()};
  DiskWorkspace workspace_;
};

TEST_F(DiskWorkspaceTest, FindsOnlyADirectoryOfExactlyThatName) {
  std::string applications = home_.path() + "/Applications";
  std::filesystem::create_directories(applications);
  EXPECT_EQ(workspace_.fullPathForApplication("Tolvane.app"), std::nullopt);

  // Two near misses at once: the exact name on a plain file, and a folder whose name differs only
  // in case.
  home_.write("Applications/Tolvane.app", "a file, not a bundle");
  home_.write("Applications/tolvane.app/Contents/x", "");
  EXPECT_EQ(workspace_.fullPathForApplication("Tolvane.app"), std::nullopt);

  std::filesystem::remove(applications + "/Tolvane.app");
  home_.write("elsewhere/Real.app/Contents/x", "");
  std::filesystem::create_directory_symlink(home_.path() + "/elsewhere/Real.app",
                                            applications + "/Tolvane.app");
  // A link to a bundle counts, and the answer is the link's own path.
  EXPECT_EQ(workspace_.fullPathForApplication("Tolvane.app"), applications + "/Tolvane.app");
}

TEST_F(DiskWorkspaceTest, HomeWithATrailingSlashGivesOneSeparator) {
  home_.write("Applications/Tolvane.app/Contents/x", "");
  // This nests inside the fixture's own ScopedHome; at the end of the test it puts back the
  // fixture's value, not the one from outside.
  ScopedHome slashed(home_.path() + "/");
  EXPECT_EQ(workspace_.fullPathForApplication("Tolvane.app"),
            home_.path() + "/Applications/Tolvane.app");
}

TEST_F(DiskWorkspaceTest, RelativeHomeIsNotSearched) {
  home_.write("Applications/Tolvane.app/Contents/x", "");
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(home_.path());
  ScopedHome relative(".");
  std::optional<std::string> found = workspace_.fullPathForApplication("Tolvane.app");
  std::filesystem::current_path(previous);
  EXPECT_EQ(found, std::nullopt);
}

struct HomeCase {
  const char* home;          // HOME, null when unset
  const char* passwordFile;  // its content, null when there is none
  std::optional<std::string> expected;
};

void PrintTo(const HomeCase& c, std::ostream* out) {
  *out << "HOME " << testing::PrintToString(c.home) << ", password file "
       << testing::PrintToString(c.passwordFile);
}

class HomeFolder : public testing::TestWithParam<HomeCase> {};

TEST_P(HomeFolder, CountsOnlyAsAnAbsolutePath) {
  TestFolder folder;
  std::string passwordFile = folder.path() + "/passwd";
  if (GetParam().passwordFile) folder.write("passwd", GetParam().passwordFile);
  EXPECT_EQ(homeFolder(GetParam().home, passwordFile.c_str(), 1000), GetParam().expected);
}

constexpr const char* kUserHome = "root:x:0:0::/root:/bin/sh\nu:x:1000:1000:U:/home/u:/bin/sh\n";

INSTANTIATE_TEST_SUITE_P(
    Table, HomeFolder,
    testing::Values(HomeCase{"/h", kUserHome, "/h"}, HomeCase{"/h/", nullptr, "/h/"},
                    HomeCase{"/", nullptr, "/"},
                    // A relative HOME is no home folder; the password file is not asked either.
                    HomeCase{".", kUserHome, std::nullopt}, HomeCase{"h", kUserHome, std::nullopt},
                    HomeCase{"~", kUserHome, std::nullopt},
                    HomeCase{" /h", kUserHome, std::nullopt},
                    HomeCase{nullptr, kUserHome, "/home/u"}, HomeCase{"", kUserHome, "/home/u"},
                    HomeCase{nullptr, "u:x:1000:1000::/a:/bin/sh\nv:x:1000:1000::/b:/bin/sh\n",
                             "/a"},
                    HomeCase{nullptr, "u:x:1000:1000:::/bin/sh\n", std::nullopt},
                    HomeCase{nullptr, "u:x:1000:1000::home/u:/bin/sh\n", std::nullopt},
                    HomeCase{nullptr, "u:x:1000:1000::.:/bin/sh\n", std::nullopt},
                    HomeCase{nullptr, "root:x:0:0::/root:/bin/sh\n", std::nullopt},
                    HomeCase{nullptr, "", std::nullopt}, HomeCase{nullptr, nullptr, std::nullopt}));

struct ExecutableCase {
  std::optional<std::string> infoPlist;  // nothing: no Info.plist at all
  std::optional<std::string> expected;
};

void PrintTo(const ExecutableCase& c, std::ostream* out) {
  *out << testing::PrintToString(c.infoPlist.value_or("(no Info.plist)"));
}

class BundleExecutableName : public testing::TestWithParam<ExecutableCase> {};

// The fallback comes from the name passed in, not from the folder's path, so the test folder can
// be called anything.
TEST_P(BundleExecutableName, ComesFromTheInfoPlistWhenItIsAPlainFileName) {
  TestFolder bundle;
  if (GetParam().infoPlist) bundle.write("Contents/Info.plist", *GetParam().infoPlist);
  EXPECT_EQ(bundleExecutableName(bundle.path(), "Tolvane.app"), GetParam().expected);
}

// The value is inserted as raw XML, so a case picks the type of the entry as well as its text.
std::string withExecutable(const std::string& value) {
  return "<plist><dict><key>CFBundleExecutable</key>" + value + "</dict></plist>";
}

// A binary property list of one entry, CFBundleExecutable, holding the ASCII `name` (at most 14
// bytes): the format that can carry a NUL.
std::string binaryWithExecutable(std::string_view name) {
  const std::string key = "CFBundleExecutable";
  std::string out = "bplist00";
  const char dictionary[] = {'\xD1', 1, 2};  // one entry: key object 1, value object 2
  out.append(dictionary, sizeof dictionary);
  const std::size_t keyAt = out.size();
  out += "\x5F\x10";
  out += static_cast<char>(key.size());
  out += key;
  const std::size_t nameAt = out.size();
  out += static_cast<char>(0x50 | name.size());
  out += name;
  const std::size_t tableAt = out.size();
  out += {'\x08', static_cast<char>(keyAt), static_cast<char>(nameAt)};
  std::string trailer(32, '\0');
  trailer[6] = 1;   // offset size
  trailer[7] = 1;   // reference size
  trailer[15] = 3;  // objects; the top one is object 0
  trailer[31] = static_cast<char>(tableAt);
  return out + trailer;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BundleExecutableName,
    testing::Values(ExecutableCase{std::nullopt, "Tolvane"}, ExecutableCase{"", "Tolvane"},
                    ExecutableCase{"not a property list <", "Tolvane"},
                    ExecutableCase{"<plist><dict/></plist>", "Tolvane"},
                    ExecutableCase{"<plist><array><string>x</string></array></plist>", "Tolvane"},
                    ExecutableCase{withExecutable("<integer>1</integer>"), "Tolvane"},
                    ExecutableCase{withExecutable("<string>Other</string>"), "Other"},
                    ExecutableCase{withExecutable("<string>Two words</string>"), "Two words"},
                    ExecutableCase{withExecutable("<string></string>"), std::nullopt},
                    ExecutableCase{withExecutable("<string>.</string>"), std::nullopt},
                    ExecutableCase{withExecutable("<string>..</string>"), std::nullopt},
                    ExecutableCase{withExecutable("<string>../x</string>"), std::nullopt},
                    ExecutableCase{withExecutable("<string>/bin/sh</string>"), std::nullopt},
                    ExecutableCase{binaryWithExecutable("Other"), "Other"},
                    ExecutableCase{binaryWithExecutable(std::string_view("sh\0", 3)), std::nullopt},
                    ExecutableCase{binaryWithExecutable(std::string_view("\0", 1)), std::nullopt},
                    ExecutableCase{binaryWithExecutable(std::string_view("Tolvane\0x", 9)),
                                   std::nullopt}));

TEST(BundleExecutableName, IsNothingWhenTheInfoPlistCannotBeOpenedForWantOfDescriptors) {
  TestFolder bundle;
  TestFolder bare;
  bundle.write("Contents/Info.plist", withExecutable("<string>Other</string>"));
  ScopedDescriptorLimit limit(ScopedDescriptorLimit::exhausted());
  EXPECT_EQ(bundleExecutableName(bundle.path(), "Tolvane.app"), std::nullopt);
  // Whether one is there at all is unknown then, so there is no falling back to the default.
  EXPECT_EQ(bundleExecutableName(bare.path(), "Tolvane.app"), std::nullopt);
}

// What the bundle's program wrote to `record`, once it has run.
std::string waitForRecord(const std::string& record) {
  // The start returns before the script has finished, so the record is polled: 500 tries 10 ms
  // apart, about five seconds, then an empty string that fails the comparison.
  for (int attempt = 0; attempt < 500; ++attempt) {
    std::ifstream in(record);
    std::stringstream text;
    text << in.rdbuf();
    // The script writes its newline last, so a record without one is still incomplete and is read
    // again.
    if (!text.str().empty() && text.str().back() == '\n') return text.str();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

TEST_F(DiskWorkspaceTest, OpensExistingFilesByTheirAbsolutePath) {
  std::string record = home_.path() + "/record";
  // Each argument is written with a bar after it, so a path split at its space would show up as
  // two bars.
  home_.writeScript("Applications/Tolvane.app/Contents/MacOS/Tolvane",
                    "printf '%s|' \"$@\" >> '" + record + "'; echo >> '" + record + "'");
  std::string file = home_.write("work/file name", "");
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(home_.path() + "/work");

  // The first call fails on the missing file, the second on the missing bundle although its file
  // exists.
  EXPECT_FALSE(workspace_.openFile("missing", "Tolvane.app"));
  EXPECT_FALSE(workspace_.openFile("file name", "Other.app"));
  EXPECT_TRUE(workspace_.openFile("file name", "Tolvane.app"));
  std::string accepted = waitForRecord(record);
  std::filesystem::current_path(previous);
  // The working directory is reported with links resolved, so the expected path is made canonical
  // too.
  EXPECT_EQ(accepted, std::filesystem::canonical(file).string() + "|\n");
}

TEST_F(DiskWorkspaceTest, ReadsABundlesInfoPlistOnce) {
  TestFolder otherHome;
  for (const TestFolder* home : {&home_, &otherHome}) {
    for (const std::string name : {"First", "Second"}) {
      home->writeScript("Applications/Tolvane.app/Contents/MacOS/" + name,
                        "echo " + name + " > \"$1.started\"");
    }
  }
  auto infoPlist = [](const TestFolder& home, const std::string& name) {
    home.write("Applications/Tolvane.app/Contents/Info.plist",
               withExecutable("<string>" + name + "</string>"));
  };
  auto startedBy = [](DiskWorkspace& workspace, const std::string& file) {
    EXPECT_TRUE(workspace.openFile(file, "Tolvane.app")) << file;
    return waitForRecord(file + ".started");
  };
  infoPlist(home_, "First");
  infoPlist(otherHome, "Second");

  EXPECT_EQ(startedBy(workspace_, home_.write("a", "")), "First\n");
  infoPlist(home_, "Second");
  EXPECT_EQ(startedBy(workspace_, home_.write("b", "")), "First\n") << "the name read first holds";
  {
    ScopedHome elsewhere(otherHome.path());
    EXPECT_EQ(startedBy(workspace_, home_.write("c", "")), "Second\n") << "another bundle";
  }
  DiskWorkspace fresh;
  EXPECT_EQ(startedBy(fresh, home_.write("d", "")), "Second\n");
}

TEST_F(DiskWorkspaceTest, StartsNothingWithoutAnExecutableProgram) {
  std::string program = home_.write("Applications/Tolvane.app/Contents/MacOS/Tolvane", "");
  std::string file = home_.write("file", "");
  EXPECT_FALSE(workspace_.launchApplication("Tolvane.app"));
  EXPECT_FALSE(workspace_.openFile(file, "Tolvane.app"));
  std::filesystem::remove(program);
  // A folder normally has its execute bits set, so only the regular-file check turns this one
  // down.
  std::filesystem::create_directories(program);
  EXPECT_FALSE(workspace_.launchApplication("Tolvane.app"));
}

}  // namespace
}  // namespace tolvane::platform
