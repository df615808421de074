/*
 * Turns each debug event into a text record, a keyword followed by its fields, and appends it to a
 * file through Write.
 */
#include "vm/DebugSink.h"

#include <string>

using DebugFields::Cut;

bool FileDebugSink::Open(const std::string& path) {
  // A sink opened again starts at offset 0, not where the last file ended.
  position_ = 0;
  return file_.Open(path, platform::OpenMode::Create);
}

void FileDebugSink::Write(std::string line) {
  // With no file open the record is silently dropped.
  if (!file_.IsOpen()) return;
  line += '\n';
  // The offset moves only on success, so the next record overwrites a failed one.
  if (file_.WriteAt(position_, line.data(), line.size())) position_ += line.size();
}

void FileDebugSink::SendText(std::string_view text) {
  Write("TEXT " + std::string(Cut(text, DebugFields::kTextWidth)));
}

void FileDebugSink::SendVariable(std::string_view name, std::string_view value) {
  Write("VARIABLE " + std::string(Cut(name, DebugFields::kNameWidth)) + "=" +
        std::string(Cut(value, DebugFields::kValueWidth)));
}

void FileDebugSink::SendSource(std::string_view path, int32_t module) {
  Write("SOURCE " + std::to_string(module) + " " + std::string(Cut(path, DebugFields::kPathWidth)));
}

void FileDebugSink::SendLine(int32_t module, int32_t line) {
  Write("LINE " + std::to_string(module) + " " + std::to_string(line));
}

void FileDebugSink::PostClear() { Write("CLEAR"); }

void FileDebugSink::PostModuleReset(int32_t module) { Write("RESET " + std::to_string(module)); }

void FileDebugSink::PostTime() { Write("TIME"); }
