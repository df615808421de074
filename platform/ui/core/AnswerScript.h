// Answers for a program that runs without a display, read from a file:
// what a user would answer to its questions and type into its dialogs, so
// that a whole run (an installation, say) can be made unattended and is
// written to the headless log as it goes.
//
// One answer per line, used in order; ';' starts a remark; texts are in
// double quotes ("" for a quote inside):
//
//   box yes                the next question is answered Yes (no: No,
//                          cancel: Cancel)
//   dialog ["caption"] <action>...
//                          the next modal dialog (when a caption is given,
//                          only a dialog of that caption; another one finds
//                          no answer and is cancelled): the actions in
//                          order, each of
//                            text <id> "<text>"   sets a control's text
//                            check <id>           checks a button
//                            click <id>           clicks a button
//   choose "<path>"        the next chooser takes path: the file or
//                          folder chosen, or the PDF file printed to
//   choose cancel          the next chooser is cancelled
//
// Warnings need no line (they are answered Ok). A question with no answer
// left is answered as the headless message box answers it (No, or
// Cancel), a dialog as the window core answers it (Cancel).
#pragma once

#include <string>

namespace ui {

// Reads the file and queues its answers (message boxes through the
// platform's message-box handler, dialogs and choosers as scripted
// answers).
// False with "file(line): what" on a malformed line; the lines before it
// are queued.
bool UseAnswerScript(const std::string& path, std::string& error);

// The file $VARN_UI_ANSWERS names, when it names one; true without it.
bool UseAnswerScriptFromEnvironment(std::string& error);

}  // namespace ui
