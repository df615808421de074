// The compiler's outputs: the module file written from the code table, its
// listing, and the definition text of a module.
//
// Module file (little-endian): "VARNVMC", u16 version 40002, u16 count (the
// records written plus one), then per record u16 opcode, u16 kind and the
// operand text with a terminating 0. The source record is written only when
// the module carries debug information.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "compiler/WFlexer.h"

namespace WFwriter {

using LineSink = std::function<void(std::string_view line)>;

// The listing switch: with it on, every record written also gives a listing
// line to the listing sink (the first line is the module file's path).
void SetListing(bool on);
void ToggleListing();
bool Listing();
void InstallListingSink(LineSink sink);

// The module file's path: "System/" in the source's folder, the module's
// name and ".vvm".
std::string ModuleFilePath(std::string_view sourcePath, std::string_view moduleName);
// The bytes of the module file of the current code table; false when a
// record cannot be written.
bool ModuleBytes(std::string_view sourcePath, std::string& bytes);
// Writes the module file (replacing an older one only when complete); a
// file that cannot be created or written completely is reported to the
// alert sink and leaves no partial file. True when written.
bool WriteModuleFile(std::string_view sourcePath, std::string_view moduleName);

// One record's listing line (at most 120 characters).
std::string ListingLine(int32_t opcode, int32_t kind, int32_t operand, std::string_view text);

// The definition of a module: its header comment, its MODULE line after
// "DEFINITION ", and every CLIENT TASK heading with the comments around it.
void WriteDefinition(WFlexer::LineSource& source, const LineSink& sink);

}  // namespace WFwriter
