/*
 * Checks the launcher by running it against a fake workspace and comparing what reaches standard
 * output and which requests reach the workspace, in order. The fixture installs a source that
 * hands out its one fake and counts how often it is asked. Launcher subclasses replace single
 * virtual steps, so a test can script one step and watch the rest of run() work around it. The
 * fake outlives the cases of a loop, so requests and counts left from one case show up in the next
 * unless they are cleared. Failing allocations are imitated by throwing std::bad_alloc at a chosen
 * step.
 */
#include "launcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <set>

#include "platform/file_manager.h"
#include "platform/test_folder.h"
#include "platform/workspace.h"
#include "plist/document.h"

namespace tolvane {
namespace {

using Requests = std::vector<std::string>;

// Ends in a line feed that the launcher's own text lacks: writeMessage adds it, and these
// constants hold the output as printed.
constexpr std::string_view kUsage =
    "Usage:\n    tolvane [option] [files]\n\nOptions:\n-h, --help\tShow this message\n"
    "-p, --path\tShow the application path\n-v, --version\tShow the application version\n";
constexpr std::string_view kNotFound = "Unable to locate Tolvane.app.\n";

// Records every request as one line of text and answers from what the test set up, or, once memory
// is said to have run out, with std::bad_alloc.
class FakeWorkspace : public platform::Workspace {
 public:
  std::optional<std::string> fullPathForApplication(std::string_view name) override {
    record("path " + std::string(name));
    return applicationPath;
  }
  bool openFile(std::string_view path, std::string_view name) override {
    record("open " + std::string(path) + " with " + std::string(name));
    // Matches the path byte for byte, so a test accepts a joined path only by listing it in its
    // joined form.
    return accepted.contains(std::string(path));
  }
  bool launchApplication(std::string_view name) override {
    record("launch " + std::string(name));
    return launchAnswer;
  }

  std::optional<std::string> applicationPath;
  std::set<std::string> accepted;
  bool launchAnswer = true;
  bool outOfMemory = false;
  Requests requests;

 private:
  void record(std::string request) {
    // The request is stored before the throw, so a test can see which step was reached even when
    // that step then failed.
    requests.push_back(std::move(request));
    if (outOfMemory) throw std::bad_alloc();
  }
};

class LauncherTest : public testing::Test {
 protected:
  // Runs a launcher made from `words` (the program path first) and gives what it printed.
  std::string run(Launcher& launcher) {
    // Only one capture of standard output may be active at a time, so calls to run() cannot be
    // nested.
    testing::internal::CaptureStdout();
    launcher.run();
    // Text still in the stdio buffer has to reach the captured descriptor before the capture is
    // read.
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
  std::string run(const std::vector<std::string>& arguments) {
    Launcher launcher(withProgram(arguments));
    return run(launcher);
  }
  static std::vector<std::string> withProgram(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "/usr/local/bin/tolvane");
    return arguments;
  }
  std::string cwd() const { return platform::currentDirectoryPath().value(); }

  std::shared_ptr<FakeWorkspace> workspace_ = std::make_shared<FakeWorkspace>();
  int obtained_ = 0;
  // Declared last because its lambda uses the two members above: they exist before it and are
  // destroyed after it. The lambda reads workspace_ through this and keeps no reference count of
  // its own, which the use_count check further down relies on.
  platform::ScopedWorkspaceSource source_{[this] {
    ++obtained_;
    return workspace_;
  }};
};

// Only the first argument is compared with the options, so "-p" or "-v" after the help option has
// no effect.
TEST_F(LauncherTest, HelpPrintsTheUsageAloneAndIgnoresWhatFollows) {
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"-h"}, {"--help"}, {"-h", "file", "-p"}, {"--help", "-v"}}) {
    workspace_->requests.clear();
    obtained_ = 0;
    EXPECT_EQ(run(arguments), kUsage);
    // 154 bytes of launcher text plus the line feed from writeMessage. The number also catches a
    // slip made in both copies of the text.
    EXPECT_EQ(kUsage.size(), 155u);
    EXPECT_EQ(workspace_->requests, Requests{});
    EXPECT_EQ(obtained_, 1) << "the run obtains its workspace before it looks at the arguments";
  }
}

TEST_F(LauncherTest, AnythingButAnExactOptionIsAFile) {
  // run() compares the whole first argument byte for byte, so another case, an added letter, a
  // space on either side or any other byte makes it a file name.
  const char* nearMisses[] = {
      "-H",         "--HELP", "-help", "-hp", "-ph", "--pat", "--paths",       "--help=x",
      "-h1",        "-",      "--",    " -h", "-h ", "-V",    "\xEF\xBC\x8Dh", "\xE2\x80\x90h",
      "-h\xCC\x81", "file"};
  for (const char* argument : nearMisses) {
    workspace_->requests.clear();
    EXPECT_EQ(run({argument, "-h"}), "") << argument;
    // Nothing is accepted here, so both arguments are offered twice, as typed and joined, and the
    // start follows: five requests. The "-h" is a file too, because it is not the first argument.
    EXPECT_EQ(workspace_->requests,
              (Requests{"open " + std::string(argument) + " with Tolvane.app",
                        "open " + cwd() + "/" + argument + " with Tolvane.app",
                        "open -h with Tolvane.app", "open " + cwd() + "/-h with Tolvane.app",
                        "launch Tolvane.app"}))
        << argument;
  }
}

TEST_F(LauncherTest, NoArgumentsStartsTheApplication) {
  // The answer of launchApplication is discarded, so a failed start looks the same as a successful
  // one: no output and no second try.
  for (bool started : {true, false}) {
    workspace_->requests.clear();
    workspace_->launchAnswer = started;
    obtained_ = 0;
    EXPECT_EQ(run(std::vector<std::string>{}), "");
    EXPECT_EQ(workspace_->requests, Requests{"launch Tolvane.app"});
    // With no files openFile is not called, so the only workspace obtained is the one run() takes
    // at its beginning.
    EXPECT_EQ(obtained_, 1);
  }
}

TEST_F(LauncherTest, OpenFileTriesAsTypedThenJoinedOntoTheCurrentDirectory) {
  struct Case {
    std::string name;
    std::set<std::string> accepted;
    bool expected;
    Requests requests;
  };
  const std::string dir = cwd();
  // The empty name is refused although both "" and the directory are accepted, which shows that
  // the check comes before any offer. An absolute path is joined like any other: "/abs/f" becomes
  // the directory followed by "/abs/f". The name goes out untouched at first, and only the joined
  // form is tidied, from "sub//f/" to "/sub/f".
  const Case cases[] = {
      {"", {"", dir}, false, {}},
      {"a.txt", {"a.txt"}, true, {"open a.txt with Tolvane.app"}},
      {"a.txt",
       {dir + "/a.txt"},
       true,
       {"open a.txt with Tolvane.app", "open " + dir + "/a.txt with Tolvane.app"}},
      {"/abs/f",
       {},
       false,
       {"open /abs/f with Tolvane.app", "open " + dir + "/abs/f with Tolvane.app"}},
      {" ", {dir + "/ "}, true, {"open   with Tolvane.app", "open " + dir + "/  with Tolvane.app"}},
      {"sub//f/",
       {},
       false,
       {"open sub//f/ with Tolvane.app", "open " + dir + "/sub/f with Tolvane.app"}},
  };
  for (const Case& c : cases) {
    workspace_->requests.clear();
    workspace_->accepted = c.accepted;
    obtained_ = 0;
    // An empty process list is allowed and gives a launcher without arguments.
    Launcher launcher({});
    EXPECT_EQ(launcher.openFile(c.name), c.expected) << c.name;
    EXPECT_EQ(workspace_->requests, c.requests) << c.name;
    // Both offers for one name go through a single workspace, and an empty name returns before one
    // is obtained.
    EXPECT_EQ(obtained_, c.name.empty() ? 0 : 1) << c.name;
  }
}

TEST_F(LauncherTest, OpenFileJoinsOntoNothingWhenTheCurrentDirectoryIsGone) {
  platform::TestFolder folder;
  // The current directory belongs to the whole process, so it is remembered here and put back
  // before other tests depend on it.
  std::filesystem::path previous = std::filesystem::current_path();
  std::string gone = folder.path() + "/gone";
  std::filesystem::create_directory(gone);
  std::filesystem::current_path(gone);
  // Removing the directory while it is current leaves the process without a path for it. openFile
  // then joins onto an empty string, and "f" joined onto that is "f" again, hence two equal
  // requests.
  std::filesystem::remove(gone);
  Launcher launcher({});
  // An EXPECT rather than an ASSERT, so that a failure still reaches the line restoring the
  // directory.
  EXPECT_FALSE(launcher.openFile("f"));
  std::filesystem::current_path(previous);
  EXPECT_EQ(workspace_->requests, (Requests{"open f with Tolvane.app", "open f with Tolvane.app"}));
}

// Answers openFile from a script and records what it was offered.
class ScriptedLauncher : public Launcher {
 public:
  using Launcher::Launcher;
  bool openFile(const std::string& fileName) override {
    offered.push_back(fileName);
    // A name missing from the script counts as refused; at() would throw for it, so contains() has
    // to come first.
    return answers.contains(fileName) && answers.at(fileName);
  }
  std::map<std::string, bool> answers;
  Requests offered;
};

TEST_F(LauncherTest, EveryFileIsOfferedAndTheApplicationStartsOnlyWhenNoneWasAccepted) {
  struct Case {
    std::vector<std::string> files;
    std::map<std::string, bool> answers;
    bool started;
  };
  // One acceptance anywhere prevents the start but does not end the loop: with "a" accepted, "b"
  // is still offered. Duplicates are offered twice, an empty name is passed on because refusing it
  // is openFile's work, and options after the first argument are plain files.
  const Case cases[] = {
      {{"a", "b"}, {{"a", true}}, false},
      {{"a", "b"}, {{"b", true}}, false},
      {{"a", "b", "c"}, {}, true},
      {{"a", "a"}, {{"a", true}}, false},
      {{""}, {}, true},
      {{"a", "-v", "-h"}, {}, true},
  };
  for (const Case& c : cases) {
    workspace_->requests.clear();
    ScriptedLauncher launcher(withProgram(c.files));
    launcher.answers = c.answers;
    EXPECT_EQ(run(launcher), "");
    EXPECT_EQ(launcher.offered, c.files);
    // The scripted openFile does not touch the workspace, so the start is the only request that
    // can appear here.
    EXPECT_EQ(workspace_->requests, c.started ? Requests{"launch Tolvane.app"} : Requests{});
  }
}

// Uses the real openFile: its refusal leaves no "open" request, and since nothing was accepted the
// application is started.
TEST_F(LauncherTest, EmptyArgumentIsRefusedWithoutARequest) {
  EXPECT_EQ(run({""}), "");
  EXPECT_EQ(workspace_->requests, Requests{"launch Tolvane.app"});
}

TEST_F(LauncherTest, PathPrintsTheBundlePathUnchangedOrTheNotFoundMessage) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> path;
    std::string output;
  };
  // An empty path is still an answer and prints a bare line feed; only an absent one gives the
  // message.
  const Case cases[] = {
      {{"-p"}, "/Users/me/Applications/Tolvane.app", "/Users/me/Applications/Tolvane.app\n"},
      {{"--path", "file", "-v"},
       "/A b/\xC3\xA9t\xC3\xA9/Tolvane.app",
       "/A b/\xC3\xA9t\xC3\xA9/Tolvane.app\n"},
      {{"-p"}, "", "\n"},
      {{"-p"}, std::nullopt, std::string(kNotFound)},
      {{"--path", "-h"}, std::nullopt, std::string(kNotFound)},
  };
  for (const Case& c : cases) {
    workspace_->requests.clear();
    workspace_->applicationPath = c.path;
    obtained_ = 0;
    EXPECT_EQ(run(c.arguments), c.output);
    EXPECT_EQ(workspace_->requests, Requests{"path Tolvane.app"});
    EXPECT_EQ(obtained_, 1) << "the path option asks the run's own workspace";
  }
}

// Prints its own message in place of the not-found one.
class QuietLauncher : public Launcher {
 public:
  using Launcher::Launcher;
  void reportMissingApplication() override { std::fputs("missing\n", stdout); }
};

// The path option and the version option each report through the virtual method. Both fail here
// because the fake's applicationPath is unset by default.
TEST_F(LauncherTest, TheNotFoundReportCanBeReplaced) {
  QuietLauncher path(withProgram({"-p"}));
  EXPECT_EQ(run(path), "missing\n");
  QuietLauncher version(withProgram({"-v"}));
  EXPECT_EQ(run(version), "missing\n");
}

// A value of an information dictionary, for building test dictionaries.
struct Entry {
  std::string key;
  std::variant<std::string, std::uint64_t> value;
};

plist::Value dictionaryOf(const std::vector<Entry>& entries) {
  plist::DocumentBuilder builder;
  // Indices of builder objects, key and value in turn, so two entries give four indices.
  std::vector<std::uint32_t> members;
  for (const Entry& entry : entries) {
    members.push_back(builder.addString(entry.key));
    if (const auto* text = std::get_if<std::string>(&entry.value)) {
      members.push_back(builder.addString(*text));
    } else {
      members.push_back(builder.addInteger({false, std::get<std::uint64_t>(entry.value)}));
    }
  }
  // The dictionary refers to its members by index, so they have to be added before it.
  std::uint32_t root = builder.addDictionary(members, plist::DuplicateKeys::kLastWins);
  return std::move(builder).finish(root);
}

// Answers infoDictionary with a dictionary of the test's.
class DictionaryLauncher : public Launcher {
 public:
  using Launcher::Launcher;
  std::optional<InfoDictionary> infoDictionary() override {
    ++calls;
    // Thrown after the call is counted, so calls tells a failed step from one that was not
    // reached.
    if (outOfMemory) throw std::bad_alloc();
    return info;
  }
  std::optional<InfoDictionary> info;
  int calls = 0;
  bool outOfMemory = false;
};

TEST_F(LauncherTest, VersionLineNeedsBothVersionsAsStrings) {
  struct Case {
    std::optional<std::vector<Entry>> entries;
    std::string output;
  };
  const std::string notFound(kNotFound);
  // An empty string still counts as a version, so two of them give " ()". Text passes through
  // unchanged, even with a line feed inside. An integer 42 is not a string and fails the line, as
  // does a key that differs in case or by a trailing space.
  const Case cases[] = {
      {std::vector<Entry>{{"CFBundleShortVersionString", "2.1"}, {"CFBundleVersion", "42"}},
       "2.1 (42)\n"},
      {std::vector<Entry>{{"CFBundleShortVersionString", ""}, {"CFBundleVersion", "7"}}, " (7)\n"},
      {std::vector<Entry>{{"CFBundleShortVersionString", ""}, {"CFBundleVersion", ""}}, " ()\n"},
      {std::vector<Entry>{{"CFBundleShortVersionString", "\xC3\xA9 1\n2"},
                          {"CFBundleVersion", " b "}},
       "\xC3\xA9 1\n2 ( b )\n"},
      {std::vector<Entry>{{"CFBundleShortVersionString", "2.1"}, {"CFBundleVersion", 42u}},
       notFound},
      {std::vector<Entry>{{"CFBundleShortVersionString", 2u}, {"CFBundleVersion", "42"}}, notFound},
      {std::vector<Entry>{{"CFBundleVersion", "42"}}, notFound},
      {std::vector<Entry>{{"CFBundleShortVersionString", "2.1"}}, notFound},
      {std::vector<Entry>{{"cfbundleshortversionstring", "2.1"}, {"CFBundleVersion", "42"}},
       notFound},
      {std::vector<Entry>{{"CFBundleShortVersionString ", "2.1"}, {"CFBundleVersion", "42"}},
       notFound},
      {std::vector<Entry>{}, notFound},
      {std::nullopt, notFound},
  };
  for (const Case& c : cases) {
    for (const char* option : {"-v", "--version"}) {
      workspace_->requests.clear();
      DictionaryLauncher launcher(withProgram({option, "file", "-h"}));
      // Without entries info stays empty, which is different from an empty dictionary: the first
      // has nothing to search, the second fails at the first lookup. Both end in the same message.
      if (c.entries) launcher.info = InfoDictionary::fromPropertyList(dictionaryOf(*c.entries));
      EXPECT_EQ(run(launcher), c.output);
      EXPECT_EQ(launcher.calls, 1);
      EXPECT_EQ(workspace_->requests, Requests{}) << "nothing is opened or started";
    }
  }
}

TEST(InfoDictionary, TakesADictionaryOnlyWhenEveryTopLevelKeyIsAString) {
  plist::DocumentBuilder builder;
  std::uint32_t name = builder.addString("CFBundleVersion");
  std::uint32_t text = builder.addString("42");
  std::uint32_t number = builder.addInteger({false, 1});
  // fromPropertyList looks at the top-level keys only, so this integer key does not spoil the
  // dictionary that contains it.
  std::vector<std::uint32_t> nested = {number, text};  // a key that is no string, one level down
  std::uint32_t inner = builder.addDictionary(nested, plist::DuplicateKeys::kFirstWins);
  std::vector<std::uint32_t> good = {name, text, builder.addString("Inner"), inner};
  std::vector<std::uint32_t> bad = {name, text, number, text};
  std::vector<std::uint32_t> array = {text};
  std::uint32_t goodIndex = builder.addDictionary(good, plist::DuplicateKeys::kFirstWins);
  std::uint32_t badIndex = builder.addDictionary(bad, plist::DuplicateKeys::kFirstWins);
  std::uint32_t arrayIndex = builder.addArray(array);
  std::uint32_t emptyIndex = builder.addDictionary({}, plist::DuplicateKeys::kFirstWins);
  // The order fixes the element numbers used below: 0 good, 1 bad, 2 the array, 3 the empty
  // dictionary, 4 a plain string.
  std::vector<std::uint32_t> all = {goodIndex, badIndex, arrayIndex, emptyIndex, text};
  plist::Value values = std::move(builder).finish(builder.addArray(all));

  std::optional<InfoDictionary> info = InfoDictionary::fromPropertyList(values.element(0));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->size(), 2u);
  EXPECT_EQ(info->find("CFBundleVersion")->asString(), "42");
  EXPECT_EQ(info->find("Inner")->kind(), plist::Kind::kDictionary);
  EXPECT_FALSE(info->find("cfbundleversion"));
  EXPECT_FALSE(InfoDictionary::fromPropertyList(values.element(1)));
  EXPECT_FALSE(InfoDictionary::fromPropertyList(values.element(2)));
  EXPECT_FALSE(InfoDictionary::fromPropertyList(values.element(4)));
  // With no keys to check, an empty dictionary is accepted and gives an InfoDictionary of size 0,
  // not nothing.
  std::optional<InfoDictionary> empty = InfoDictionary::fromPropertyList(values.element(3));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 0u);
}

TEST_F(LauncherTest, InfoDictionaryReadsTheBundlesInfoPlist) {
  platform::TestFolder bundle;
  // The trailing slash checks that joining "Contents/Info.plist" copes with a bundle path that
  // already ends in one.
  workspace_->applicationPath = bundle.path() + "/";
  Launcher launcher({});

  struct Case {
    std::optional<std::string> content;  // nothing: no Info.plist
    std::optional<std::size_t> entries;  // nothing: no dictionary
  };
  // A missing, empty or cut-off file and a top-level array all give nothing. Values may be of any
  // kind, here an integer and a date, since only the keys have to be strings.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"<plist><dict><key>a</key>", std::nullopt},
      {"<plist><array><string>x</string></array></plist>", std::nullopt},
      {"<plist><dict/></plist>", 0u},
      {"<plist><dict><key>a</key><integer>1</integer><key>b</key><date>2001-01-01T00:00:00Z</date>"
       "</dict></plist>",
       2u},
  };
  for (const Case& c : cases) {
    // Clears the previous case's file, which would otherwise be read in the case that has none.
    std::filesystem::remove_all(bundle.path() + "/Contents");
    if (c.content) bundle.write("Contents/Info.plist", *c.content);
    workspace_->requests.clear();
    obtained_ = 0;
    std::optional<InfoDictionary> info = launcher.infoDictionary();
    ASSERT_EQ(info.has_value(), c.entries.has_value()) << c.content.value_or("(none)");
    if (info) {
      EXPECT_EQ(info->size(), *c.entries);
    }
    EXPECT_EQ(workspace_->requests, Requests{"path Tolvane.app"});
    EXPECT_EQ(obtained_, 1);
    // The fixture's own pointer is the one hold left; a workspace kept by the launcher or by the
    // returned dictionary would raise the count.
    EXPECT_EQ(workspace_.use_count(), 1) << "no hold on the workspace outlives the call";
  }

  // Without a bundle path the step ends before it tries to read a file.
  workspace_->applicationPath = std::nullopt;
  EXPECT_FALSE(launcher.infoDictionary());
}

// Offers files of its own in place of the stored arguments.
class OtherArgumentsLauncher : public Launcher {
 public:
  using Launcher::Launcher;
  std::vector<std::string> arguments() const override {
    // Counts before comparing, so the first read is number 1 and the default exhaustedRead of 0
    // matches no read.
    if (++reads == exhaustedRead) throw std::bad_alloc();
    return replacement;
  }
  std::vector<std::string> replacement;
  // Mutable because arguments() is const in the base class and still has to count its calls.
  mutable int reads = 0;
  int exhaustedRead = 0;  // the read, counted from 1, that finds no memory for its copy
};

TEST_F(LauncherTest, TheRunReadsItsArgumentsThroughTheObject) {
  // The stored words would give another result in both halves, so the output shows that the
  // override is what run() reads. The help option returns after the first read.
  OtherArgumentsLauncher help(withProgram({"stored"}));
  help.replacement = {"-h"};
  EXPECT_EQ(run(help), kUsage);
  EXPECT_EQ(help.reads, 1);

  OtherArgumentsLauncher files(withProgram({"-h"}));
  files.replacement = {"x"};
  workspace_->accepted = {"x"};
  EXPECT_EQ(run(files), "");
  EXPECT_EQ(files.reads, 2) << "once for the options, once for the files";
  EXPECT_EQ(workspace_->requests, Requests{"open x with Tolvane.app"});
}

TEST_F(LauncherTest, MemoryThatRunsOutGivesTheAnswerForNothingAndNeverEscapes) {
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
    Requests requests;
  };
  // Each request is recorded and then fails. For "x" the first offer throws out of openFile's
  // work, so the joined path is not tried: one "open" line per file instead of two.
  const Case cases[] = {
      {{"-p"}, std::string(kNotFound), {"path Tolvane.app"}},
      {{"-v"}, std::string(kNotFound), {"path Tolvane.app"}},
      {{"-h"}, std::string(kUsage), {}},
      // A file whose offer ran out of memory counts as refused; the start after it fails the same.
      {{"x", "y"},
       "",
       {"open x with Tolvane.app", "open y with Tolvane.app", "launch Tolvane.app"}},
      {{}, "", {"launch Tolvane.app"}},
  };
  // Set up so that a fake that did not throw would print a path and accept "x", which makes a
  // missed failure visible.
  workspace_->applicationPath = "/Applications/Tolvane.app";
  workspace_->accepted = {"x"};
  workspace_->outOfMemory = true;
  for (const Case& c : cases) {
    workspace_->requests.clear();
    std::string output;
    EXPECT_NO_THROW(output = run(c.arguments));
    EXPECT_EQ(output, c.output) << testing::PrintToString(c.arguments);
    EXPECT_EQ(workspace_->requests, c.requests) << testing::PrintToString(c.arguments);
  }
}

// The base infoDictionary catches its own std::bad_alloc, but this override lets it out, so the
// catch around the step in showVersion is the one exercised. Without the throw the output would be
// "2.1 (42)".
TEST_F(LauncherTest, AnInformationStepOutOfMemoryReadsAsNotFound) {
  DictionaryLauncher launcher(withProgram({"-v"}));
  launcher.info = InfoDictionary::fromPropertyList(
      dictionaryOf({{"CFBundleShortVersionString", "2.1"}, {"CFBundleVersion", "42"}}));
  launcher.outOfMemory = true;
  EXPECT_EQ(run(launcher), kNotFound);
  EXPECT_EQ(launcher.calls, 1);
}

TEST_F(LauncherTest, AWorkspaceThatCannotBeHadFindsNothingAndStartsNothing) {
  int tries = 0;
  // Takes the place of the fixture's source while it is in scope. run() goes on with a null
  // workspace, while openFile and infoDictionary ask again for themselves and fail again.
  platform::ScopedWorkspaceSource exhausted([&]() -> std::shared_ptr<platform::Workspace> {
    ++tries;
    throw std::bad_alloc();
  });
  for (auto [arguments, output] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"-p"}, std::string(kNotFound)},
           {{"-v"}, std::string(kNotFound)},
           {{"-h"}, std::string(kUsage)},
           {{"x"}, ""},
           {{}, ""}}) {
    std::string printed;
    EXPECT_NO_THROW(printed = run(arguments));
    EXPECT_EQ(printed, output) << testing::PrintToString(arguments);
  }
  // Shows that the throwing source was really asked, so the empty request list below is not just
  // the fixture's fake standing unused.
  EXPECT_GT(tries, 0);
  EXPECT_EQ(workspace_->requests, Requests{});
}

TEST_F(LauncherTest, ArgumentsThatCannotBeCopiedLeaveTheRunWithNothingToDo) {
  // Failing the first read ends the run before the options are looked at; failing the second ends
  // it before any file is offered. An absent list differs from an empty one, which would start the
  // application.
  for (int exhaustedRead : {1, 2}) {
    OtherArgumentsLauncher launcher(withProgram({}));
    launcher.replacement = {"x"};
    launcher.exhaustedRead = exhaustedRead;
    std::string output;
    EXPECT_NO_THROW(output = run(launcher));
    EXPECT_EQ(output, "");
    // Equal counts mean that a failed read is neither retried nor followed by another.
    EXPECT_EQ(launcher.reads, exhaustedRead);
    EXPECT_EQ(workspace_->requests, Requests{}) << "nothing offered, nothing started";
  }
}

TEST_F(LauncherTest, ArgumentsAreTheProcessArgumentsWithoutTheProgram) {
  std::vector<std::string> process = {"/bin/tolvane", "a", "", "b"};
  // The constructor takes its list by value and moves the strings out of that copy, so the
  // caller's list is unaffected.
  Launcher launcher(process);
  EXPECT_EQ(process.size(), 4u) << "the process argument list stays whole";
  std::vector<std::string> read = launcher.arguments();
  EXPECT_EQ(read, (std::vector<std::string>{"a", "", "b"}));
  launcher.mutableArguments().push_back("c");
  EXPECT_EQ(read.size(), 3u) << "a list already read is a copy";
  EXPECT_EQ(launcher.arguments().back(), "c");
  // Unlike the constructor, this takes the arguments alone and drops no first element.
  launcher.setArguments({"z"});
  EXPECT_EQ(launcher.arguments(), std::vector<std::string>{"z"});

  // With an empty list there is no program path to skip; the constructor checks for that before
  // stepping past the first element.
  EXPECT_EQ(Launcher({}).arguments(), std::vector<std::string>{});
  EXPECT_EQ(Launcher({"/bin/tolvane"}).arguments(), std::vector<std::string>{});
}

// A launcher does nothing until run() is called, even with an option stored. The inner block
// destroys it while output is still being captured, so the destructor is covered as well.
TEST_F(LauncherTest, ReleasingTheLauncherPrintsAndAsksNothing) {
  testing::internal::CaptureStdout();
  { Launcher launcher(withProgram({"-p", "file"})); }
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(obtained_, 0);
  EXPECT_EQ(workspace_->requests, Requests{});
}

TEST(ApplicationName, IsMadeOnce) {
  EXPECT_EQ(applicationName(), "Tolvane.app");
  // Equal addresses show that both calls return the same string, not two equal ones.
  EXPECT_EQ(&applicationName(), &applicationName());
}

}  // namespace
}  // namespace tolvane
