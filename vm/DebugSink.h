// Where the virtual machine's trace and debug records go: the Debugger's
// window, through the debug link that the server installs. Records:
//   text      one line of trace output
//   variable  a variable's name and its value as text
//   source    the source file of a module compiled with debug information
//   line      the source line a module has reached
// and three messages without a record: clear the window, forget the last
// line shown for a module, write the current time.
//
// Texts are cut to the widths of the Debugger's record fields by whoever
// delivers them (kTextWidth and the others). Nothing here may block for
// long: the machine runs on the server's one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/File.h"

namespace DebugFields {

constexpr size_t kTextWidth = 512;
constexpr size_t kNameWidth = 40;
constexpr size_t kValueWidth = 256;
constexpr size_t kPathWidth = 255;

inline std::string_view Cut(std::string_view text, size_t width) {
  return text.substr(0, width < text.size() ? width : text.size());
}

}  // namespace DebugFields

class DebugSink {
 public:
  virtual ~DebugSink() = default;
  virtual void SendText(std::string_view text) = 0;
  virtual void SendVariable(std::string_view name, std::string_view value) = 0;
  virtual void SendSource(std::string_view path, int32_t module) = 0;
  virtual void SendLine(int32_t module, int32_t line) = 0;
  virtual void PostClear() = 0;
  virtual void PostModuleReset(int32_t module) = 0;
  virtual void PostTime() = 0;
};

// Drops everything (the machine's sink until the server installs another).
class NullDebugSink final : public DebugSink {
 public:
  void SendText(std::string_view) override {}
  void SendVariable(std::string_view, std::string_view) override {}
  void SendSource(std::string_view, int32_t) override {}
  void SendLine(int32_t, int32_t) override {}
  void PostClear() override {}
  void PostModuleReset(int32_t) override {}
  void PostTime() override {}
};

// Writes every record as one line of a text file (replacing the file), for
// tests and diagnosis, cut to the field widths as the Debugger gets them:
//   TEXT <text>
//   VARIABLE <name>=<value>
//   SOURCE <module> <path>
//   LINE <module> <line>
//   CLEAR
//   RESET <module>
//   TIME
class FileDebugSink final : public DebugSink {
 public:
  // False when the file cannot be made; the sink then writes nothing.
  bool Open(const std::string& path);
  void SendText(std::string_view text) override;
  void SendVariable(std::string_view name, std::string_view value) override;
  void SendSource(std::string_view path, int32_t module) override;
  void SendLine(int32_t module, int32_t line) override;
  void PostClear() override;
  void PostModuleReset(int32_t module) override;
  void PostTime() override;

 private:
  void Write(std::string line);
  platform::File file_;
  uint64_t position_ = 0;
};
