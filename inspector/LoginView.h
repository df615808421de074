// The inspector's dialogs around the login: "LOGIN" shows a
// Login::LoginDialog, "PROJECT" the projects of the user, "FONT" the
// browser font, "ABOUT" who is logged in where.
#pragma once

#include "inspector/core/Login.h"
#include "platform/ui/core/Types.h"

namespace Dialog {
struct DialogBox;
}

namespace LoginView {

// Creates the login dialog bound to the state (modal, or modeless for a
// look at it); the caller runs it with Dialog::Execute.
Dialog::DialogBox* CreateLogin(Login::LoginDialog& state, bool modeless);
// Runs it modally; true when it ended with "Ok".
bool RunLogin(Login::LoginDialog& state);
// Command 31: the Project dialog, then the project document.
void ChooseProject();
// Command 32: the Font dialog; true when the font changed.
bool ChooseFont();
// Command 99.
void About();

}  // namespace LoginView
