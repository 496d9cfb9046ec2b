#pragma once
// Secrets of a drive (its PSID) never reach a log or a dump in the clear.
// They are shown masked: as many '*' as the text is long, with only the
// last four characters kept, so an operator can still tell two apart.
//
// A secret the program was given is registered once; from then on every log
// line and every dump file has each occurrence of it masked in place (same
// length), whoever prints it.
#include <cstddef>
#include <string>
#include <string_view>

// "****************************WXYZ" for a 32-character text; a text shorter
// than eight characters is all '*'.
std::string MaskedSecret(std::string_view secret);

// Masks `secret` from now on. Texts shorter than eight characters are not
// registered (they would mask ordinary words); callers mask those
// themselves with MaskedSecret. Thread-safe.
void RegisterSecret(std::string_view secret);

// Replaces every registered secret in text[0..len) with its masked form.
void MaskSecretsIn(char* text, size_t len);

// Whether any secret is registered (lets a dump skip its copy).
bool AnySecretRegistered();

// Back to the state at program start (tests).
void ForgetSecrets();
