// Shared helpers of the XML tests (and the XML fuzz target): event logs,
// string inputs and the written children of a document.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/List.h"
#include "foundation/Text.h"
#include "foundation/XMLdtd.h"
#include "foundation/XMLelement.h"
#include "foundation/XMLlint.h"

namespace xmltest {

// The children of a document's root written one after the other into one
// text (empty without a root or children).
inline std::string WrittenChildren(const XmlElement* root) {
  Text::Holder text(Text::Create(0));
  for (const XmlElement* child : XMLelement::Children(root)) XMLdtd::WriteElement(text.get(), child);
  return Text::ToString(text.get());
}

// Records events as "S:name", "E:name", "T:text", "A:name=value", joined
// by "|". stopAfter > 0 answers false at that event.
struct EventLog {
  std::string events;
  int count = 0;
  int stopAfter = 0;
};

inline bool Record(void* data, int32_t kind, const TextRec* text, const TextRec* name) {
  auto& log = *static_cast<EventLog*>(data);
  if (!log.events.empty()) log.events += '|';
  switch (kind) {
    case XMLlint::kStartTag: log.events += "S:"; break;
    case XMLlint::kEndTag: log.events += "E:"; break;
    case XMLlint::kText: log.events += "T:"; break;
    case XMLlint::kAttribute:
      log.events += "A:";
      log.events += Text::View(name);
      log.events += '=';
      break;
    default: log.events += "?:"; break;
  }
  log.events += Text::View(text);
  ++log.count;
  return log.stopAfter <= 0 || log.count < log.stopAfter;
}

// A string handed to the reader in blocks of `chunk` bytes.
struct StringSource {
  std::string data;
  size_t position = 0;
  size_t chunk = XMLlint::kBlockSize;
};

inline bool StringInput(XmlReader& reader) {
  auto* s = static_cast<StringSource*>(reader.inputData);
  size_t n = std::min({s->chunk, s->data.size() - s->position, size_t{XMLlint::kBlockSize}});
  if (n == 0) return false;
  std::memcpy(reader.block, s->data.data() + s->position, n);
  s->position += n;
  reader.blockData = reader.block;
  reader.blockLength = static_cast<int32_t>(n);
  return true;
}

struct Outcome {
  bool wellFormed = false;
  int32_t code = 0;
  std::string errorText;
  int32_t line = 0;
  int32_t column = 0;
  std::string events;
};

inline Outcome Finish(XmlReader* reader, bool wellFormed, const EventLog& log) {
  Outcome o;
  o.wellFormed = wellFormed;
  o.code = XMLlint::GetError(*reader);
  char text[XMLlint::kShortText + 1];
  XMLlint::GetErrorText(*reader, text, sizeof text);
  o.errorText = text;
  XMLlint::GetPosition(*reader, o.line, o.column);
  o.events = log.events;
  XMLlint::Dispose(reader);
  return o;
}

// Parse of a text: whole content, white space kept.
inline Outcome ParseText(std::string_view xml, int stopAfter = 0) {
  EventLog log;
  log.stopAfter = stopAfter;
  XmlReader* reader = XMLlint::Create(Record, &log);
  Text::Holder text(Text::Create(0));
  Text::PutChars(text.get(), xml.data(), static_cast<uint32_t>(xml.size()));
  bool ok = XMLlint::Parse(text.get(), *reader);
  return Finish(reader, ok, log);
}

// A document (declaration and one element), read in chunks.
inline Outcome ParseDocument(std::string_view xml, size_t chunk = XMLlint::kBlockSize) {
  EventLog log;
  XmlReader* reader = XMLlint::Create(Record, &log);
  StringSource source{std::string(xml), 0, chunk};
  bool ok = XMLlint::ParseDocument(*reader, StringInput, &source);
  return Finish(reader, ok, log);
}

}  // namespace xmltest
