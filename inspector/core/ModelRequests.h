// The requests of the main window's model commands, each one transaction
// on the current connection. Module "" is a built-in command of the
// server; "System" the knowledge module of that name.
//
//   CreateModel   System.createModel  T name        first item: the model's
//   OpenModel     System.openModel    T name        identifier (its name stays
//                                                   the one asked by)
//   BackupModel   backupModel         T name        success only
//   RestoreModel  restoreModel        T name        success only
//   DeleteModel   deleteModel         T name        success only
//   Statistics    statistics          M model       first Text: nodes,
//                                                   second Text: links
//   EnumModels    enumModels          T pattern     Text items: model names
//   ReloadVVMs    reloadVVMs                        success only
//   EnumVVMs      enumVVMs                          Text items: module files
//   EnumTasks     enumTasks           T module file Text items: task names
//
// Model names stay as the server answers them (Windows-1252, the form the
// server also reads); only the display converts them.
//
// A failed request has been reported by the query client (its error
// procedure, unless error reporting is off) and leaves the outputs as
// they were; Failure has its result and the query's error text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "inspector/core/NodeQuery.h"

namespace ModelRequests {

// What ParseCount answers for a text that is no count.
inline constexpr uint32_t kBadCount = 31415;

// Leading blanks skipped, then decimal digits into an unsigned 32-bit
// value; an empty text, a value above 4294967295 or any character after
// the digits gives kBadCount.
uint32_t ParseCount(std::string_view text);

// The last failed request of this module: its result (-8 when no reply
// came) and the query's error text ("module.task||text||...").
struct Failure {
  int32_t result = 0;
  std::string text;
};
const Failure& LastFailure();

bool CreateModel(std::string_view name, NodeQuery::ModelRef& model);
bool OpenModel(std::string_view name, NodeQuery::ModelRef& model);
bool BackupModel(std::string_view name);
bool RestoreModel(std::string_view name);
bool DeleteModel(std::string_view name);
bool Statistics(const NodeQuery::ModelRef& model, uint32_t& nodes, uint32_t& links);
bool EnumModels(std::string_view pattern, std::vector<std::string>& names);
bool ReloadVVMs();
bool EnumVVMs(std::vector<std::string>& files);
bool EnumTasks(std::string_view moduleFile, std::vector<std::string>& tasks);

}  // namespace ModelRequests
