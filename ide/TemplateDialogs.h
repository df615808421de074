// The code templates of the "Macro" menu in windows: each asks its values
// in a small dialog (the last values kept for the next use in the run) and
// writes its KDL text at the caret of the source window that issued the
// command, through the window-free CodeTemplates.
#pragma once

#include <cstdint>
#include <string_view>

#include "ide/core/CodeTemplates.h"
#include "platform/ui/core/Types.h"

namespace TemplateDialogs {

// Commands 31 to 35.
inline constexpr ui::UINT kTask = 31;
inline constexpr ui::UINT kSelect = 32;
inline constexpr ui::UINT kNodeClass = 33;
inline constexpr ui::UINT kLinkClass = 34;
inline constexpr ui::UINT kQualifier = 35;

// The templates write at the caret of a text window.
class TextWindowWriter : public CodeTemplates::Writer {
 public:
  explicit TextWindowWriter(ui::HWND window) : window_(window) {}
  void Write(std::string_view text) override;
  void NewLine() override;
  void Indent() override;
  void GetCaret(int32_t& line, int32_t& column) override;
  void SetCaret(int32_t line, int32_t column) override;

 private:
  ui::HWND window_;
};

// Runs the template of command (31 to 35) on the text window: its dialog,
// then its text at the caret. False when the dialog was cancelled (nothing
// is written) or command is no template.
bool Run(ui::UINT command, ui::HWND textWindow);

}  // namespace TemplateDialogs
