// The web console's password: kept only as a salted, deliberately slow hash (libsodium's
// Argon2id string) in a file of the sysop's, never as the password itself.
#pragma once
#include <string>

namespace web {

// Reads a new password: twice with echo off when standard input is a terminal (prompts on
// standard error), once (one line) otherwise. False with why when the two differ, it is empty
// or shorter than kMinimumPasswordLength, or nothing could be read.
constexpr size_t kMinimumPasswordLength = 8;
bool ReadNewPassword(std::string& password, std::string& why);

// The hash string of a password (a new random salt each time).
bool HashPassword(const std::string& password, std::string& hash, std::string& why);

// Writes the hash to path, owner-only, in one piece: a new file beside it, renamed over path.
bool WritePasswordFile(const std::string& path, const std::string& hash, std::string& why);

// Reads the hash back. The file must be a regular file (not a symbolic link) of this user or
// root that no one else may read or write, and hold one hash of the kind HashPassword makes.
bool ReadPasswordFile(const std::string& path, std::string& hash, std::string& why);

// True when password matches the hash (in time that does not depend on where they differ).
bool PasswordMatches(const std::string& hash, const std::string& password);

}  // namespace web
