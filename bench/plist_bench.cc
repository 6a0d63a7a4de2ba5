// parsePropertyList per format and size, on inputs made here: a dictionary of entries of every
// kind, as an application's information dictionary is, and the hostile shapes a reader must take
// in its stride (deep nesting, references shared through many levels).
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "plist/plist.h"

namespace {

using tolvane::plist::parsePropertyList;

// Selects the writer in dictionary and nested, and is part of the cache key in input. The
// shared-level shape exists only in binary, so sharedLevels takes no format.
enum class Format { kXml, kBinary, kText };

// The pattern must hold one %zu and expand to at most 95 bytes. snprintf returns the full length
// even when it cuts the text off, and that length is used as it stands to build the string.
std::string numbered(const char* pattern, std::size_t number) {
  char text[96];
  int length = std::snprintf(text, sizeof text, pattern, number);
  return std::string(text, static_cast<std::size_t>(length));
}

// Seventeen significant digits are enough to bring back the same double when read. The longest
// such text, with sign, point and a three-digit exponent, is 24 characters and fits the buffer.
std::string realText(double value) {
  char text[32];
  int length = std::snprintf(text, sizeof text, "%.17g", value);
  return std::string(text, static_cast<std::size_t>(length));
}

// Gives 24 consecutive byte values starting at the entry number and wrapping after 255: entry 5
// yields 5 to 28. Since 24 is a multiple of three, the base64 form is 32 digits without padding.
std::string entryData(std::size_t entry) {
  std::string bytes(24, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((entry + i) % 256);
  return bytes;
}

// Packs three bytes into 24 bits and cuts them into four six-bit digits. Bytes 05 06 07 become the
// values 1, 16, 24 and 7, written "BQYH".
std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The cast to an unsigned byte comes before the shift; a plain char from 0x80 up may be
    // negative and would set the higher bits of the group.
    std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<std::uint8_t>(bytes[i + 2]);
    text += kDigits[(group >> 18) & 63];
    text += kDigits[(group >> 12) & 63];
    // One leftover byte ends the text with two '=' signs, two leftover bytes with one.
    text += i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
  }
  return text;
}

// Writes the high half of each byte first, so 0x1C becomes "1c". The text format carries its data
// entries this way, between angle brackets.
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (char byte : bytes) {
    text += kDigits[static_cast<std::uint8_t>(byte) >> 4];
    text += kDigits[static_cast<std::uint8_t>(byte) & 15];
  }
  return text;
}

// Entry i holds kind i % 8: string, integer, real, boolean, date, data, array, dictionary. The two
// version keys sit halfway through.
std::string xmlDictionary(std::size_t entries) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST "
      "1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n"
      "<dict>\n";
  for (std::size_t i = 0; i < entries; ++i) {
    // With 30 entries the version keys come just before Entry0000015, so a dictionary of n entries
    // holds n + 2 top-level keys. With no entries the loop never runs and they are absent.
    if (i == entries / 2) {
      out += "\t<key>CFBundleShortVersionString</key>\n\t<string>4.2.1</string>\n";
      out += "\t<key>CFBundleVersion</key>\n\t<string>4217</string>\n";
    }
    // Zero padding to seven digits keeps the keys equally long up to entry 9,999,999, so key
    // length does not vary with input size.
    out += numbered("\t<key>Entry%07zu</key>\n\t", i);
    switch (i % 8) {
      case 0:
        out += numbered("<string>text of entry %zu, in a few words</string>\n", i);
        break;
      case 1:
        out += numbered("<integer>%zu</integer>\n", i * 7919);
        break;
      case 2:
        // Sevenths rarely have a short decimal form, so most of these need long digit strings;
        // entry 42 is an exception and prints as "6".
        out.append("<real>").append(realText(static_cast<double>(i) / 7)).append("</real>\n");
        break;
      case 3:
        out += i % 3 == 0 ? "<true/>\n" : "<false/>\n";
        break;
      case 4:
        // Entries of this kind satisfy i % 8 == 4, so i % 24 yields only the hours 4, 12 and 20,
        // each two digits wide.
        out += numbered("<date>2020-01-01T%02zu:00:00Z</date>\n", i % 24);
        break;
      case 5:
        out.append("<data>\n\t").append(base64(entryData(i))).append("\n\t</data>\n");
        break;
      case 6:
        out += numbered("<array>\n\t\t<string>item %zu</string>\n", i);
        out += numbered("\t\t<integer>%zu</integer>\n\t\t<true/>\n\t</array>\n", i);
        break;
      default:
        out += numbered("<dict>\n\t\t<key>Name</key>\n\t\t<string>record %zu</string>\n", i);
        out += numbered("\t\t<key>Size</key>\n\t\t<integer>%zu</integer>\n\t</dict>\n", i * 3);
    }
  }
  return out + "</dict>\n</plist>\n";
}

// Mirrors xmlDictionary entry by entry, with the same kinds at the same positions. Integers and
// booleans are bare words, while reals and dates are quoted strings.
std::string textDictionary(std::size_t entries) {
  std::string out = "{\n";
  for (std::size_t i = 0; i < entries; ++i) {
    if (i == entries / 2) {
      out += "    CFBundleShortVersionString = \"4.2.1\";\n    CFBundleVersion = 4217;\n";
    }
    out += numbered("    Entry%07zu = ", i);
    switch (i % 8) {
      case 0:
        out += numbered("\"text of entry %zu, in a few words\"", i);
        break;
      case 1:
        out += numbered("%zu", i * 7919);
        break;
      case 2:
        out.append("\"").append(realText(static_cast<double>(i) / 7)).append("\"");
        break;
      case 3:
        out += i % 3 == 0 ? "YES" : "NO";
        break;
      case 4:
        out += numbered("\"2020-01-01 %02zu:00:00 +0000\"", i % 24);
        break;
      case 5:
        out.append("<").append(hex(entryData(i))).append(">");
        break;
      case 6:
        out += numbered("(\"item %zu\", ", i) + numbered("%zu, YES)", i);
        break;
      default:
        out += numbered("{ Name = \"record %zu\"; ", i) + numbered("Size = %zu; }", i * 3);
    }
    out += ";\n";
  }
  return out + "}\n";
}

// Objects go in as they are made, children before their container; references and offsets are
// four bytes wide, which the format allows at any size.
class BinaryWriter {
 public:
  // Hands out an object's index before its bytes exist, so others can refer to it. Each reserved
  // index needs a place call before finish; otherwise its offset stays 0 and the table points at
  // the first object.
  std::uint32_t reserve() {
    offsets_.push_back(0);
    return static_cast<std::uint32_t>(offsets_.size() - 1);
  }
  // The offset is counted from the start of body_, without the file header; finish adds those
  // eight bytes.
  void place(std::uint32_t index, std::string_view object) {
    offsets_[index] = static_cast<std::uint32_t>(body_.size());
    body_ += object;
  }
  std::uint32_t add(std::string_view object) {
    std::uint32_t index = reserve();
    place(index, object);
    return index;
  }

  // The low four bits hold a count up to 14; the value 15 means that an integer object with the
  // real count follows. Type 0x50 with count 5 gives 55, while type 0x40 with count 24 gives 4F,
  // then 13 and eight bytes ending in 18.
  static std::string marker(std::uint8_t type, std::size_t count) {
    if (count < 15) return std::string(1, static_cast<char>(type | count));
    return std::string(1, static_cast<char>(type | 15)) + integer(count);
  }
  // Marker 0x13 announces an integer of 2^3 = 8 bytes, highest byte first. The value 7919 becomes
  // 13, six zero bytes, 1E EF.
  static std::string integer(std::uint64_t value) {
    std::string out(1, '\x13');
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
    return out;
  }
  // A double is stored as its eight bits-for-bits bytes in the same order as an integer, so only
  // the marker is swapped: 0x23 for a real, 0x33 for a date.
  static std::string real(double value, char type) {
    return integer(std::bit_cast<std::uint64_t>(value)).replace(0, 1, 1, type);
  }
  static std::string ascii(std::string_view text) { return marker(0x50, text.size()).append(text); }
  // The count is passed apart from refs because a dictionary lists its keys and then its values:
  // two members mean count 2 but four references.
  static std::string container(std::uint8_t type, const std::vector<std::uint32_t>& refs,
                               std::size_t count) {
    std::string out = marker(type, count);
    for (std::uint32_t ref : refs) appendWord(out, ref);
    return out;
  }

  // Lays out the header, the objects, the offset table and a 32-byte trailer. Call it after the
  // last object is placed, as the table is written from offsets_ at that moment.
  std::string finish(std::uint32_t top) {
    std::string out = "bplist00" + body_;
    std::uint64_t tableOffset = out.size();
    for (std::uint32_t offset : offsets_) appendWord(out, offset + 8);
    // The trailer starts with six zero bytes, then the width of an offset and the width of a
    // reference, both four to match appendWord.
    out += std::string(6, '\0') + "\x04\x04";
    for (std::uint64_t field : {std::uint64_t{offsets_.size()}, std::uint64_t{top}, tableOffset}) {
      // Dropping the 0x13 marker leaves the bare eight-byte number that the trailer needs: object
      // count, top object, then table position.
      out += integer(field).substr(1);
    }
    return out;
  }

 private:
  static void appendWord(std::string& out, std::uint32_t word) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(word >> shift);
  }

  std::string body_;
  // Indexed by object number, in order of reservation, which may differ from the order of the
  // bytes in body_.
  std::vector<std::uint32_t> offsets_;
};

std::string binaryDictionary(std::size_t entries) {
  BinaryWriter writer;
  // The top dictionary takes index 0 at once, but its bytes are placed last, when the indexes of
  // its keys and values are known.
  std::uint32_t top = writer.reserve();
  std::vector<std::uint32_t> keys, values;
  // Keeps keys and values parallel. The value is already in the writer when this runs, because the
  // caller's argument is evaluated first.
  auto entry = [&](std::string_view key, std::uint32_t value) {
    keys.push_back(writer.add(BinaryWriter::ascii(key)));
    values.push_back(value);
  };
  for (std::size_t i = 0; i < entries; ++i) {
    if (i == entries / 2) {
      entry("CFBundleShortVersionString", writer.add(BinaryWriter::ascii("4.2.1")));
      entry("CFBundleVersion", writer.add(BinaryWriter::ascii("4217")));
    }
    std::string key = numbered("Entry%07zu", i);
    switch (i % 8) {
      case 0: {
        std::string text = numbered("text of entry %zu, in a few words", i);
        entry(key, writer.add(BinaryWriter::ascii(text)));
        break;
      }
      case 1:
        entry(key, writer.add(BinaryWriter::integer(i * 7919)));
        break;
      case 2:
        entry(key, writer.add(BinaryWriter::real(static_cast<double>(i) / 7, '\x23')));
        break;
      case 3:
        entry(key, writer.add(i % 3 == 0 ? "\x09" : "\x08"));
        break;
      case 4:
        // Dates count seconds from the start of 2001 in UTC. Entry 4 stores 600,000,000 + 4 * 3600
        // = 600,014,400.
        entry(key,
              writer.add(BinaryWriter::real(6.0e8 + static_cast<double>(i % 24 * 3600), '\x33')));
        break;
      case 5:
        // The 24 must equal the size of entryData's result, since a reader takes the length from
        // the marker alone.
        entry(key, writer.add(BinaryWriter::marker(0x40, 24) + entryData(i)));
        break;
      case 6: {
        std::vector<std::uint32_t> items = {
            writer.add(BinaryWriter::ascii(numbered("item %zu", i))),
            writer.add(BinaryWriter::integer(i)), writer.add("\x09")};
        entry(key, writer.add(BinaryWriter::container(0xA0, items, items.size())));
        break;
      }
      default: {
        // Both key references precede both value references, as a dictionary object requires.
        // Braced initializers run left to right, so the objects are added in this order too.
        std::vector<std::uint32_t> members = {
            writer.add(BinaryWriter::ascii("Name")), writer.add(BinaryWriter::ascii("Size")),
            writer.add(BinaryWriter::ascii(numbered("record %zu", i))),
            writer.add(BinaryWriter::integer(i * 3))};
        entry(key, writer.add(BinaryWriter::container(0xD0, members, 2)));
      }
    }
  }
  // For 30 entries this is 32 key references followed by 32 value references, with a count of 32.
  std::vector<std::uint32_t> refs = keys;
  refs.insert(refs.end(), values.begin(), values.end());
  writer.place(top, BinaryWriter::container(0xD0, refs, keys.size()));
  return writer.finish(top);
}

std::string dictionary(Format format, std::size_t entries) {
  switch (format) {
    case Format::kXml:
      return xmlDictionary(entries);
    case Format::kBinary:
      return binaryDictionary(entries);
    case Format::kText:
      return textDictionary(entries);
  }
  return {};
}

// Arrays inside arrays, `depth` deep.
std::string nested(Format format, std::size_t depth) {
  switch (format) {
    case Format::kXml: {
      std::string open, close;
      for (std::size_t i = 0; i < depth; ++i) open += "<array>", close += "</array>";
      return "<plist version=\"1.0\">" + open + close + "</plist>";
    }
    case Format::kBinary: {
      BinaryWriter writer;
      std::uint32_t inner = writer.add(BinaryWriter::container(0xA0, {}, 0));
      // Starts at 1 because the empty innermost array is already in. Each new array refers to the
      // one before it, so the last index is the outermost and becomes the top.
      for (std::size_t i = 1; i < depth; ++i) {
        inner = writer.add(BinaryWriter::container(0xA0, {inner}, 1));
      }
      return writer.finish(inner);
    }
    case Format::kText:
      return std::string(depth, '(') + std::string(depth, ')');
  }
  return {};
}

// Every level an array holding the next level twice: 2^levels paths through 2 * levels objects.
std::string sharedLevels(std::size_t levels) {
  BinaryWriter writer;
  std::uint32_t node = writer.add(BinaryWriter::ascii("leaf"));
  for (std::size_t i = 0; i < levels; ++i) {
    // Both references name the same object, so 60 levels add only 61 objects, while a reader that
    // expanded each reference would reach the leaf 2^60 times.
    node = writer.add(BinaryWriter::container(0xA0, {node, node}, 2));
  }
  return writer.finish(node);
}

enum class Shape { kDictionary, kNested, kSharedLevels };

// Made once per shape and size: the library calls a benchmark several times while it settles on
// an iteration count.
const std::string& input(Shape shape, Format format, std::size_t size) {
  // Map nodes do not move when others are inserted, so references handed out earlier stay valid.
  // The inputs live until the program ends.
  static std::map<std::tuple<Shape, Format, std::size_t>, std::string> made;
  auto [place, isNew] = made.try_emplace({shape, format, size});
  if (isNew) {
    switch (shape) {
      case Shape::kDictionary:
        place->second = dictionary(format, size);
        break;
      case Shape::kNested:
        place->second = nested(format, size);
        break;
      case Shape::kSharedLevels:
        place->second = sharedLevels(size);
        break;
    }
  }
  return place->second;
}

// A hostile input may be refused; what matters is that it costs no more than its size. An
// ordinary one must parse, or its timing would be of the error path.
template <Shape shape, Format format>
void BM_Parse(benchmark::State& state) {
  const std::string& bytes = input(shape, format, static_cast<std::size_t>(state.range(0)));
  // This trial parse lies outside the timed loop. The nested and shared shapes skip it, so they
  // are timed whether accepted or refused.
  if (shape == Shape::kDictionary && !parsePropertyList(bytes)) {
    state.SkipWithError("the input does not parse");
    return;
  }
  // DoNotOptimize keeps the compiler from dropping a parse whose result is not used. The result is
  // released within the iteration, so that cost is measured too.
  for (auto _ : state) benchmark::DoNotOptimize(parsePropertyList(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

// 30 entries are a typical information dictionary of a few kilobytes; 20,000 and 200,000 entries
// (some 1.5 MB and 15 MB of XML) show whether the cost per byte holds as inputs grow.
void dictionarySizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(30)->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Parse<Shape::kDictionary, Format::kXml>)->Apply(dictionarySizes);
BENCHMARK(BM_Parse<Shape::kDictionary, Format::kBinary>)->Apply(dictionarySizes);
BENCHMARK(BM_Parse<Shape::kDictionary, Format::kText>)->Apply(dictionarySizes);
// At 100,000 levels the XML takes 15 bytes a level, the binary form 9 (five for the object, four
// for its offset) and the text 2, so compare rates as well as times.
BENCHMARK(BM_Parse<Shape::kNested, Format::kXml>)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Parse<Shape::kNested, Format::kBinary>)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Parse<Shape::kNested, Format::kText>)->Arg(100'000)->Unit(benchmark::kMicrosecond);
// The whole input is 829 bytes, so a time out of proportion to that means shared objects are being
// visited more than once.
BENCHMARK(BM_Parse<Shape::kSharedLevels, Format::kBinary>)->Arg(60)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
