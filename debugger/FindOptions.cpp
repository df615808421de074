#include "debugger/FindOptions.h"

namespace FindOptions {
namespace {

struct State {
  std::string text;
  uint32_t flags = kDownwards;
  Dialog::DialogBox* dialog = nullptr;
};

State& S() {
  // Lives for the process: the text and options last searched with and the open dialog; Init resets it.
  static State state;
  return state;
}

}  // namespace

void Init() { S() = State{}; }

const std::string& Text() { return S().text; }

void SetText(const std::string& text) { S().text = text.substr(0, kTextLength); }

uint32_t Flags() { return S().flags; }

void SetFlags(uint32_t flags) { S().flags = flags; }

Dialog::DialogBox*& FindDialog() { return S().dialog; }

}  // namespace FindOptions
