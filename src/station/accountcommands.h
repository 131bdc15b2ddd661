#pragma once

// vurn --add-user and --remove-user, which keep the web page's accounts:
// the network module's entry points for them. They live in that module
// (vurn-network), beside the code that checks the passwords, so that the
// program itself never loads the password-hashing library; the program
// finds them by these names and types.

// Signature of vurnAddUser: adds the account `name` with `role` (view,
// control or admin), or gives an existing one a new password and role. The
// password is read from standard input: one line from a pipe, or typed twice
// without echo on a terminal. Returns the program's exit status.
using VurnAddUserFunction = int (*)(const char *name, const char *role);
// Signature of vurnRemoveUser: removes the account `name`; its sessions end
// the next time a running station reads the file. Returns the exit status.
using VurnRemoveUserFunction = int (*)(const char *name);

// Exit statuses of both besides 0: as everywhere in the program, 2 for a
// command line not understood and 1 for input refused or a failure.
constexpr int kExitAccountUsage = 2;   // a bad name or role; no such account
constexpr int kExitAccountRefused = 1; // a password refused: too short or long, two that differ
constexpr int kExitAccountFile = 1;    // the accounts file cannot be read or written
