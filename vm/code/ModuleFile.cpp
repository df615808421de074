/*
 * Checks compiled module bytes and splits them into records, builds such bytes record by record,
 * and moves them to and from single files and container libraries. Parse walks the bytes with
 * ReadRecordAt and fills an Image whose operands are views into the caller's buffer, so that
 * buffer must outlive the Image unchanged. Writer appends through AppendRaw and fills in the count
 * only when Bytes is called, which Save does just before SaveFile. The file and library readers
 * hand back raw bytes; checking them is left to Parse.
 */
#include "vm/code/ModuleFile.h"

#include <algorithm>
#include <cstring>

#include "foundation/LittleEndian.h"
#include "foundation/MFile.h"
#include "platform/File.h"
#include "vm/code/Opcodes.h"

namespace ModuleFile {
namespace {

// The slot number leaves out IMPORT records already passed, while the byte position counts from
// the start of the file.
std::string Where(size_t slot, size_t position) {
  return "record " + std::to_string(slot) + " (byte " + std::to_string(position) + ")";
}

bool Refuse(Fault& fault, int32_t code, std::string detail) {
  fault.code = code;
  fault.detail = std::move(detail);
  return false;
}

}  // namespace

ReadStatus ReadRecordAt(std::span<const uint8_t> bytes, size_t& position, Record& record) {
  if (position >= bytes.size()) return ReadStatus::kEnd;
  if (bytes.size() - position < 5) return ReadStatus::kCut;
  const uint8_t* p = bytes.data() + position;
  const uint8_t* text = p + 4;
  const size_t left = bytes.size() - position - 4;
  // Most operands are short names: look at a few bytes before calling memchr.
  size_t length = 0;
  const size_t near = std::min<size_t>(left, 16);
  while (length < near && text[length] != 0) ++length;
  if (length == near) {
    // Reached when the first near bytes hold no 0. With left at 16 or less nothing remains, so the
    // search covers 0 bytes, finds nothing and the record counts as cut.
    const void* zero = std::memchr(text + length, 0, left - length);
    if (zero == nullptr) return ReadStatus::kCut;
    length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - text);
  }
  const uint16_t kind = LittleEndian::Get16(p + 2);
  record.opcode = LittleEndian::Get16(p);
  record.kind = kind == 0xFFFF ? -1 : kind;
  record.operand = std::string_view(reinterpret_cast<const char*>(text), length);
  position += 4 + length + 1;
  return ReadStatus::kRecord;
}

// Cost: one pass over the bytes (a memchr per record) and one over the
// slots for the jumps; one allocation for the slot vector.
bool Parse(std::span<const uint8_t> bytes, Image& image, Fault& fault) {
  image.version = image.count = 0;
  image.slots.clear();  // keeps its room for the next module
  fault = Fault();
  // The size test comes first because memcmp would otherwise read past a short buffer. Fewer than
  // 7 bytes give -12; 7 to 10 bytes with the right signature give -14.
  if (bytes.size() < kSignatureSize || std::memcmp(bytes.data(), kSignature, kSignatureSize) != 0) {
    return Refuse(fault, -12, "no module file signature");
  }
  if (bytes.size() < kHeaderSize) return Refuse(fault, -14, "the file ends inside its header");
  image.version = LittleEndian::Get16(bytes.data() + 7);
  image.count = LittleEndian::Get16(bytes.data() + 9);
  if (image.version < kVersion) {
    return Refuse(fault, -12, "version " + std::to_string(image.version) + " is older");
  }
  if (image.version > kVersion) {
    return Refuse(fault, -13, "version " + std::to_string(image.version) + " is newer");
  }
  if (image.count < 3) {
    return Refuse(fault, -14, "count " + std::to_string(image.count) + " holds no module");
  }
  const uint32_t records = image.count - 1u;
  // A record takes at least 5 bytes: a count the bytes cannot hold is
  // refused before room is made for it.
  if (uint64_t{records} * 5 > bytes.size() - kHeaderSize) {
    return Refuse(fault, -14, "count " + std::to_string(image.count) + " is more than the " +
                                  std::to_string(bytes.size()) + " bytes hold");
  }
  // Slots are filled by index (IMPORT records give theirs back at the end).
  image.slots.resize(records + 1);
  size_t slot = 1;
  size_t position = kHeaderSize;
  for (uint32_t read = 1; read <= records; ++read) {
    const size_t start = position;
    Record& record = image.slots[slot];
    const ReadStatus status = ReadRecordAt(bytes, position, record);
    if (status != ReadStatus::kRecord) {
      return Refuse(fault, -14, Where(slot, start) + ": the file ends before record " +
                                    std::to_string(records) + " of the count");
    }
    if (!Opcodes::IsKnown(record.opcode)) {
      return Refuse(fault, -14, Where(slot, start) + ": unknown opcode " +
                                    std::to_string(record.opcode));
    }
    if (record.operand.size() > kMaxOperandLength) {
      return Refuse(fault, -14, Where(slot, start) + ": operand of " +
                                    std::to_string(record.operand.size()) + " bytes");
    }
    if (record.kind == Opcodes::kNoOperand && !record.operand.empty()) {
      return Refuse(fault, -14, Where(slot, start) + ": operand text without a kind");
    }
    const bool first = read == 1, last = read == records;
    if (first != (record.opcode == Opcodes::kModule)) {
      return Refuse(fault, -14, Where(slot, start) +
                                    (first ? ": the module does not begin with MODULE"
                                           : ": MODULE inside the module"));
    }
    if (first && (record.kind != Opcodes::kModuleName || record.operand.empty())) {
      return Refuse(fault, -14, Where(slot, start) + ": MODULE without a module name");
    }
    if (last != (record.opcode == Opcodes::kEndModule)) {
      return Refuse(fault, -14, Where(slot, start) +
                                    (last ? ": the count ends before END MODULE"
                                          : ": END MODULE before the count ends"));
    }
    if (record.opcode != Opcodes::kImport) ++slot;
  }
  // An IMPORT does not advance slot, so the next record overwrites it. END MODULE did advance it,
  // so slot is now one past the final record: MODULE, IMPORT, one other record and END MODULE
  // start with 5 slots and end with 4, indexes 1 to 3.
  image.slots.resize(slot);
  if (position != bytes.size()) {
    return Refuse(fault, -14, "bytes after END MODULE (byte " + std::to_string(position) + ")");
  }
  const auto size = static_cast<int32_t>(image.slots.size());
  // Jumps need a second pass: a forward target can be judged only once the final number of slots
  // is known, and targets are worked out over the slots left after IMPORT records are dropped.
  for (int32_t i = 1; i < size; ++i) {
    const Record& record = image.slots[i];
    if (!Opcodes::IsJump(record.opcode)) continue;
    const int32_t target = Opcodes::JumpTarget(i, record.kind);
    if (target < 1 || target >= size) {
      return Refuse(fault, -14, "record " + std::to_string(i) + ": " +
                                    std::string(Opcodes::Find(record.opcode)->listingName) +
                                    " leaves the module");
    }
    if (target == i && record.opcode == Opcodes::kJump) {
      return Refuse(fault, -14, "record " + std::to_string(i) + ": JUMP onto itself");
    }
  }
  return true;
}

// ---- Writing ----

Writer::Writer() : bytes_(kSignature, kSignature + kSignatureSize) {
  bytes_.resize(kHeaderSize);
  LittleEndian::Put16(bytes_.data() + 7, kVersion);
}

// A refusal is lasting: one bad record makes every later Add fail too, so a caller may add a whole
// module and look at Ok once at the end. The limit of 65534 records keeps records + 1 within 16
// bits.
bool Writer::Add(int32_t opcode, int32_t kind, std::string_view operand) {
  if (!ok_ || operand.size() > kMaxOperandLength ||
      operand.find('\0') != std::string_view::npos || records_ >= kMaxRecords) {
    ok_ = false;
    return false;
  }
  // The cast stores kind -1 as 0xFFFF, which ReadRecordAt turns back into -1; any other negative
  // kind is read back as its unsigned word, -2 as 65534.
  AppendRaw(bytes_, static_cast<uint16_t>(opcode), static_cast<uint16_t>(kind), operand);
  ++records_;
  return true;
}

// Each call writes the count afresh, so it may be called between Adds, but a later Add can move
// the vector and leave the returned span dangling.
std::span<const uint8_t> Writer::Bytes() {
  LittleEndian::Put16(bytes_.data() + 9, static_cast<uint16_t>(records_ + 1));
  return bytes_;
}

bool Writer::Save(const std::string& path) { return ok_ && SaveFile(path, Bytes()); }

void AppendRaw(std::vector<uint8_t>& bytes, uint16_t opcode, uint16_t kind, std::string_view operand) {
  uint8_t words[4];
  LittleEndian::Put16(words, opcode);
  LittleEndian::Put16(words + 2, kind);
  bytes.insert(bytes.end(), words, words + 4);
  bytes.insert(bytes.end(), operand.begin(), operand.end());
  bytes.push_back(0);
}

// ---- Files ----

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  platform::File file;
  if (!file.Open(path, platform::OpenMode::Read)) return false;
  const int64_t size = file.Size();
  if (size < 0) return false;
  bytes.resize(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(size), kMaxFileSize + 1)));
  const long got = file.ReadSome(0, bytes.data(), bytes.size());
  if (got < 0) return false;
  // A read may return less than the reported size; trimming keeps filler zeros from being taken
  // for file content.
  bytes.resize(static_cast<size_t>(got));
  return true;
}

bool SaveFile(const std::string& path, std::span<const uint8_t> bytes) {
  // Must be asked before CreateReplacing, since afterwards the path may exist because of this
  // call. Only a file that was not there before may be removed on failure.
  const bool existed = platform::FileExists(path);
  platform::File file;
  if (!file.CreateReplacing(path)) return false;
  if (file.WriteAt(0, bytes.data(), bytes.size()) && file.Commit()) return true;
  file.Close();
  // A new file is written in place: take away the part written.
  if (!existed) platform::RemoveFile(path);
  return false;
}

// ---- Libraries ----

bool WriteLibrary(const std::string& path, std::span<const Member> members) {
  // Every name is checked before the container is created, so a refused list leaves an existing
  // library untouched.
  for (size_t i = 0; i < members.size(); ++i) {
    const std::string& name = members[i].name;
    if (name.empty() || name.size() > MFile::kMaxNameLength ||
        name.find('\0') != std::string::npos) {
      return false;
    }
    // A second entry of one name could never be found by name.
    for (size_t j = 0; j < i; ++j) {
      if (members[j].name == name) return false;
    }
  }
  const bool existed = platform::FileExists(path);
  MFileRec* container = nullptr;
  if (!MFile::Create(container, path)) return false;
  bool ok = true;
  for (const Member& member : members) {
    MFileRec* entry = nullptr;
    ok = MFile::NewEntry(entry, member.name, container);
    if (ok) ok = MFile::PutBytes(member.bytes.data(), member.bytes.size(), entry);
    // Release stands left of && so that the entry is given back even when PutBytes failed; Close
    // below is ordered the same way for the container.
    if (entry != nullptr) ok = MFile::Release(entry) && ok;
    if (!ok) break;
  }
  // A failed write is not put in place.
  if (!ok) container->shared->failed = true;
  ok = MFile::Close(container) && ok;
  if (!ok && !existed) platform::RemoveFile(path);
  return ok;
}

// Read through a small buffer: growing the vector by a large step would
// first fill the new room with zeros.
void ReadEntry(MFileRec* entry, std::vector<uint8_t>& bytes) {
  uint8_t chunk[16 * 1024];
  bytes.clear();
  // The condition keeps the subtraction below at 1 or more. An oversized entry is read as 1039
  // full chunks and a last one of 15876 bytes, 17038852 in all, which ends the loop.
  while (bytes.size() <= kMaxFileSize) {
    const auto want = static_cast<uint32_t>(
        std::min<uint64_t>(sizeof chunk, kMaxFileSize + 1 - bytes.size()));
    const uint32_t got = MFile::ReadSome(want, chunk, entry);
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (got < want) break;
  }
}

bool ReadMember(MFileRec* container, std::string_view name, std::vector<uint8_t>& bytes) {
  bytes.clear();
  MFileRec* entry = nullptr;
  if (!MFile::OpenEntry(entry, name, container)) return false;
  ReadEntry(entry, bytes);
  MFile::Release(entry);
  return true;
}

bool ReadLibrary(const std::string& path, std::vector<Member>& members) {
  members.clear();
  MFileRec* container = nullptr;
  if (!MFile::Open(container, path, 0)) return false;
  // Names are gathered first and entries opened after the walk, so no entry is opened while the
  // directory is being gone through.
  std::vector<std::string> names;
  bool ok = MFile::ForEachEntry(
      [](std::string_view name, void* context) {
        static_cast<std::vector<std::string>*>(context)->emplace_back(name);
        return true;
      },
      &names, container);
  // An entry is found by name, as the server finds it: of two entries of
  // one name (which WriteLibrary never writes) the first is read twice.
  for (size_t i = 0; ok && i < names.size(); ++i) {
    Member member;
    member.name = names[i];
    // A member that fails to open is still pushed, with empty bytes, before ok ends the loop; on
    // false the list holds what was read so far.
    ok = ReadMember(container, names[i], member.bytes);
    members.push_back(std::move(member));
  }
  MFile::Close(container);
  return ok;
}

}  // namespace ModuleFile
