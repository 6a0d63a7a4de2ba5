// parsePropertyList under allocations that fail: this program replaces operator new, through
// which expat allocates too, so that the Nth allocation of a parse fails, for N = 1, 2, ... until a
// parse makes fewer. Every answer must be the right one or nothing, said to be for want of memory.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "plist/describe.h"
#include "plist/plist.h"

namespace {

// Allocations that succeed before the one that fails; negative while none is to fail.
long long allocationsBeforeFailure = -1;
// Set when the armed failure was reached; the test's loop ends at the first parse that leaves it
// false.
bool failureHappened = false;

void* allocate(std::size_t size) noexcept {
  // The count is compared before it is lowered, so it rests at -1 after the failure. Armed with 2,
  // it lets two allocations succeed, fails the third and lets later ones succeed again. A reader
  // that ignored the one failure could thus go on to a wrong answer, which is what the test looks
  // for.
  if (allocationsBeforeFailure >= 0 && allocationsBeforeFailure-- == 0) {
    failureHappened = true;
    return nullptr;
  }
  // malloc may return null for 0 bytes, which allocateOrThrow would take for memory that ran out.
  return std::malloc(size == 0 ? 1 : size);
}

void* allocateOrThrow(std::size_t size) {
  void* memory = allocate(size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

}  // namespace

// These replace the operators for the whole program, the test framework and describe included,
// which is why the count is armed only around the parse.
void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
// Every form of new above takes its memory from std::malloc, so each delete must give it to
// std::free; the sized forms have no use for the size.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace tolvane::plist {
namespace {

using namespace std::string_literals;

// Written by Python's plistlib: 20 entries of every kind, nested containers among them.
const std::string kBinary =
    "\x62\x70\x6c\x69\x73\x74\x30\x30\xdf\x10\x14\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b"
    "\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x25\x2a"
    "\x2b\x2c\x2d\x2e\x2f\x30\x31\x55\x4b\x65\x79\x30\x30\x55\x4b\x65\x79\x30\x31\x55\x4b\x65"
    "\x79\x30\x32\x55\x4b\x65\x79\x30\x33\x55\x4b\x65\x79\x30\x34\x55\x4b\x65\x79\x30\x35\x55"
    "\x4b\x65\x79\x30\x36\x55\x4b\x65\x79\x30\x37\x55\x4b\x65\x79\x30\x38\x55\x4b\x65\x79\x30"
    "\x39\x55\x4b\x65\x79\x31\x30\x55\x4b\x65\x79\x31\x31\x55\x4b\x65\x79\x31\x32\x55\x4b\x65"
    "\x79\x31\x33\x55\x4b\x65\x79\x31\x34\x55\x4b\x65\x79\x31\x35\x55\x4b\x65\x79\x31\x36\x55"
    "\x4b\x65\x79\x31\x37\x55\x4b\x65\x79\x31\x38\x55\x4b\x65\x79\x31\x39\x54\x74\x65\x78\x74"
    "\x6a\x00\x6e\x00\x61\x00\xef\x00\x76\x00\x65\x00\x20\x27\x13\x00\x20\xd8\x3d\xde\x00\x10"
    "\x07\x13\xff\xff\xff\xff\xff\xff\xff\xf7\x14\x00\x00\x00\x00\x00\x00\x00\x00\x80\x00\x00"
    "\x00\x00\x00\x00\x00\x23\x3f\xf8\x00\x00\x00\x00\x00\x00\x09\x08\x33\x41\xc5\xfb\xad\x8c"
    "\x00\x00\x00\x43\x00\x01\xfe\xa3\x20\x21\x22\x51\x61\x10\x01\xa2\x23\x24\x51\x62\xd0\xd2"
    "\x26\x27\x28\x29\x55\x49\x6e\x6e\x65\x72\x51\x4e\x51\x78\x10\x02\x5f\x10\x0f\x43\x46\x42"
    "\x75\x6e\x64\x6c\x65\x56\x65\x72\x73\x69\x6f\x6e\x55\x34\x2e\x32\x2e\x31\x23\x3f\xb9\x99"
    "\x99\x99\x99\x99\x9a\xa0\xd0\x5f\x10\x28\x78\x78\x78\x78\x78\x78\x78\x78\x78\x78\x78\x78"
    "\x78\x78\x78\x78\x78\x78\x78\x78\x78\x78\x78\x78\x78\x78\x78\x78\x78\x78\x78\x78\x78\x78"
    "\x78\x78\x78\x78\x78\x78\x10\x03\x10\x04\x00\x08\x00\x33\x00\x39\x00\x3f\x00\x45\x00\x4b"
    "\x00\x51\x00\x57\x00\x5d\x00\x63\x00\x69\x00\x6f\x00\x75\x00\x7b\x00\x81\x00\x87\x00\x8d"
    "\x00\x93\x00\x99\x00\x9f\x00\xa5\x00\xab\x00\xb0\x00\xc5\x00\xc7\x00\xd0\x00\xe1\x00\xea"
    "\x00\xeb\x00\xec\x00\xf5\x00\xf9\x00\xfd\x00\xff\x01\x01\x01\x04\x01\x06\x01\x07\x01\x0c"
    "\x01\x12\x01\x14\x01\x16\x01\x18\x01\x2a\x01\x30\x01\x39\x01\x3a\x01\x3b\x01\x66\x01\x68"
    "\x00\x00\x00\x00\x00\x00\x02\x01\x00\x00\x00\x00\x00\x00\x00\x32\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x01\x6a"s;

// K01 comes twice, far apart, and so does a in the nested K17. In XML the later value wins, so an
// answer that still shows -7 for K01 is a wrong one.
const std::string kXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\"><dict>"
    "<key>K00</key><string>a &amp; b &#x2713;</string><key>K01</key><integer>-7</integer>"
    "<key>K02</key><real>1e400</real><key>K03</key><real>0.25</real>"
    "<key>K04</key><date>2024-05-17T09:30:00Z</date><key>K05</key><data>AAH+</data>"
    "<key>K06</key><true/><key>K07</key><false/>"
    "<key>K08</key><array><string>x</string><array/><dict/></array>"
    "<key>K09</key><dict><key>CF$UID</key><integer>3</integer></dict>"
    "<key>K10</key><string/><key>K11</key><string>1</string><key>K12</key><string>2</string>"
    "<key>K13</key><string>3</string><key>K14</key><string>4</string>"
    "<key>K15</key><string>5</string><key>K16</key><string>6</string>"
    "<key>K01</key><string>again</string><key>K17</key><dict><key>a</key><string>b</string>"
    "<key>a</key><string>c</string></dict>"
    "</dict></plist>\n";

// Without the binary signature, this goes to the XML reader first, so some of the failures may
// fall there, before the text reader has seen a byte. K00 and the nested x are given twice, and
// the later value stands.
const std::string kText =
    "// a comment\n{ K00 = \"esc\\n\\101\\U2713\"; K01 = <00 01 fe>; K02 = (a, (b), {});\n"
    "  K03 = { x = y; x = z; }; K04 = 4; K05 = 5; K06 = 6; K07 = 7; K08 = 8; K09 = 9;\n"
    "  K10 = 10; K11 = 11; K12 = 12; K13 = 13; K14 = 14; K15 = 15; K16 = 16; K00 = last; }\n";

// The form without outer braces, with a comment between entries and one entry, c, that is given no
// value.
const std::string kStringsFile = "\"a\" = \"b\";\n/* c */ c; \"d\" = (e, f);\n";

TEST(ParsePropertyList, MemoryThatRunsOutGivesTheRightAnswerOrNothing) {
  const struct {
    const char* name;
    const std::string& file;
  } cases[] = {{"binary", kBinary}, {"XML", kXml}, {"text", kText}, {"strings file", kStringsFile}};
  for (const auto& c : cases) {
    // Runs with no failure armed; its text is the answer the failing runs are held to.
    std::optional<Value> whole = parsePropertyList(c.file);
    ASSERT_TRUE(whole.has_value()) << c.name;
    const std::string expected = describe(*whole);
    // Needs no upper bound: if a parse makes 5 allocations, the rounds 0 to 4 each fail one of
    // them, and round 5 fails none and ends the loop.
    for (long long before = 0;; ++before) {
      // Starts as the answer that would be wrong here, so the check below passes only if the parse
      // itself reports want of memory.
      ParseFailure failure = ParseFailure::kNoPropertyList;
      failureHappened = false;
      allocationsBeforeFailure = before;
      std::optional<Value> value = parsePropertyList(c.file, &failure);
      // Disarmed at once: a count the parse did not use up would otherwise fail an allocation in
      // describe or in the test framework.
      allocationsBeforeFailure = -1;
      // A value may come back although an allocation failed, but then it must equal the whole one;
      // a document with members missing counts as wrong.
      if (value) {
        EXPECT_EQ(describe(*value), expected) << c.name << ", allocation " << before;
      } else {
        EXPECT_EQ(failure, ParseFailure::kOutOfMemory) << c.name << ", allocation " << before;
      }
      if (!failureHappened) {
        EXPECT_TRUE(value.has_value()) << c.name;
        break;
      }
    }
  }
}

}  // namespace
}  // namespace tolvane::plist
