/*
 * Turns module bytes into text lines and text lines back into module bytes. Dumping walks the
 * records in file order, numbers them as it goes and hands each to AppendRecord, which lays out
 * aligned columns; bytes that form no whole record become a quoted rest line. Assembling runs the
 * other way, line by line: SplitFields cuts the columns, the Parse helpers turn them into 16-bit
 * words, and the bytes are appended to whichever module is current. Quote and Unquote must stay
 * exact inverses, since every operand, name and raw byte passes through them. The opcode names on
 * both sides come from the Opcodes table.
 */
#include "vm/code/ModuleListing.h"

#include <charconv>
#include <cstring>
#include <map>

#include "foundation/LittleEndian.h"
#include "vm/code/ModuleFile.h"
#include "vm/code/Opcodes.h"

namespace ModuleListing {
namespace {

// The longest name, "(VVM) FOREACH DESCENDANT BREADTHFIRST", has 37 characters, so 6 + 37 = 43. A
// longer name in the opcode table calls for a larger width, or the columns after it shift.
constexpr size_t kOpcodeWidth = 43;  // "65535 " and the longest listing name
// Fits a four-digit kind, a space and a 17-character name such as "model (temporary)": 4 + 1 + 17
// = 22. Longer fields are printed whole and push the operand to the right.
constexpr size_t kKindWidth = 22;

// Fills the column that began at from. It never cuts, and from must not exceed line.size(),
// because the subtraction is unsigned.
void Pad(std::string& line, size_t from, size_t width) {
  if (line.size() - from < width) line.append(width - (line.size() - from), ' ');
}

// What follows the number depends on the opcode, since the same word can be an operand kind, a
// jump distance or a source line. An opcode missing from the table is treated as having an operand
// kind; a switch word is printed as a bare number.
std::string KindField(int32_t opcode, int32_t kind, int32_t index) {
  std::string field = std::to_string(kind);
  const Opcodes::OpcodeInfo* info = Opcodes::Find(opcode);
  const Opcodes::KindWord word = info == nullptr ? Opcodes::KindWord::kOperandKind : info->kindWord;
  if (word == Opcodes::KindWord::kDistance) {
    const int32_t target = Opcodes::JumpTarget(index, kind);
    // A negative target means there is no index to show. A JUMP at index 3 with distance 3 prints
    // "3 -> 6".
    field += target < 0 ? " -> ?" : " -> " + std::to_string(target);
  } else if (word == Opcodes::KindWord::kLine) {
    field += " line";
  } else if (word == Opcodes::KindWord::kOperandKind) {
    std::string_view name = Opcodes::KindName(kind);
    if (!name.empty()) {
      field += ' ';
      field += name;
    }
  }
  return field;
}

void AppendRecord(std::string& out, const ModuleFile::Record& r, int32_t index) {
  // The dash is already five characters wide, so it lines up with the numbers that the next line
  // pads on the left.
  std::string line = r.opcode == Opcodes::kImport ? "    -" : std::to_string(index);
  if (line.size() < 5) line.insert(0, 5 - line.size(), ' ');
  line += " | ";
  size_t from = line.size();
  line += std::to_string(r.opcode);
  if (const Opcodes::OpcodeInfo* info = Opcodes::Find(r.opcode)) {
    line += ' ';
    line += info->listingName;
  }
  Pad(line, from, kOpcodeWidth);
  line += " | ";
  from = line.size();
  line += KindField(r.opcode, r.kind, index);
  Pad(line, from, kKindWidth);
  line += " | ";
  // Quoting keeps the record on one line whatever the operand holds: a newline becomes \x0A, and a
  // "|" inside quotes does not split the field.
  line += Quote(r.operand);
  out += line;
  out += '\n';
}

// ---- Reading a listing ----

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Splits a line at the "|" outside quoted texts.
bool SplitFields(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  size_t start = 0;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the text.
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == '|') {
      fields.push_back(Trim(line.substr(start, i - start)));
      start = i + 1;
    }
  }
  fields.push_back(Trim(line.substr(start)));
  return !quoted;
}

// A whole field that is one quoted text.
bool QuotedField(std::string_view field, std::string& bytes) {
  size_t position = 0;
  // The position test rejects anything after the closing quote, such as "M" x.
  return !field.empty() && field[0] == '"' && Unquote(field, position, bytes) &&
         position == field.size();
}

// The leading integer of a field and the rest after it.
bool LeadingNumber(std::string_view field, int64_t& number, std::string_view& rest) {
  const char* end = field.data() + field.size();
  auto [p, ec] = std::from_chars(field.data(), end, number);
  if (ec != std::errc() || (p != end && *p != ' ')) return false;
  rest = Trim(std::string_view(p, static_cast<size_t>(end - p)));
  return true;
}

// Reverse lookup from name to code, for fields without a number. std::less<> allows a search by
// string_view without building a string.
struct Names {
  std::map<std::string, int32_t, std::less<>> opcodes;  // -1: more than one opcode
  std::map<std::string, int32_t, std::less<>> kinds;
  Names() {
    for (const Opcodes::OpcodeInfo& info : Opcodes::All()) {
      // Listing fields arrive trimmed, so the names must be too: the table's "(VVM) IF EQUALS "
      // ends in a space.
      std::string name(Trim(info.listingName));
      auto [it, fresh] = opcodes.emplace(name, info.code);
      // 9101 and 9102 are both "(VVM) NEXT ANCESTOR", so that name alone cannot choose a code and
      // is marked ambiguous instead of dropped, which gives it an error of its own.
      if (!fresh) it->second = -1;
    }
    for (int32_t k = Opcodes::kIdentifier; k <= Opcodes::kNumber; ++k) {
      kinds.emplace(std::string(Opcodes::KindName(k)), k);
    }
    // These two lie outside the run of kinds looped over above and have to be added by hand.
    kinds.emplace("*", Opcodes::kWildcard);
    kinds.emplace("none", Opcodes::kNoOperand);
  }
};

bool ParseOpcode(std::string_view field, const Names& names, int32_t& opcode, std::string& error) {
  int64_t number;
  std::string_view rest;
  if (LeadingNumber(field, number, rest)) {
    if (number < 0 || number > 0xFFFF) {
      error = "opcode " + std::to_string(number) + " is no 16-bit word";
      return false;
    }
    opcode = static_cast<int32_t>(number);
    const Opcodes::OpcodeInfo* info = Opcodes::Find(opcode);
    // A bare number passes even when the table lacks it, so records with unknown opcodes can be
    // read back. A name beside it has to match.
    if (!rest.empty() && (info == nullptr || Trim(info->listingName) != rest)) {
      error = "\"" + std::string(rest) + "\" is not the name of opcode " + std::to_string(opcode);
      return false;
    }
    return true;
  }
  auto it = names.opcodes.find(field);
  if (it == names.opcodes.end() || it->second < 0) {
    error = it == names.opcodes.end() ? "unknown opcode \"" + std::string(field) + "\""
                                      : "\"" + std::string(field) + "\" names several opcodes";
    return false;
  }
  opcode = it->second;
  return true;
}

bool ParseKind(std::string_view field, const Names& names, int32_t& kind, std::string& error) {
  int64_t number;
  std::string_view rest;
  if (LeadingNumber(field, number, rest)) {
    // -1 is allowed as the printed form of 0xFFFF; the cast to uint16_t in Assemble turns it back
    // into that word.
    if (number < -1 || number > 0xFFFF) {
      error = "kind " + std::to_string(number) + " is no 16-bit word";
      return false;
    }
    kind = static_cast<int32_t>(number);
    return true;
  }
  auto it = names.kinds.find(field);
  if (it == names.kinds.end()) {
    error = "unknown kind \"" + std::string(field) + "\"";
    return false;
  }
  kind = it->second;
  return true;
}

bool ParseNumber(std::string_view field, int64_t low, int64_t high, int64_t& number) {
  std::string_view rest;
  return LeadingNumber(field, number, rest) && rest.empty() && number >= low && number <= high;
}

}  // namespace

std::string Quote(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (char ch : bytes) {
    // Without the unsigned cast, bytes from 0x80 up could be negative and would index outside
    // digits.
    const auto c = static_cast<uint8_t>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  out += '"';
  return out;
}

// position moves only on success. On failure bytes may already hold part of the text, so callers
// must not use it.
bool Unquote(std::string_view text, size_t& position, std::string& bytes) {
  bytes.clear();
  if (position >= text.size() || text[position] != '"') return false;
  for (size_t i = position + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      position = i + 1;
      return true;
    }
    if (c != '\\') {
      bytes += c;
      continue;
    }
    if (++i >= text.size()) return false;
    if (text[i] == '"' || text[i] == '\\') {
      bytes += text[i];
    } else if (text[i] == 'x' && i + 2 < text.size()) {
      uint8_t value;
      auto [p, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
      // Both digits must be consumed: "\x4g" stops after one and is refused.
      if (ec != std::errc() || p != text.data() + i + 3) return false;
      bytes += static_cast<char>(value);
      i += 2;
    } else {
      return false;
    }
  }
  return false;
}

std::string DumpModule(std::span<const uint8_t> bytes) {
  std::string out;
  // Too short for a header, so all bytes go out as one rest line, which Assemble accepts without a
  // header. An empty file gives an empty quoted text.
  if (bytes.size() < ModuleFile::kHeaderSize) {
    out += "rest | " + Quote(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) + "\n";
    return out;
  }
  out += "header | ";
  out += Quote(std::string_view(reinterpret_cast<const char*>(bytes.data()), ModuleFile::kSignatureSize));
  out += " | " + std::to_string(LittleEndian::Get16(bytes.data() + 7));
  out += " | " + std::to_string(LittleEndian::Get16(bytes.data() + 9)) + "\n";
  size_t position = ModuleFile::kHeaderSize;
  int32_t index = 0;
  ModuleFile::Record record;
  while (ModuleFile::ReadRecordAt(bytes, position, record) == ModuleFile::ReadStatus::kRecord) {
    // Counted before printing, so numbering starts at 1. MODULE, IMPORT, JUMP print as 1, - and 2.
    if (record.opcode != Opcodes::kImport) ++index;
    AppendRecord(out, record, index);
  }
  if (position < bytes.size()) {
    std::string_view rest(reinterpret_cast<const char*>(bytes.data()) + position,
                          bytes.size() - position);
    out += "rest | " + Quote(rest) + "\n";
  }
  return out;
}

bool DumpFile(const std::string& path, std::string& listing) {
  listing.clear();
  std::vector<uint8_t> bytes;
  if (!ModuleFile::ReadFile(path, bytes)) return false;
  std::vector<ModuleFile::Member> members;
  // Both checks must pass; bytes that look like a library but cannot be read as one are listed as
  // a plain module.
  if (ModuleFile::IsLibrary(bytes) && ModuleFile::ReadLibrary(path, members)) {
    listing = "library | \"EMF1\"\n";
    for (const ModuleFile::Member& m : members) {
      listing += "entry | " + Quote(m.name) + "\n";
      listing += DumpModule(m.bytes);
    }
    return true;
  }
  listing = DumpModule(bytes);
  return true;
}

bool Assemble(std::string_view listing, Output& output, std::string& error) {
  // Built once, on the first call, and shared by later ones.
  static const Names names;
  output = Output();
  error.clear();
  std::vector<uint8_t>* current = nullptr;  // the module being assembled
  bool headerSeen = false, restSeen = false;
  std::vector<std::string_view> fields;
  size_t lineNumber = 0;
  auto fail = [&](const std::string& what) {
    error = "line " + std::to_string(lineNumber) + ": " + what;
    return false;
  };
  while (!listing.empty()) {
    ++lineNumber;
    const size_t end = listing.find('\n');
    std::string_view line = Trim(listing.substr(0, end));
    // A last line without a newline has no end position, so the whole remainder is removed;
    // otherwise the loop would not finish.
    listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
    if (line.empty() || line[0] == ';') continue;
    if (!SplitFields(line, fields)) return fail("a text is not closed");
    const std::string_view word = fields[0];
    std::string text;
    if (word == "library") {
      if (current != nullptr || output.library) return fail("library must come first, once");
      if (fields.size() != 2 || !QuotedField(fields[1], text) || text != "EMF1") {
        return fail("expected library | \"EMF1\"");
      }
      output.library = true;
      continue;
    }
    if (word == "entry") {
      if (!output.library) return fail("entry outside a library");
      if (fields.size() != 2 || !QuotedField(fields[1], text)) return fail("expected entry | \"name\"");
      output.members.push_back({text, {}});
      // push_back may move the members, so the pointer is taken anew after each one and must not
      // be kept across the next.
      current = &output.members.back().bytes;
      headerSeen = restSeen = false;
      continue;
    }
    if (current == nullptr) {
      if (output.library) return fail("a module of a library needs its entry line first");
      current = &output.module;
    }
    // Tested before the rest and header words, so those are refused here too. An entry line is
    // handled earlier and clears the flag for its member.
    if (restSeen) return fail("nothing may follow the rest of a file");
    if (word == "rest") {
      if (fields.size() != 2 || !QuotedField(fields[1], text)) return fail("expected rest | \"bytes\"");
      current->insert(current->end(), text.begin(), text.end());
      restSeen = true;
      continue;
    }
    if (word == "header") {
      int64_t version, count;
      if (headerSeen || !current->empty()) return fail("the header must come first, once");
      if (fields.size() != 4 || !QuotedField(fields[1], text) ||
          text.size() != ModuleFile::kSignatureSize) {
        return fail("expected header | \"7 bytes\" | version | count");
      }
      if (!ParseNumber(fields[2], 0, 0xFFFF, version) || !ParseNumber(fields[3], 0, 0xFFFF, count)) {
        return fail("version and count are 16-bit words");
      }
      current->assign(text.begin(), text.end());
      // The signature fills bytes 0 to 6; the buffer must be enlarged before the two words are
      // stored at offsets 7 and 9. Both are stored as given, without counting the records that
      // follow.
      current->resize(ModuleFile::kHeaderSize);
      LittleEndian::Put16(current->data() + 7, static_cast<uint16_t>(version));
      LittleEndian::Put16(current->data() + 9, static_cast<uint16_t>(count));
      headerSeen = true;
      continue;
    }
    if (!headerSeen) return fail("a record before the header");
    if (fields.size() != 4) return fail("expected index | opcode | kind | \"operand\"");
    int32_t opcode, kind;
    std::string why;
    // fields[0], the index, is not parsed, so lines can be inserted by hand without renumbering.
    // Jump distances are taken as written and do need adjusting.
    if (!ParseOpcode(fields[1], names, opcode, why) || !ParseKind(fields[2], names, kind, why)) {
      return fail(why);
    }
    if (!QuotedField(fields[3], text)) return fail("the operand is no quoted text");
    if (text.find('\0') != std::string::npos) return fail("an operand cannot hold a 0 byte");
    ModuleFile::AppendRaw(*current, static_cast<uint16_t>(opcode), static_cast<uint16_t>(kind), text);
  }
  if (output.library) {
    for (const Output::Member& m : output.members) {
      if (m.name.empty()) return fail("an entry without a name");
    }
  }
  return true;
}

bool AssembleFile(std::string_view listing, const std::string& path, std::string& error) {
  Output output;
  // Nothing is written unless the whole listing was assembled, so a faulty listing leaves an
  // existing file alone.
  if (!Assemble(listing, output, error)) return false;
  bool ok;
  if (output.library) {
    std::vector<ModuleFile::Member> members;
    for (Output::Member& m : output.members) members.push_back({m.name, std::move(m.bytes)});
    ok = ModuleFile::WriteLibrary(path, members);
  } else {
    ok = ModuleFile::SaveFile(path, output.module);
  }
  if (!ok) error = "cannot write " + path;
  return ok;
}

}  // namespace ModuleListing
